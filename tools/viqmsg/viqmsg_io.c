/* SPDX-License-Identifier: MIT */
/* The only file of viqmsg that speaks to the operating system directly. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64
#endif

#include "viqmsg_io.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#include "viqmsg_format.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

static int is_standard_stream(const char *path)
{
    return strcmp(path, VIQMSG_STANDARD_STREAM) == 0;
}

/* The C runtime of Windows opens the standard streams in text mode, which
 * turns CR LF into LF on reading and LF into CR LF on writing: a message
 * would lose or gain bytes. */
static void use_binary_mode(FILE *stream)
{
#if defined(_WIN32)
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

#if defined(_WIN32)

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

static enum viqmsg_open_status open_file(const char *path, const wchar_t *mode, FILE **out)
{
    wchar_t *wide = wide_path(path);
    enum viqmsg_open_status status = VIQMSG_OPENED;
    if (wide == NULL)
        return errno == EILSEQ ? VIQMSG_OPEN_BAD_NAME : VIQMSG_OPEN_FAILED;
    /* Windows refuses to open a directory with "Permission denied". */
    if (is_directory(wide)) {
        status = VIQMSG_OPEN_DIRECTORY;
    } else {
        *out = _wfopen(wide, mode);
        if (*out == NULL)
            status = VIQMSG_OPEN_FAILED;
    }
    free(wide);
    return status;
}

static int remove_file(const char *path)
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
 * identity stored), 1 for anything else: a directory, a device such as NUL,
 * a pipe. */
static int look_at_path(const char *path, struct viqmsg_file_id *id)
{
    wchar_t *wide = wide_path(path);
    BY_HANDLE_FILE_INFORMATION information;
    HANDLE handle;
    int kind = 1;
    id->known = 0;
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
    if (is_standard_stream(path))
        viqmsg_stream_id(stdout, id);
    else
        look_at_path(path, id);
}

/* 0 when `path` names nothing or a regular file (written through a
 * temporary), 1 when it names something else, written directly. */
static int is_written_directly(const char *path)
{
    struct viqmsg_file_id id;
    return look_at_path(path, &id) > 0;
}

static FILE *create_new(const char *path)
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

static int replace_file(const char *from, const char *to)
{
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

static unsigned long process_id(void)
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

#else /* POSIX */

int viqmsg_get_arguments(int argc, char **argv, int *argc_out, char ***argv_out)
{
    *argc_out = argc;
    *argv_out = argv;
    return 0;
}

void viqmsg_free_arguments(char **argv)
{
    (void)argv;
}

static enum viqmsg_open_status open_file(const char *path, const char *mode, FILE **out)
{
    struct stat status;
    *out = fopen(path, mode);
    if (*out == NULL)
        return errno == EISDIR ? VIQMSG_OPEN_DIRECTORY : VIQMSG_OPEN_FAILED;
    /* A directory opens for reading; reading it then fails. */
    if (fstat(fileno(*out), &status) == 0 && S_ISDIR(status.st_mode)) {
        fclose(*out);
        *out = NULL;
        return VIQMSG_OPEN_DIRECTORY;
    }
    return VIQMSG_OPENED;
}

static int remove_file(const char *path)
{
    return remove(path);
}

int viqmsg_guard_standard_streams(void)
{
    /* A file opened later would take the lowest free descriptor: with
     * standard output closed, the dump would go into the payload file. */
    int closed_output = 0;
    int fd;
    for (fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            /* Lands on fd, the lowest free one; without /dev/null (a bare
             * chroot) the descriptor stays free. */
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd)
                close(opened);
            if (fd == 1)
                closed_output = 1;
        }
    }
    return closed_output;
}

long long viqmsg_regular_file_size(FILE *stream)
{
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return (long long)status.st_size;
}

int viqmsg_is_terminal(FILE *stream)
{
    return isatty(fileno(stream));
}

void viqmsg_stream_id(FILE *stream, struct viqmsg_file_id *id)
{
    struct stat status;
    id->known = fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
    id->volume = id->known ? (unsigned long long)status.st_dev : 0;
    id->index = id->known ? (unsigned long long)status.st_ino : 0;
}

void viqmsg_path_id(const char *path, struct viqmsg_file_id *id)
{
    struct stat status;
    if (is_standard_stream(path)) {
        viqmsg_stream_id(stdout, id);
        return;
    }
    id->known = stat(path, &status) == 0 && S_ISREG(status.st_mode);
    id->volume = id->known ? (unsigned long long)status.st_dev : 0;
    id->index = id->known ? (unsigned long long)status.st_ino : 0;
}

/* 0 when `path` names nothing or a regular file (written through a
 * temporary), 1 when it names something else (a device, a pipe), or a
 * symbolic link, which a rename would replace by a file: written directly. */
static int is_written_directly(const char *path)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return 0;
    if (!S_ISREG(status.st_mode))
        return 1;
    /* A file that may not be written is refused as fopen() would refuse it,
     * not replaced. */
    return access(path, W_OK) != 0;
}

static FILE *create_new(const char *path)
{
    FILE *stream = NULL;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        stream = fdopen(fd, "wb");
        if (stream == NULL)
            close(fd);
    }
    return stream;
}

static int replace_file(const char *from, const char *to)
{
    struct stat status;
    /* The file keeps the permissions it had. */
    if (stat(to, &status) == 0)
        chmod(from, status.st_mode & 07777);
    return rename(from, to);
}

static unsigned long process_id(void)
{
    return (unsigned long)getpid();
}

void viqmsg_write_error_text(const char *text, size_t length)
{
    fwrite(text, 1, length, stderr);
}

#endif

static int is_regular_stream(FILE *stream)
{
    return viqmsg_regular_file_size(stream) >= 0;
}

#if defined(_WIN32)
#define MODE(text) L##text
#else
#define MODE(text) text
#endif

enum viqmsg_open_status viqmsg_open_input(const char *path, FILE **stream_out)
{
    if (is_standard_stream(path)) {
        use_binary_mode(stdin);
        *stream_out = stdin;
        return VIQMSG_OPENED;
    }
    return open_file(path, MODE("rb"), stream_out);
}

void viqmsg_close_input(FILE *stream)
{
    const int saved_errno = errno;
    if (stream != stdin)
        fclose(stream);
    errno = saved_errno;
}

int viqmsg_same_file(const struct viqmsg_file_id *a, const struct viqmsg_file_id *b)
{
    return a->known && b->known && a->volume == b->volume && a->index == b->index;
}

/* Creates a new file beside `path` to be renamed to it, storing its name. */
static enum viqmsg_open_status open_temporary(const char *path, struct viqmsg_output *output)
{
    const size_t size = strlen(path) + 48;
    int attempt;
    output->temporary = (char *)malloc(size);
    if (output->temporary == NULL) {
        errno = ENOMEM;
        return VIQMSG_OPEN_FAILED;
    }
    /* A name that another run, or a file of the user's, already holds is
     * passed over. */
    for (attempt = 0; attempt < 100; ++attempt) {
        snprintf(output->temporary, size, "%s.viqmsg-%lu-%d", path, process_id(), attempt);
        output->stream = create_new(output->temporary);
        if (output->stream != NULL)
            return VIQMSG_OPENED;
        if (errno != EEXIST)
            break;
    }
    free(output->temporary);
    output->temporary = NULL;
    return VIQMSG_OPEN_FAILED;
}

enum viqmsg_open_status viqmsg_open_output(const char *path, struct viqmsg_output *output)
{
    enum viqmsg_open_status status;
    output->remove_on_failure = 0;
    output->temporary = NULL;
    if (is_standard_stream(path)) {
        fflush(stdout);
        use_binary_mode(stdout);
        output->stream = stdout;
        return VIQMSG_OPENED;
    }
    if (!is_written_directly(path))
        return open_temporary(path, output);
    status = open_file(path, MODE("wb"), &output->stream);
    /* Only what viqmsg made is taken away again: never a device. */
    if (status == VIQMSG_OPENED)
        output->remove_on_failure = is_regular_stream(output->stream);
    return status;
}

int viqmsg_finish_output(struct viqmsg_output *output, const char *path, int failed)
{
    int error = errno;
    if (fflush(output->stream) != 0 || ferror(output->stream)) {
        failed = 1;
        error = errno;
    }
    if (output->stream != stdout && fclose(output->stream) != 0 && !failed) {
        failed = 1;
        error = errno;
    }
    if (output->temporary != NULL) {
        if (!failed && replace_file(output->temporary, path) != 0) {
            failed = 1;
            error = errno;
        }
        if (failed)
            remove_file(output->temporary);
        free(output->temporary);
        output->temporary = NULL;
    } else if (failed && output->remove_on_failure) {
        remove_file(path);
    }
    errno = error;
    return failed ? -1 : 0;
}
