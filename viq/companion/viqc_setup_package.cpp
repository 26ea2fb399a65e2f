// SPDX-License-Identifier: MIT
#include <viq/viqc.h>

#include <cstddef>

// Callers on the other side of the library boundary rely on these offsets.
static_assert(offsetof(viqc_package, contents) == 0, "contents opens the package");
static_assert(offsetof(viqc_package, mode) == sizeof(void *), "mode follows contents");
static_assert(offsetof(viqc_package, size) == sizeof(void *) + 4, "size follows mode");
static_assert(sizeof(void *) != 4 || sizeof(viqc_package) == 12, "32-bit package is 12 bytes");
// Programs built against any release compare the mode with these numbers.
static_assert(VIQC_MODE_OWNED == 2u && VIQC_MODE_LENT == 0u, "the modes' values are fixed");

#if defined(_WIN32) && !defined(_WIN64)
// The layout that callers of the 32-bit viqc.dll rely on, in plain numbers.
static_assert(sizeof(void *) == 4, "32-bit Windows has 4-byte pointers");
static_assert(offsetof(viqc_package, contents) == 0, "32-bit contents at offset 0");
static_assert(offsetof(viqc_package, size) == 8, "32-bit size at offset 8");
#endif

extern "C" int32_t VIQC_CALL viqc_setup_package(viqc_package *package, void *contents,
                                                uint32_t size, uint32_t mode)
{
    if (package == nullptr)
        return -1;
    package->contents = contents;
    package->mode = mode;
    package->size = size;
    return 0;
}
