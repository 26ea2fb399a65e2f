/* SPDX-License-Identifier: MIT */
/* A plugin host's view of the installed library: dlopen() by full path, from
 * whatever folder the program runs in and without LD_LIBRARY_PATH. The
 * library must find its companion by itself, beside it. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <viq/viqlib.h>

int main(int argc, char **argv)
{
    void *codec;
    uint32_t (*create)(const char *, const char *, const viqc_package *, unsigned char **,
                       uint32_t *);
    void (*rtfree)(void *);
    unsigned char *message = NULL;
    uint32_t length = 0;
    uint32_t result;
    int same;

    if (argc != 2) {
        fprintf(stderr, "usage: load_by_path /path/to/libviqlib.so.N\n");
        return 2;
    }
    codec = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (codec == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    /* The handle's lookup scope holds its dependencies: viqc_rtfree comes
     * from the libviqc that libviqlib brought in. */
    *(void **)&create = dlsym(codec, "net_create_authmsg");
    *(void **)&rtfree = dlsym(codec, "viqc_rtfree");
    if (create == NULL || rtfree == NULL) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }
    result = create("alpha", "beta", NULL, &message, &length);
    same = result == 0 && length == 15 && memcmp(message, "VIQ alpha beta\n", 15) == 0;
    rtfree(message);
    dlclose(codec);
    if (!same) {
        fprintf(stderr, "net_create_authmsg gave 0x%08lx and %lu bytes\n", (unsigned long)result,
                (unsigned long)length);
        return 1;
    }
    printf("loaded %s by path\n", argv[1]);
    return 0;
}
