// SPDX-License-Identifier: MIT
#include <viq/viqc.h>

#include <cstdlib>

// Hands the block to free, matching viqc_rtalloc's malloc; free itself ignores NULL.
extern "C" void VIQC_CALL viqc_rtfree(void *block)
{
    std::free(block);
}
