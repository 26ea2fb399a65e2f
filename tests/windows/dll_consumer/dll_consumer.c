/* SPDX-License-Identifier: MIT */
/* A Windows program built against the installed package, through
 * find_package or pkg-config, whose author never heard of VIQLIB_USING_DLL:
 * it has to arrive with the package, and the calls go through dllimport. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <viq/viqlib.h>

#if !defined(VIQLIB_USING_DLL) || !defined(VIQC_USING_DLL)
#error "the package did not define VIQLIB_USING_DLL and VIQC_USING_DLL"
#endif

typedef uint32_t(VIQC_CALL *create_function)(const char *, const char *, const viqc_package *,
                                             unsigned char **, uint32_t *);
typedef void(VIQC_CALL *free_function)(void *);

int main(void)
{
    unsigned char *message = NULL;
    uint32_t length = 0;
    /* Through dllimport the address of an export is read from the import
     * table, so it is the DLL's own, as GetProcAddress gives it; without,
     * it is that of a jump stub in this program. */
    create_function create = net_create_authmsg;
    free_function release = viqc_rtfree;
    int ok = (void *)create ==
                 (void *)GetProcAddress(GetModuleHandleA("viqlib.dll"), "net_create_authmsg") &&
             (void *)release == (void *)GetProcAddress(GetModuleHandleA("viqc.dll"), "viqc_rtfree");
    if (!ok) {
        fprintf(stderr, "the calls do not go through the import table\n");
        return 1;
    }
    if (create("dll", "import", NULL, &message, &length) != 0 || length != 15 ||
        memcmp(message, "VIQ dll import\n", 15) != 0) {
        fprintf(stderr, "net_create_authmsg through dllimport went wrong\n");
        return 2;
    }
    release(message);
    puts("dllimport calls through the import table ok");
    return 0;
}
