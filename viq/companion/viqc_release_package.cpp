// SPDX-License-Identifier: MIT
#include <viq/viqc.h>

extern "C" void VIQC_CALL viqc_release_package(viqc_package *package)
{
    if (package == nullptr)
        return;
    if (package->mode == VIQC_MODE_OWNED)
        viqc_rtfree(package->contents);
    package->contents = nullptr;
    package->mode = VIQC_MODE_LENT;
    package->size = 0;
}
