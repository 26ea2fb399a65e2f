// SPDX-License-Identifier: MIT
#include <viq/viqc.h>

#include <cstdlib>

extern "C" void VIQC_CALL viqc_release_package(viqc_package *package)
{
    if (package == nullptr)
        return;
    // An owned block came from viqc_rtalloc, which is malloc: it goes
    // straight back to free, without a second trip through the export.
    if (package->mode == VIQC_MODE_OWNED)
        std::free(package->contents);
    package->contents = nullptr;
    package->mode = 0;
    package->size = 0;
}
