/*
 * Input and output for viqmsg that behave alike on POSIX systems and on
 * Windows: every input is read whole and in binary mode, and binary output
 * never passes through the C runtime's line-end translation.
 */
#ifndef VIQMSG_IO_H
#define VIQMSG_IO_H

#include <stddef.h>
#include <stdio.h>

/* The most bytes that viqmsg reads from one input: the parser takes the
 * length of a message as a 32-bit signed count. */
#define VIQMSG_INPUT_MAX 2147483647u

/* The path that stands for standard input or standard output. */
#define VIQMSG_STANDARD_STREAM "-"

enum viqmsg_read_status {
    VIQMSG_READ_OK = 0,
    VIQMSG_READ_CANNOT_OPEN, /* errno tells why */
    VIQMSG_READ_FAILED,      /* errno tells why */
    VIQMSG_READ_TOO_LARGE,   /* more than VIQMSG_INPUT_MAX bytes; nothing is kept */
    VIQMSG_READ_NO_MEMORY    /* the input does not fit in memory */
};

/* Reads all bytes of the file at `path`, or of standard input for "-", into
 * a new block from malloc() (also for an empty input) and stores it and its
 * length. On any other result nothing is stored and nothing stays allocated. */
enum viqmsg_read_status viqmsg_read_all(const char *path, unsigned char **bytes_out,
                                        size_t *length_out);

/* Opens the file at `path` for binary writing, or returns standard output in
 * binary mode for "-". Returns NULL with errno set when the file cannot be
 * opened. */
FILE *viqmsg_open_binary_output(const char *path);

/* Flushes `stream` and closes it unless it is standard output. Returns 0 when
 * every byte written to it reached its destination, -1 otherwise. */
int viqmsg_finish_output(FILE *stream);

/* Non-zero when `stream` is a terminal (a console on Windows). */
int viqmsg_is_terminal(FILE *stream);

#endif /* VIQMSG_IO_H */
