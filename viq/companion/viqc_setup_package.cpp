#include "viqc.h"

#include <cstddef>

// Callers on the other side of the library boundary rely on these offsets.
static_assert(offsetof(viqc_package, contents) == 0, "contents opens the package");
static_assert(offsetof(viqc_package, mode) == sizeof(void *), "mode follows contents");
static_assert(offsetof(viqc_package, size) == sizeof(void *) + 4, "size follows mode");
static_assert(sizeof(void *) != 4 || sizeof(viqc_package) == 12, "32-bit package is 12 bytes");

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
