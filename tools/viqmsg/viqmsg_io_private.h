/* SPDX-License-Identifier: MIT */
/*
 * What viqmsg_io_posix.c and viqmsg_io_win.c each give the shared part of
 * the I/O in viqmsg_io.c, beside the public functions of viqmsg_io.h that
 * they implement themselves. Paths are UTF-8.
 */
#ifndef VIQMSG_IO_PRIVATE_H
#define VIQMSG_IO_PRIVATE_H

#include <stdio.h>

#include "viqmsg_io.h"

/* Stops the C runtime's line-end translation on a standard stream. */
void viqmsg_io_binary_mode(FILE *stream);

/* Opens the file at `path` for binary reading, or with `for_writing` for
 * binary writing (created, or cut to nothing). A directory is told as such. */
enum viqmsg_open_status viqmsg_io_open_file(const char *path, int for_writing, FILE **out);

/* Removes the file at `path`: 0, or -1 with errno set. */
int viqmsg_io_remove(const char *path);

/* Non-zero when an output at `path` is written in place rather than through
 * a temporary beside it: it names something other than a regular file (a
 * device, a pipe, a symbolic link), a file that has other names, or one that
 * may not be written, which is then refused as opening it refuses it. */
int viqmsg_io_written_directly(const char *path);

/* Creates the file at `path`, which must not exist yet, for binary writing;
 * NULL with errno set when it cannot (EEXIST: it exists). */
FILE *viqmsg_io_create_new(const char *path);

/* Puts the file at `from` in the place of `to`, with the permissions, owner
 * and group that `to` had, as far as this process may set them. Returns 0,
 * or -1 with errno set. */
int viqmsg_io_replace(const char *from, const char *to);

/* This process's identifier, which makes the name of its temporary files. */
unsigned long viqmsg_io_process_id(void);

#endif /* VIQMSG_IO_PRIVATE_H */
