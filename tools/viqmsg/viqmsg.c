/* SPDX-License-Identifier: MIT */
/*
 * viqmsg: makes and inspects VIQ authentication messages by hand.
 *
 *   viqmsg build [FIRST] [SECOND] [--first-hex HEX] [--second-hex HEX]
 *                [-p FILE|-|--payload-hex HEX] [-o FILE|-] [--strict]
 *   viqmsg parse [FILE|-] [--json] [--payload FILE|-] [--raw]
 *   viqmsg check [FILE|-] [--json]
 *
 * It reaches the codec and its companion through their public headers only,
 * and everything they hand out goes back through the companion. This file
 * picks the command and tells errors; viqmsg_options.c reads the command
 * line, viqmsg_build.c, viqmsg_parse.c and viqmsg_check.c do the work,
 * viqmsg_print.c and viqmsg_format.c print, and viqmsg_io.c speaks to the
 * operating system.
 */
#include "viqmsg.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <viq/viqlib.h>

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

enum viqmsg_exit viqmsg_refuse_same_file(const char *command, FILE *input, const char *input_name,
                                         const char *output_path, const char *output_role)
{
    struct viqmsg_file_id read_from;
    struct viqmsg_file_id written_to;
    viqmsg_stream_id(input, &read_from);
    if (!read_from.known)
        return VIQMSG_EXIT_OK;
    viqmsg_path_id(output_path, &written_to);
    if (!viqmsg_same_file(&read_from, &written_to))
        return VIQMSG_EXIT_OK;
    if (strcmp(output_path, VIQMSG_STANDARD_STREAM) == 0)
        viqmsg_complain(command,
                        "standard output is the same file as %s, which writing it would "
                        "destroy; refused",
                        input_name);
    else
        viqmsg_complain(command,
                        "%s '%s' is the same file as %s, which writing it would destroy; "
                        "refused",
                        output_role, output_path, input_name);
    return VIQMSG_EXIT_OUTPUT;
}

int viqmsg_buffer_grow(struct viqmsg_buffer *buffer, unsigned long long first,
                       unsigned long long limit)
{
    unsigned long long next = buffer->capacity == 0 ? first : 2ull * buffer->capacity;
    unsigned char *grown;
    if (next > limit)
        next = limit;
    if (next <= buffer->capacity || next > (size_t)-1)
        return -1;
    grown = (unsigned char *)realloc(buffer->bytes, (size_t)next);
    if (grown == NULL)
        return -1;
    buffer->bytes = grown;
    buffer->capacity = (size_t)next;
    return 0;
}

void viqmsg_buffer_free(struct viqmsg_buffer *buffer)
{
    free(buffer->bytes);
    buffer->bytes = NULL;
    buffer->length = 0;
    buffer->capacity = 0;
}

/* Runs the command that `argv` names. Sets *writes_stdout when the command
 * meant to write to standard output. */
static enum viqmsg_exit run_command_line(int argc, char **argv, int *writes_stdout)
{
    struct viqmsg_arguments args;
    const char *name = argc > 1 ? argv[1] : NULL;
    enum viqmsg_command command;

    *writes_stdout = 1;
    if (name == NULL)
        return viqmsg_usage_error(NULL, "no command given", NULL);
    if (strcmp(name, "--help") == 0 || strcmp(name, "-h") == 0) {
        viqmsg_print_help();
        return VIQMSG_EXIT_OK;
    }
    if (strcmp(name, "--version") == 0) {
        viqmsg_print_version();
        return VIQMSG_EXIT_OK;
    }
    if (strcmp(name, "build") == 0)
        command = VIQMSG_BUILD;
    else if (strcmp(name, "parse") == 0)
        command = VIQMSG_PARSE;
    else if (strcmp(name, "check") == 0)
        command = VIQMSG_CHECK;
    else
        return viqmsg_usage_error(NULL, "unknown command", name);

    switch (viqmsg_read_arguments(command, argc, argv, &args)) {
    case VIQMSG_ARGUMENTS_OK:
        break;
    case VIQMSG_ARGUMENTS_HELP:
        viqmsg_print_help();
        return VIQMSG_EXIT_OK;
    case VIQMSG_ARGUMENTS_VERSION:
        viqmsg_print_version();
        return VIQMSG_EXIT_OK;
    case VIQMSG_ARGUMENTS_BAD:
        return VIQMSG_EXIT_USAGE;
    }
    if (command == VIQMSG_PARSE)
        return viqmsg_parse(&args);
    if (command == VIQMSG_CHECK)
        return viqmsg_check(&args);
    *writes_stdout = args.output == NULL || strcmp(args.output, VIQMSG_STANDARD_STREAM) == 0;
    return viqmsg_build(&args);
}

int main(int argc, char **argv)
{
    const int stdout_closed = viqmsg_guard_standard_streams();
    char **arguments;
    int count;
    int writes_stdout;
    enum viqmsg_exit status;

    if (viqmsg_get_arguments(argc, argv, &count, &arguments) != 0) {
        fputs("viqmsg: cannot read the command line: out of memory or not valid UTF-16\n", stderr);
        return VIQMSG_EXIT_USAGE;
    }
    status = run_command_line(count, arguments, &writes_stdout);
    viqmsg_free_arguments(arguments);

    /* What sits in the buffer, or went to a closed standard output, is lost
     * unless the flush and close say otherwise. */
    if ((fflush(stdout) != 0 || ferror(stdout) || fclose(stdout) != 0 ||
         (stdout_closed && writes_stdout)) &&
        status == VIQMSG_EXIT_OK) {
        fprintf(stderr, "viqmsg: cannot write standard output: %s\n",
                stdout_closed ? strerror(EBADF) : strerror(errno));
        status = VIQMSG_EXIT_OUTPUT;
    }
    return status;
}
