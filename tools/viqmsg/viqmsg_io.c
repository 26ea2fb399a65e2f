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
#else
#include <unistd.h>
#endif

/* Grown by doubling from this size when the length is not known up front. */
#define INITIAL_CAPACITY 65536u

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

/* The size of a regular file, or -1 when `stream` is something else (a pipe,
 * a terminal) or its size cannot be told. */
static long long regular_file_size(FILE *stream)
{
#if defined(_WIN32)
    struct _stati64 status;
    if (_fstati64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    return (long long)status.st_size;
#else
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return (long long)status.st_size;
#endif
}

static enum viqmsg_read_status read_stream(FILE *stream, unsigned char **bytes_out,
                                           size_t *length_out)
{
    const long long known_size = regular_file_size(stream);
    unsigned char *bytes = NULL;
    size_t length = 0;
    size_t capacity = 0;
    size_t next_capacity = INITIAL_CAPACITY;

    /* A file that is too large is refused before any of it is read. */
    if (known_size > (long long)VIQMSG_INPUT_MAX)
        return VIQMSG_READ_TOO_LARGE;
    /* One byte more than the file holds, so that one read reaches its end. */
    if (known_size >= 0)
        next_capacity = known_size < (long long)VIQMSG_INPUT_MAX ? (size_t)known_size + 1
                                                                 : (size_t)VIQMSG_INPUT_MAX;

    for (;;) {
        size_t got;
        if (length == capacity) {
            unsigned char *grown;
            if (capacity == VIQMSG_INPUT_MAX) {
                /* Full to the limit: one more byte means the input is too
                 * large, and it is refused rather than cut short. */
                if (getc(stream) == EOF && !ferror(stream))
                    break;
                free(bytes);
                return ferror(stream) ? VIQMSG_READ_FAILED : VIQMSG_READ_TOO_LARGE;
            }
            grown = (unsigned char *)realloc(bytes, next_capacity);
            if (grown == NULL) {
                free(bytes);
                return VIQMSG_READ_NO_MEMORY;
            }
            bytes = grown;
            capacity = next_capacity;
            next_capacity = capacity <= VIQMSG_INPUT_MAX / 2 ? capacity * 2 : VIQMSG_INPUT_MAX;
        }
        got = fread(bytes + length, 1, capacity - length, stream);
        length += got;
        if (length < capacity) {
            if (ferror(stream)) {
                free(bytes);
                return VIQMSG_READ_FAILED;
            }
            if (feof(stream))
                break;
        }
    }
    *bytes_out = bytes;
    *length_out = length;
    return VIQMSG_READ_OK;
}

enum viqmsg_read_status viqmsg_read_all(const char *path, unsigned char **bytes_out,
                                        size_t *length_out)
{
    enum viqmsg_read_status status;
    FILE *stream;
    int saved_errno;

    if (is_standard_stream(path)) {
        use_binary_mode(stdin);
        return read_stream(stdin, bytes_out, length_out);
    }
    stream = fopen(path, "rb");
    if (stream == NULL)
        return VIQMSG_READ_CANNOT_OPEN;
    status = read_stream(stream, bytes_out, length_out);
    saved_errno = errno;
    fclose(stream);
    errno = saved_errno;
    return status;
}

FILE *viqmsg_open_binary_output(const char *path)
{
    if (is_standard_stream(path)) {
        fflush(stdout);
        use_binary_mode(stdout);
        return stdout;
    }
    return fopen(path, "wb");
}

int viqmsg_finish_output(FILE *stream)
{
    int failed = fflush(stream) != 0 || ferror(stream);
    if (stream != stdout && fclose(stream) != 0)
        failed = 1;
    return failed ? -1 : 0;
}

int viqmsg_is_terminal(FILE *stream)
{
#if defined(_WIN32)
    return _isatty(_fileno(stream));
#else
    return isatty(fileno(stream));
#endif
}
