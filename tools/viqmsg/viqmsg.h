/* SPDX-License-Identifier: MIT */
/*
 * What every part of viqmsg shares: its exit statuses and the limits that
 * the messages it makes and reads are held to.
 */
#ifndef VIQMSG_H
#define VIQMSG_H

#include <stddef.h>

/* Exit statuses, documented in the help text and the manual page. Each
 * result code of the library has its own, equal to the code's low byte. */
enum viqmsg_exit {
    VIQMSG_EXIT_OK = 0,
    VIQMSG_EXIT_UNKNOWN_RESULT = 1, /* a result code this viqmsg does not know */
    VIQMSG_EXIT_USAGE = 2,
    VIQMSG_EXIT_INPUT = 3,
    VIQMSG_EXIT_OUTPUT = 4,
    VIQMSG_EXIT_NOMEM = 5,
    VIQMSG_EXIT_TOOLONG = 6,
    VIQMSG_EXIT_NONCONFORMING = 7, /* check found a departure; build --strict */
    VIQMSG_EXIT_NOLINE = 9
};

/* The reader's limit: the longest message that the parser takes, as it
 * counts the length as a 32-bit signed number. */
#define VIQMSG_READER_MAX 2147483647u

/* The message's limit: its length is a 32-bit count. */
#define VIQMSG_MESSAGE_MAX 4294967295u

/* The package's limit: the most payload bytes one holds, a 32-bit count. */
#define VIQMSG_PACKAGE_MAX 4294967295u

/* Payload bytes travel in pieces of this size: a multiple of 16 and of 3, so
 * that the hex dump's lines and base64's groups never straddle two. */
#define VIQMSG_PIECE_SIZE ((size_t)3 * 262144)

#endif /* VIQMSG_H */
