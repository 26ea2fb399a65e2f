/* SPDX-License-Identifier: MIT */
/*
 * A Windows program as a Visual C++ user writes it against viqlib.dll and
 * viqc.dll. The tests build it with clang in MSVC mode and lld-link, which
 * stand in for Microsoft's compiler and linker, in three ways:
 *   - plain prototypes, linked with viqlib.lib and viqc.lib;
 *   - VIQLIB_USING_DLL and VIQC_USING_DLL set: the same, through
 *     __declspec(dllimport);
 *   - VIQ_CONSUMER_LOAD set: the DLLs loaded with LoadLibraryA and every
 *     export found by its undecorated name with GetProcAddress.
 * Linked, it also checks whether its calls go through the import table, as
 * they must exactly when both dllimport macros are set. It needs no C
 * runtime (its own entry point, KERNEL32 for the rest), so no MSVC C
 * runtime library has to be at hand; and it is C89, so that the header
 * tests compile it as every old Visual C++ would.
 *
 * Exits with 0 when a message makes the round trip byte for byte and a
 * refused call leaves its outputs alone; otherwise with the number of the
 * first check that failed.
 */
#include <viq/viqlib.h>

#ifdef __cplusplus
extern "C" {
#endif
typedef int(__stdcall *viq_proc)(void);
__declspec(dllimport) void *__stdcall LoadLibraryA(const char *name);
__declspec(dllimport) viq_proc __stdcall GetProcAddress(void *module, const char *name);
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *bytes, unsigned long count,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
#ifdef __cplusplus
}
#endif

#define VIQ_STD_OUTPUT_HANDLE ((unsigned long)-11)

typedef uint32_t(VIQC_CALL *create_function)(const char *, const char *, const viqc_package *,
                                             unsigned char **, uint32_t *);
typedef uint32_t(VIQC_CALL *parse_function)(unsigned char *, int32_t, char **, viqc_package *,
                                            char **);
typedef void *(VIQC_CALL *alloc_function)(uint32_t);
typedef void(VIQC_CALL *free_function)(void *);
typedef void(VIQC_CALL *trim_function)(char *);
typedef int32_t(VIQC_CALL *setup_function)(viqc_package *, void *, uint32_t, uint32_t);
typedef void(VIQC_CALL *release_function)(viqc_package *);

struct viq_api {
    create_function create;
    parse_function parse;
    alloc_function alloc;
    free_function release_block;
    trim_function trim;
    setup_function setup;
    release_function release_package;
};

#if defined(VIQLIB_USING_DLL) && defined(VIQC_USING_DLL)
#define VIQ_THROUGH_IMPORT_TABLE 1
#else
#define VIQ_THROUGH_IMPORT_TABLE 0
#endif

static viq_proc find(void *module, const char *name)
{
    return module ? GetProcAddress(module, name) : 0;
}

#ifdef VIQ_CONSUMER_LOAD
static int load(struct viq_api *api)
{
    void *viqlib = LoadLibraryA("viqlib.dll");
    void *viqc = LoadLibraryA("viqc.dll");
    api->create = (create_function)find(viqlib, "net_create_authmsg");
    api->parse = (parse_function)find(viqlib, "net_parse_authmsg");
    api->alloc = (alloc_function)find(viqc, "viqc_rtalloc");
    api->release_block = (free_function)find(viqc, "viqc_rtfree");
    api->trim = (trim_function)find(viqc, "viqc_trim_string");
    api->setup = (setup_function)find(viqc, "viqc_setup_package");
    api->release_package = (release_function)find(viqc, "viqc_release_package");
    return api->create && api->parse && api->alloc && api->release_block && api->trim &&
           api->setup && api->release_package;
}
#else
static int load(struct viq_api *api)
{
    api->create = net_create_authmsg;
    api->parse = net_parse_authmsg;
    api->alloc = viqc_rtalloc;
    api->release_block = viqc_rtfree;
    api->trim = viqc_trim_string;
    api->setup = viqc_setup_package;
    api->release_package = viqc_release_package;
    return 1;
}
#endif

static unsigned long length_of(const char *text)
{
    unsigned long length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

static int same_bytes(const void *left, const void *right, unsigned long count)
{
    const unsigned char *a = (const unsigned char *)left;
    const unsigned char *b = (const unsigned char *)right;
    unsigned long i;
    for (i = 0; i < count; ++i) {
        if (a[i] != b[i])
            return 0;
    }
    return 1;
}

static int same_text(const char *text, const char *expected)
{
    return text != 0 && length_of(text) == length_of(expected) &&
           same_bytes(text, expected, length_of(expected));
}

static void say(const char *text)
{
    unsigned long written = 0;
    WriteFile(GetStdHandle(VIQ_STD_OUTPUT_HANDLE), text, length_of(text), &written, 0);
}

static unsigned int run(void)
{
    static const char expected_message[] = "VIQ alpha beta\n\x00\n\xff";
    static unsigned char payload_bytes[] = {0x00, 0x0a, 0xff};
    static unsigned char no_line_feed[] = "VIQ alpha beta";
    struct viq_api api;
    viqc_package payload;
    viqc_package received;
    unsigned char *message = 0;
    uint32_t length = 0;
    char *first = 0;
    char *second = 0;
    char *untouched = (char *)"untouched";
    char *trimmed;

    if (!load(&api))
        return 1;
    if (api.setup(&payload, payload_bytes, sizeof payload_bytes, 0) != 0 ||
        payload.contents != payload_bytes || payload.size != 3 || payload.mode != 0)
        return 2;
    if (api.setup(0, payload_bytes, 1, 0) != -1)
        return 3;

    /* The round trip, byte for byte. */
    if (api.create("alpha", "beta", &payload, &message, &length) != 0)
        return 4;
    if (length != sizeof expected_message - 1 || !same_bytes(message, expected_message, length))
        return 5;
    received.contents = 0;
    received.mode = 0;
    received.size = 0;
    if (api.parse(message, (int32_t)length, &second, &received, &first) != 0)
        return 6;
    if (!same_text(first, "alpha") || !same_text(second, "beta"))
        return 7;
    if (received.mode != VIQC_MODE_OWNED || received.size != 3 ||
        !same_bytes(received.contents, payload_bytes, 3))
        return 8;
    api.release_package(&received);
    if (received.contents != 0 || received.size != 0 || received.mode != 0)
        return 9;
    api.release_block(message);
    api.release_block(first);
    api.release_block(second);

    /* A refused call: no line feed, nothing written. */
    first = untouched;
    second = untouched;
    if (api.parse(no_line_feed, (int32_t)(sizeof no_line_feed - 1), &second, &received, &first) !=
            NET_ERR_NOLINE ||
        first != untouched || second != untouched || received.contents != 0 ||
        !same_text((const char *)no_line_feed, "VIQ alpha beta"))
        return 10;

    /* The companion's own block and trim. */
    trimmed = (char *)api.alloc(8);
    if (trimmed == 0)
        return 11;
    trimmed[0] = ' ';
    trimmed[1] = '\t';
    trimmed[2] = 'x';
    trimmed[3] = '\r';
    trimmed[4] = '\0';
    api.trim(trimmed);
    if (!same_text(trimmed, "x"))
        return 12;
    api.release_block(trimmed);

#ifndef VIQ_CONSUMER_LOAD
    /* Through dllimport the address of an export is read from the import
     * table: the DLL's own, as GetProcAddress gives it. Without, it is that
     * of a jump stub that the linker put into this program. */
    if ((api.parse == (parse_function)find(LoadLibraryA("viqlib.dll"), "net_parse_authmsg")) !=
            VIQ_THROUGH_IMPORT_TABLE ||
        (api.release_block == (free_function)find(LoadLibraryA("viqc.dll"), "viqc_rtfree")) !=
            VIQ_THROUGH_IMPORT_TABLE)
        return 13;
#endif
    return 0;
}

void __cdecl viq_consumer_main(void)
{
    unsigned int failed = run();
    say(failed ? "consumer: a check failed\n" : "consumer: round trip and refused call ok\n");
    ExitProcess(failed);
}
