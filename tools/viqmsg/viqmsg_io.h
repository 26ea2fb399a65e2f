/* SPDX-License-Identifier: MIT */
/*
 * Input and output for viqmsg that behave alike on POSIX systems and on
 * Windows: paths and arguments are UTF-8 on both, every stream is binary,
 * and binary output never passes through the C runtime's line-end
 * translation.
 */
#ifndef VIQMSG_IO_H
#define VIQMSG_IO_H

#include <stddef.h>
#include <stdio.h>

/* The path that stands for standard input or standard output. */
#define VIQMSG_STANDARD_STREAM "-"

/* The command line in UTF-8. On Windows it is read again as UTF-16, which
 * holds every character the user typed, and converted; elsewhere `argv` is
 * used as it is. Returns 0 and stores a block to give to
 * viqmsg_free_arguments(), or -1 when the command line cannot be had
 * (out of memory, or not well-formed UTF-16). */
int viqmsg_get_arguments(int argc, char **argv, int *argc_out, char ***argv_out);
void viqmsg_free_arguments(char **argv);

/* Makes sure that no file opened later takes the place of a closed standard
 * stream. Returns non-zero when standard output was closed at start and
 * writes to it do not fail by themselves (Windows), so that whatever is
 * written there is lost unseen. */
int viqmsg_guard_standard_streams(void);

enum viqmsg_open_status {
    VIQMSG_OPENED = 0,
    VIQMSG_OPEN_FAILED,    /* errno tells why */
    VIQMSG_OPEN_DIRECTORY, /* the path names a directory */
    VIQMSG_OPEN_BAD_NAME   /* the path is not well-formed UTF-8 (Windows) */
};

/* Opens the file at `path` for binary reading, or returns standard input in
 * binary mode for "-". */
enum viqmsg_open_status viqmsg_open_input(const char *path, FILE **stream_out);

/* The size of `stream` when it is a regular file, or -1 (a pipe, a terminal,
 * a device). */
long long viqmsg_regular_file_size(FILE *stream);

/* Closes an input unless it is standard input, keeping errno. */
void viqmsg_close_input(FILE *stream);

/* Which file a stream or a path is: the device and inode, or on Windows the
 * volume serial number and the file index. Two names of one file (a hard
 * link, /dev/stdin, another spelling of the path) have the same identity. */
struct viqmsg_file_id {
    int known; /* zero: the file is not a regular one, or cannot be looked at */
    unsigned long long volume;
    unsigned long long index;
};

/* The identity of the open `stream`, known only when it is a regular file. */
void viqmsg_stream_id(FILE *stream, struct viqmsg_file_id *id);

/* The identity of the file at `path` ("-": standard output), known only when
 * it exists and is a regular file. */
void viqmsg_path_id(const char *path, struct viqmsg_file_id *id);

/* Non-zero when both are known and name the same file. */
int viqmsg_same_file(const struct viqmsg_file_id *a, const struct viqmsg_file_id *b);

/* An output: a file opened for binary writing, or standard output. A
 * regular file is written under a temporary name beside it and renamed into
 * place when complete, so that a failed run leaves what was there before;
 * one with other names, or where no temporary can be made beside it, is
 * written in place. */
struct viqmsg_output {
    FILE *stream;
    char *temporary;       /* the temporary's path, from malloc(); NULL: written directly */
    int remove_on_failure; /* a file that viqmsg created in place */
};

/* Opens the file at `path` for binary writing, or standard output in binary
 * mode for "-". */
enum viqmsg_open_status viqmsg_open_output(const char *path, struct viqmsg_output *output);

/* Flushes the output and closes it unless it is standard output. When
 * `failed` is non-zero or a byte did not reach its destination, the
 * temporary (or a file that viqmsg created) is removed, so that nothing cut
 * short looks complete; otherwise the temporary takes the place of `path`.
 * Returns 0 when every byte arrived, -1 otherwise (errno tells why when it
 * is known). */
int viqmsg_finish_output(struct viqmsg_output *output, const char *path, int failed);

/* Writes the UTF-8 `text` to standard error: on Windows, when that is a
 * console, as UTF-16 through WriteConsoleW, so that any name shows as it
 * was typed whatever the console's code page; elsewhere as it is. */
void viqmsg_write_error_text(const char *text, size_t length);

/* Non-zero when `stream` is a terminal: on Windows a console, which
 * GetConsoleMode() accepts; the NUL device, files and pipes are none. */
int viqmsg_is_terminal(FILE *stream);

#endif /* VIQMSG_IO_H */
