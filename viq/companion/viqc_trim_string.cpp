// SPDX-License-Identifier: MIT
#include <viq/viqc.h>

#include "trim_ascii_space.h"

// Screens out NULL, which trim_ascii_space would dereference at once, before trimming.
extern "C" void VIQC_CALL viqc_trim_string(char *text)
{
    if (text != nullptr)
        viq::companion::trim_ascii_space(text);
}
