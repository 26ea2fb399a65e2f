/* SPDX-License-Identifier: MIT */
/* viqmsg's I/O on POSIX systems, where paths and arguments are bytes that
 * viqmsg takes as UTF-8 and streams have no text mode. */
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64

#include "viqmsg_io_private.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

void viqmsg_io_binary_mode(FILE *stream)
{
    (void)stream;
}

enum viqmsg_open_status viqmsg_io_open_file(const char *path, int for_writing, FILE **out)
{
    struct stat status;
    *out = fopen(path, for_writing ? "wb" : "rb");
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

int viqmsg_io_remove(const char *path)
{
    return remove(path);
}

int viqmsg_guard_standard_streams(void)
{
    /* A file opened later would take the lowest free descriptor: with
     * standard output closed, the dump would go into the payload file. */
    int fd;
    for (fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            /* Lands on fd, the lowest free one, open for reading only, so
             * that every write to a closed output still fails; without
             * /dev/null (a bare chroot) the descriptor stays free. */
            const int opened = open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != fd)
                close(opened);
        }
    }
    return 0;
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

static void identify(const struct stat *status, int known, struct viqmsg_file_id *id)
{
    id->known = known && S_ISREG(status->st_mode);
    id->volume = id->known ? (unsigned long long)status->st_dev : 0;
    id->index = id->known ? (unsigned long long)status->st_ino : 0;
}

void viqmsg_stream_id(FILE *stream, struct viqmsg_file_id *id)
{
    struct stat status;
    identify(&status, fstat(fileno(stream), &status) == 0, id);
}

void viqmsg_path_id(const char *path, struct viqmsg_file_id *id)
{
    struct stat status;
    if (strcmp(path, VIQMSG_STANDARD_STREAM) == 0)
        viqmsg_stream_id(stdout, id);
    else
        identify(&status, stat(path, &status) == 0, id);
}

int viqmsg_io_written_directly(const char *path)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return 0;
    /* A rename would put a file in the place of a symbolic link, and split
     * a file with other names off them. */
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1)
        return 1;
    return access(path, W_OK) != 0;
}

FILE *viqmsg_io_create_new(const char *path)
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

int viqmsg_io_replace(const char *from, const char *to)
{
    struct stat status;
    if (stat(to, &status) == 0) {
        mode_t mode = status.st_mode & 07777;
        /* The owner before the mode, as a change of owner clears the set-ID
         * bits. A file that is not this process's to give away keeps its
         * group when that is one of ours, and no set-ID bit that would act
         * for this process's user or group instead. */
        if (chown(from, status.st_uid, status.st_gid) != 0) {
            mode &= ~(mode_t)S_ISUID;
            if (chown(from, (uid_t)-1, status.st_gid) != 0)
                mode &= ~(mode_t)S_ISGID;
        }
        chmod(from, mode);
    }
    return rename(from, to);
}

unsigned long viqmsg_io_process_id(void)
{
    return (unsigned long)getpid();
}

void viqmsg_write_error_text(const char *text, size_t length)
{
    fwrite(text, 1, length, stderr);
}
