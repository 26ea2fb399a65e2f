// SPDX-License-Identifier: MIT
// viqlib.dll as a Windows caller meets it: loaded by name with LoadLibraryA,
// the exports found by name with GetProcAddress, and a message round-tripped
// through the real viqc.dll that the loader brings in beside it.
//
// Usage: viq_load_test [MAJOR.MINOR[/workstation|/server]]
// With an argument, also checks that GetVersionExA reports that Windows
// version (and kind), so that a test meant for Windows 2000 cannot pass on
// another.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <viq/viqlib.h>

// The record as viqc.h promises it to a 32-bit and to a 64-bit caller.
static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "a 32-bit or a 64-bit caller");
static_assert(offsetof(viqc_package, contents) == 0 &&
                  offsetof(viqc_package, mode) == sizeof(void *) &&
                  offsetof(viqc_package, size) == sizeof(void *) + 4 &&
                  sizeof(viqc_package) == (sizeof(void *) == 8 ? 16 : 12),
              "the package layout");

namespace
{

int failures = 0;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

template <typename Function> Function find(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// EXPECTED is MAJOR.MINOR, then /workstation or /server where two systems
// share a version: Windows XP x64 and Server 2003 are both 5.2.
bool reports_version(const char *expected)
{
    OSVERSIONINFOEXA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&info)))
        return false;
    const char *kind = info.wProductType == VER_NT_WORKSTATION ? "workstation" : "server";
    char reported[48];
    std::snprintf(reported, sizeof reported, "%lu.%lu", info.dwMajorVersion, info.dwMinorVersion);
    std::printf("Windows reports version %s build %lu, platform %lu, %s\n", reported,
                info.dwBuildNumber, info.dwPlatformId, kind);
    if (std::strchr(expected, '/') != nullptr) {
        std::strcat(reported, "/");
        std::strcat(reported, kind);
    }
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT && std::strcmp(reported, expected) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        check(reports_version(argv[1]), "GetVersionExA reports the expected Windows version");

    HMODULE codec = LoadLibraryA("viqlib.dll");
    check(codec != nullptr, "LoadLibraryA(\"viqlib.dll\")");
    if (codec == nullptr) {
        std::printf("GetLastError() = %lu\n", GetLastError());
        return 1;
    }
    // viqlib.dll imports viqc.dll by name, so the loader has brought it in.
    HMODULE companion = GetModuleHandleA("viqc.dll");
    check(companion != nullptr, "viqc.dll loaded as viqlib.dll's import");
    if (companion == nullptr)
        return 1;

    auto create = find<decltype(&net_create_authmsg)>(codec, "net_create_authmsg");
    auto parse = find<decltype(&net_parse_authmsg)>(codec, "net_parse_authmsg");
    auto rtfree = find<decltype(&viqc_rtfree)>(companion, "viqc_rtfree");
    auto release = find<decltype(&viqc_release_package)>(companion, "viqc_release_package");
    check(create != nullptr && parse != nullptr, "GetProcAddress finds both codec exports");
    check(rtfree != nullptr && release != nullptr, "GetProcAddress finds the companion's");
    // A __stdcall build would have exported these instead.
    check(GetProcAddress(codec, "_net_create_authmsg@20") == nullptr &&
              GetProcAddress(codec, "net_create_authmsg@20") == nullptr &&
              GetProcAddress(codec, "_net_parse_authmsg@20") == nullptr,
          "no decorated names");
    if (create == nullptr || parse == nullptr || rtfree == nullptr || release == nullptr)
        return 1;

    static const char expected[] = "VIQ alpha beta\n\x01\x02\x03";
    const std::size_t expected_length = sizeof expected - 1;
    unsigned char payload[] = {0x01, 0x02, 0x03};
    viqc_package sent = {payload, 0, sizeof payload};
    unsigned char *message = nullptr;
    uint32_t length = 0;
    check(create("alpha", "beta", &sent, &message, &length) == 0, "net_create_authmsg returns 0");
    check(message != nullptr && length == expected_length &&
              std::memcmp(message, expected, expected_length) == 0,
          "the message is the 18 bytes \"VIQ alpha beta\\n\\1\\2\\3\"");
    if (message == nullptr || length != expected_length)
        return 1;

    char *second = nullptr;
    char *first = nullptr;
    viqc_package received = {nullptr, 0, 0};
    check(parse(message, static_cast<int32_t>(length), &second, &received, &first) == 0,
          "net_parse_authmsg returns 0");
    check(first != nullptr && std::strcmp(first, "alpha") == 0, "first field \"alpha\"");
    check(second != nullptr && std::strcmp(second, "beta") == 0, "second field \"beta\"");
    check(received.size == 3 && received.mode == VIQC_MODE_OWNED && received.contents != nullptr &&
              std::memcmp(received.contents, payload, 3) == 0,
          "payload 01 02 03 in an owned package");

    // A parsed package can be sent on as it is.
    unsigned char *again = nullptr;
    uint32_t again_length = 0;
    check(first != nullptr && second != nullptr &&
              create(first, second, &received, &again, &again_length) == 0 &&
              again_length == expected_length && std::memcmp(again, expected, expected_length) == 0,
          "the parsed fields and package build the same 18 bytes");

    // Every block goes back to the runtime that allocated it.
    rtfree(again);
    rtfree(message);
    rtfree(first);
    rtfree(second);
    release(&received);
    check(received.contents == nullptr && received.size == 0, "viqc_release_package clears");

    // A peer that ends its header with CR LF still yields clean fields: the
    // real companion's trim removes the carriage return.
    unsigned char crlf[] = "VIQ alpha beta\r\n";
    char *crlf_second = nullptr;
    char *crlf_first = nullptr;
    viqc_package none = {nullptr, 0, 0};
    check(parse(crlf, static_cast<int32_t>(sizeof crlf - 1), &crlf_second, &none, &crlf_first) ==
                  0 &&
              crlf_first != nullptr && std::strcmp(crlf_first, "alpha") == 0 &&
              crlf_second != nullptr && std::strcmp(crlf_second, "beta") == 0 &&
              none.contents == nullptr,
          "a CR LF header parses to \"alpha\" and \"beta\"");
    rtfree(crlf_first);
    rtfree(crlf_second);

    check(FreeLibrary(codec) != 0, "FreeLibrary(viqlib.dll)");
    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
    return failures == 0 ? 0 : 1;
}
