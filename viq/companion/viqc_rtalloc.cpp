// SPDX-License-Identifier: MIT
#include <viq/viqc.h>

#include <cstdlib>

extern "C" void *VIQC_CALL viqc_rtalloc(uint32_t size)
{
    // malloc(0) may return NULL, which a caller would take for exhaustion.
    return std::malloc(size != 0 ? size : 1);
}
