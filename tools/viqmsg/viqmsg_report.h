/* SPDX-License-Identifier: MIT */
/*
 * How viqmsg tells what went wrong: one line on standard error that starts
 * "viqmsg: COMMAND: ", the names of the library's result codes, and the
 * names of the streams that the lines speak of.
 */
#ifndef VIQMSG_REPORT_H
#define VIQMSG_REPORT_H

#include <stdint.h>

#include "viqmsg.h"
#include "viqmsg_io.h"

/* One line on standard error, "viqmsg: COMMAND: " (without the command when
 * it is NULL) and then the text that `format` makes, as printf() would. */
void viqmsg_complain(const char *command, const char *format, ...);

/* Tells a failed library call, naming its result code, and returns the exit
 * status for it; the rest of the line says what the call was given. */
enum viqmsg_exit viqmsg_report_result(const char *command, uint32_t code, const char *format, ...);

/* Tells a usage error, "viqmsg: COMMAND: PROBLEM 'ARGUMENT'" (without the
 * command when it is NULL, without the argument when it is NULL), then the
 * short usage. Returns VIQMSG_EXIT_USAGE. */
enum viqmsg_exit viqmsg_usage_error(const char *command, const char *problem, const char *argument);

/* How an input or output is named in messages: "standard input" or, for a
 * file, its role and path, as in "payload 'data.bin'". */
struct viqmsg_stream_name {
    const char *text;
    char *owned; /* the block behind `text`, when one was needed */
};
void viqmsg_name_stream(struct viqmsg_stream_name *name, const char *path, const char *role,
                        const char *standard);
void viqmsg_forget_stream_name(struct viqmsg_stream_name *name);

/* Tells why an input or output did not open (errno, when no better reason
 * is known) and returns `status`. */
enum viqmsg_exit viqmsg_report_open(const char *command, enum viqmsg_open_status opened,
                                    const char *name, enum viqmsg_exit status);

#endif /* VIQMSG_REPORT_H */
