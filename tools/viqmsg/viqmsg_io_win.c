/* SPDX-License-Identifier: MIT */
/*
 * viqmsg's I/O on Windows: the command line and every path pass through
 * UTF-16, so that any name works whatever the ANSI code page, the standard
 * streams are put in binary mode, and error lines reach a console as UTF-16.
 */
#include "viqmsg_io_private.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#include <shellapi.h>

#include "viqmsg_utf16.h"

/* The C runtime of Windows opens the standard streams in text mode, which
 * turns CR LF into LF on reading and LF into CR LF on writing: a message
 * would lose or gain bytes. */
void viqmsg_io_binary_mode(FILE *stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

int viqmsg_get_arguments(int argc, char **argv, int *argc_out, char ***argv_out)
{
    /* The narrow argv holds the ANSI code page's rendering of the command
     * line, with '?' for every character outside it. */
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    size_t bytes;
    char **result;
    char *text;
    int i;
    (void)argc;
    (void)argv;
    if (wide == NULL)
        return -1;
    bytes = (size_t)(count + 1) * sizeof(char *);
    for (i = 0; i < count; ++i) {
        const size_t length = viqmsg_utf16_to_utf8((const unsigned short *)wide[i], NULL, 0);
        if (length == 0) {
            LocalFree(wide);
            return -1;
        }
        bytes += length;
    }
    result = (char **)malloc(bytes);
    if (result == NULL) {
        LocalFree(wide);
        return -1;
    }
    text = (char *)(result + count + 1);
    for (i = 0; i < count; ++i) {
        const size_t length = viqmsg_utf16_to_utf8((const unsigned short *)wide[i], text,
                                                   bytes - (size_t)(text - (char *)result));
        result[i] = text;
        text += length;
    }
    result[count] = NULL;
    LocalFree(wide);
    *argc_out = count;
    *argv_out = result;
    return 0;
}

void viqmsg_free_arguments(char **argv)
{
    free(argv);
}

/* `path` in UTF-16 in a new block from malloc(), or NULL when it is not
 * well-formed UTF-8 (errno EILSEQ) or memory is short (errno ENOMEM). */
static wchar_t *wide_path(const char *path)
{
    const size_t length = viqmsg_utf8_to_utf16(path, NULL, 0);
    wchar_t *wide;
    if (length == 0) {
        errno = EILSEQ;
        return NULL;
    }
    wide = (wchar_t *)malloc(length * sizeof(wchar_t));
    if (wide == NULL) {
        errno = ENOMEM;
        return NULL;
    }
    viqmsg_utf8_to_utf16(path, (unsigned short *)wide, length);
    return wide;
}

static int is_directory(const wchar_t *path)
{
    struct _stati64 status;
    return _wstati64(path, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

enum viqmsg_open_status viqmsg_io_open_file(const char *path, int for_writing, FILE **out)
{
    wchar_t *wide = wide_path(path);
    enum viqmsg_open_status status = VIQMSG_OPENED;
    if (wide == NULL)
        return errno == EILSEQ ? VIQMSG_OPEN_BAD_NAME : VIQMSG_OPEN_FAILED;
    /* Windows refuses to open a directory with "Permission denied". */
    if (is_directory(wide)) {
        status = VIQMSG_OPEN_DIRECTORY;
    } else {
        *out = _wfopen(wide, for_writing ? L"wb" : L"rb");
        if (*out == NULL)
            status = VIQMSG_OPEN_FAILED;
    }
    free(wide);
    return status;
}

int viqmsg_io_remove(const char *path)
{
    wchar_t *wide = wide_path(path);
    int result = -1;
    if (wide != NULL) {
        result = _wremove(wide);
        free(wide);
    }
    return result;
}

int viqmsg_guard_standard_streams(void)
{
    /* Without a standard output handle the C runtime has none to write to;
     * its descriptor slot stays taken, so no file can land there. */
    const intptr_t handle = _get_osfhandle(1);
    return handle == -1 || handle == -2;
}

long long viqmsg_regular_file_size(FILE *stream)
{
    struct _stati64 status;
    if (_fstati64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    return (long long)status.st_size;
}

int viqmsg_is_terminal(FILE *stream)
{
    /* _isatty() also says yes for the NUL device and other character
     * devices; only a console takes console modes. */
    const HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void viqmsg_stream_id(FILE *stream, struct viqmsg_file_id *id)
{
    const HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    BY_HANDLE_FILE_INFORMATION information;
    id->known = 0;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(handle, &information) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return;
    id->known = 1;
    id->volume = information.dwVolumeSerialNumber;
    id->index = (unsigned long long)information.nFileIndexHigh << 32 | information.nFileIndexLow;
}

/* Looks at the file that `path` names without opening it for reading or
 * writing. Returns -1 when there is none, 0 for a regular file (its
 * identity and its number of names stored), 1 for anything else: a
 * directory, a device such as NUL, a pipe. */
static int look_at_path(const char *path, struct viqmsg_file_id *id, unsigned long *links)
{
    wchar_t *wide = wide_path(path);
    BY_HANDLE_FILE_INFORMATION information;
    HANDLE handle;
    int kind = 1;
    id->known = 0;
    *links = 0;
    if (wide == NULL)
        return 1;
    handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    free(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? -1 : 1;
    }
    if (GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle, &information) != 0 &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        kind = 0;
        *links = information.nNumberOfLinks;
        id->known = 1;
        id->volume = information.dwVolumeSerialNumber;
        id->index =
            (unsigned long long)information.nFileIndexHigh << 32 | information.nFileIndexLow;
    }
    CloseHandle(handle);
    return kind;
}

void viqmsg_path_id(const char *path, struct viqmsg_file_id *id)
{
    unsigned long links;
    if (strcmp(path, VIQMSG_STANDARD_STREAM) == 0)
        viqmsg_stream_id(stdout, id);
    else
        look_at_path(path, id, &links);
}

int viqmsg_io_written_directly(const char *path)
{
    struct viqmsg_file_id id;
    unsigned long links;
    const int kind = look_at_path(path, &id, &links);
    /* A rename would split a file with other names off them. */
    return kind > 0 || (kind == 0 && links > 1);
}

FILE *viqmsg_io_create_new(const char *path)
{
    wchar_t *wide = wide_path(path);
    FILE *stream = NULL;
    int fd;
    if (wide == NULL)
        return NULL;
    fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    free(wide);
    if (fd >= 0) {
        stream = _fdopen(fd, "wb");
        if (stream == NULL)
            _close(fd);
    }
    return stream;
}

int viqmsg_io_replace(const char *from, const char *to)
{
    /* The new file has the security that its folder gives new files, not
     * that of the file it replaces: Windows has no mode to copy, and an
     * access list of the file's own is left as the manual page says. */
    wchar_t *wide_from = wide_path(from);
    wchar_t *wide_to = wide_path(to);
    int result = -1;
    if (wide_from != NULL && wide_to != NULL) {
        if (MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING) != 0)
            result = 0;
        else
            errno = EACCES;
    }
    free(wide_from);
    free(wide_to);
    return result;
}

unsigned long viqmsg_io_process_id(void)
{
    return (unsigned long)GetCurrentProcessId();
}

void viqmsg_write_error_text(const char *text, size_t length)
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    if (handle != INVALID_HANDLE_VALUE && handle != NULL && GetConsoleMode(handle, &mode) != 0) {
        /* The console shows characters, not bytes: a name in UTF-8 would
         * come out in the console's code page, garbled. */
        char *copy = (char *)malloc(length + 1);
        wchar_t *wide = NULL;
        if (copy != NULL) {
            memcpy(copy, text, length);
            copy[length] = '\0';
            wide = wide_path(copy);
        }
        if (wide != NULL) {
            DWORD written;
            fflush(stderr);
            WriteConsoleW(handle, wide, (DWORD)wcslen(wide), &written, NULL);
            free(wide);
            free(copy);
            return;
        }
        free(copy);
    }
    fwrite(text, 1, length, stderr);
}
