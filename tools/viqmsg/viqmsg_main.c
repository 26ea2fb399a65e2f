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

/* The commands by name, in the order of enum viqmsg_command. */
static const char *const command_names[] = {"build", "parse", "check"};

/* What a command line asked for, once it has run: the command's name for
 * error lines (NULL before one is known), and whether it meant to write to
 * standard output. */
struct run {
    const char *command;
    int writes_stdout;
};

/* --help and --version, alone or after a command's other arguments. */
static enum viqmsg_exit print_text(enum viqmsg_arguments_outcome outcome)
{
    if (outcome == VIQMSG_ARGUMENTS_HELP)
        viqmsg_print_help();
    else
        viqmsg_print_version();
    return VIQMSG_EXIT_OK;
}

/* Runs the command that `argv` names. */
static enum viqmsg_exit run_command_line(int argc, char **argv, struct run *run)
{
    struct viqmsg_arguments args;
    const char *name = argc > 1 ? argv[1] : NULL;
    enum viqmsg_arguments_outcome outcome;
    size_t command;

    run->command = NULL;
    run->writes_stdout = 1;
    if (name == NULL)
        return viqmsg_usage_error(NULL, "no command given", NULL);
    if (strcmp(name, "--help") == 0 || strcmp(name, "-h") == 0 || strcmp(name, "--version") == 0) {
        if (argc > 2)
            return viqmsg_usage_error(NULL, "too many arguments at", argv[2]);
        return print_text(name[2] == 'v' ? VIQMSG_ARGUMENTS_VERSION : VIQMSG_ARGUMENTS_HELP);
    }
    for (command = 0; command < sizeof command_names / sizeof command_names[0]; ++command) {
        if (strcmp(name, command_names[command]) == 0)
            break;
    }
    if (command == sizeof command_names / sizeof command_names[0])
        return viqmsg_usage_error(NULL, "unknown command", name);
    run->command = command_names[command];

    outcome = viqmsg_read_arguments((enum viqmsg_command)command, argc, argv, &args);
    if (outcome == VIQMSG_ARGUMENTS_BAD)
        return VIQMSG_EXIT_USAGE;
    if (outcome != VIQMSG_ARGUMENTS_OK)
        return print_text(outcome);
    if (command == VIQMSG_PARSE)
        return viqmsg_parse(&args);
    if (command == VIQMSG_CHECK)
        return viqmsg_check(&args);
    run->writes_stdout = args.output == NULL || strcmp(args.output, VIQMSG_STANDARD_STREAM) == 0;
    return viqmsg_build(&args);
}

/* Whether an error of standard output takes the place of `status`: it does
 * of every status that says the command did its work, which includes the
 * message's own verdict, as that is what was written. */
static int output_counts(enum viqmsg_exit status)
{
    return status == VIQMSG_EXIT_OK || status == VIQMSG_EXIT_NONCONFORMING ||
           status == VIQMSG_EXIT_NOLINE;
}

int main(int argc, char **argv)
{
    const int stdout_closed = viqmsg_guard_standard_streams();
    char **arguments;
    int count;
    struct run run;
    enum viqmsg_exit status;
    int lost;

    if (viqmsg_get_arguments(argc, argv, &count, &arguments) != 0) {
        fputs("viqmsg: cannot read the command line: out of memory or not valid UTF-16\n", stderr);
        return VIQMSG_EXIT_USAGE;
    }
    status = run_command_line(count, arguments, &run);
    viqmsg_free_arguments(arguments);

    /* What sits in the buffer is lost unless the flush and close say
     * otherwise; where a closed standard output takes writes unseen, all
     * that a command meant to write there is. */
    lost = fflush(stdout) != 0 || ferror(stdout);
    lost = fclose(stdout) != 0 || lost;
    if (output_counts(status) &&
        (lost || (stdout_closed && run.writes_stdout && status == VIQMSG_EXIT_OK))) {
        viqmsg_complain(run.command, "cannot write standard output: %s",
                        stdout_closed ? strerror(EBADF) : strerror(errno));
        status = VIQMSG_EXIT_OUTPUT;
    }
    return status;
}
