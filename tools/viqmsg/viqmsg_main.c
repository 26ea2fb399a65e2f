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
 * picks the command. Read on in this order: viqmsg_options.c takes the
 * command line apart; viqmsg_build.c, viqmsg_parse.c and viqmsg_check.c do
 * the work, reading messages through viqmsg_input.c, telling errors through
 * viqmsg_report.c and printing through viqmsg_print.c and viqmsg_format.c;
 * viqmsg_io.c, over viqmsg_io_posix.c or viqmsg_io_win.c, speaks to the
 * operating system.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "viqmsg.h"
#include "viqmsg_commands.h"
#include "viqmsg_io.h"
#include "viqmsg_options.h"
#include "viqmsg_report.h"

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
