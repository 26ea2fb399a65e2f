/* SPDX-License-Identifier: MIT */
/* Error lines, the result codes' names and the streams' names. */
#include "viqmsg_report.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <viq/viqlib.h>
#include "viqmsg_help.h"

/* Formats `format` and its arguments behind `prefix` into a new line, or
 * NULL when memory is short. */
static char *format_line(const char *prefix, const char *format, va_list arguments)
{
    const size_t prefix_length = strlen(prefix);
    size_t size = prefix_length + 256;
    for (;;) {
        char *line = (char *)malloc(size);
        va_list copy;
        int length;
        if (line == NULL)
            return NULL;
        memcpy(line, prefix, prefix_length);
        va_copy(copy, arguments);
        length = vsnprintf(line + prefix_length, size - prefix_length - 1, format, copy);
        va_end(copy);
        /* Some C runtimes say -1 rather than the length that would fit. */
        if (length >= 0 && (size_t)length < size - prefix_length - 1) {
            line[prefix_length + (size_t)length] = '\n';
            line[prefix_length + (size_t)length + 1] = '\0';
            return line;
        }
        free(line);
        size = length >= 0 ? prefix_length + (size_t)length + 2 : 2 * size;
    }
}

static void say(const char *prefix, const char *format, va_list arguments)
{
    char *line = format_line(prefix, format, arguments);
    if (line != NULL) {
        viqmsg_write_error_text(line, strlen(line));
        free(line);
    } else {
        /* Out of memory: the line as the C library prints it. */
        fputs(prefix, stderr);
        vfprintf(stderr, format, arguments);
        putc('\n', stderr);
    }
}

void viqmsg_complain(const char *command, const char *format, ...)
{
    char prefix[32];
    va_list rest;
    /* Command names are the program's own, a few letters long. */
    snprintf(prefix, sizeof prefix,
             command != NULL ? "viqmsg: %s: " : "viqmsg: ", command != NULL ? command : "");
    va_start(rest, format);
    say(prefix, format, rest);
    va_end(rest);
}

struct result_code {
    uint32_t code;
    const char *name;
    enum viqmsg_exit status;
};

static const struct result_code result_codes[] = {
    {NET_ERR_NOMEM, "NET_ERR_NOMEM", VIQMSG_EXIT_NOMEM},
    {NET_ERR_TOOLONG, "NET_ERR_TOOLONG", VIQMSG_EXIT_TOOLONG},
    {NET_ERR_NOLINE, "NET_ERR_NOLINE", VIQMSG_EXIT_NOLINE},
};

enum viqmsg_exit viqmsg_report_result(const char *command, uint32_t code, const char *format, ...)
{
    const char *name = "unknown result code";
    enum viqmsg_exit status = VIQMSG_EXIT_UNKNOWN_RESULT;
    char prefix[96];
    va_list rest;
    size_t i;
    for (i = 0; i < sizeof result_codes / sizeof result_codes[0]; ++i) {
        if (result_codes[i].code == code) {
            name = result_codes[i].name;
            status = result_codes[i].status;
        }
    }
    snprintf(prefix, sizeof prefix, "viqmsg: %s: %s (0x%08lx): ", command, name,
             (unsigned long)code);
    va_start(rest, format);
    say(prefix, format, rest);
    va_end(rest);
    return status;
}

enum viqmsg_exit viqmsg_usage_error(const char *command, const char *problem, const char *argument)
{
    if (argument != NULL)
        viqmsg_complain(command, "%s '%s'", problem, argument);
    else
        viqmsg_complain(command, "%s", problem);
    viqmsg_write_error_text(viqmsg_usage_text, strlen(viqmsg_usage_text));
    fputs("Try 'viqmsg --help' for more.\n", stderr);
    return VIQMSG_EXIT_USAGE;
}

void viqmsg_name_stream(struct viqmsg_stream_name *name, const char *path, const char *role,
                        const char *standard)
{
    size_t size;
    name->owned = NULL;
    if (strcmp(path, VIQMSG_STANDARD_STREAM) == 0) {
        name->text = standard;
        return;
    }
    /* "role 'path'": a name as long as the path is, never cut short. */
    size = strlen(role) + strlen(path) + 4;
    name->owned = (char *)malloc(size);
    if (name->owned == NULL) {
        /* The path alone still says which file it is. */
        name->text = path;
        return;
    }
    snprintf(name->owned, size, "%s '%s'", role, path);
    name->text = name->owned;
}

void viqmsg_forget_stream_name(struct viqmsg_stream_name *name)
{
    free(name->owned);
    name->owned = NULL;
    name->text = NULL;
}

enum viqmsg_exit viqmsg_report_open(const char *command, enum viqmsg_open_status opened,
                                    const char *name, enum viqmsg_exit status)
{
    const int error = errno;
    if (opened == VIQMSG_OPEN_DIRECTORY)
        viqmsg_complain(command, "cannot open %s: it is a directory", name);
    else if (opened == VIQMSG_OPEN_BAD_NAME)
        viqmsg_complain(command, "cannot open %s: the name is not UTF-8", name);
    else
        viqmsg_complain(command, "cannot open %s: %s", name, strerror(error));
    return status;
}
