/* SPDX-License-Identifier: MIT */
/* viqmsg's command line: --help and --version, and the options of each
 * command taken apart. */
#include "viqmsg_options.h"

#include <stdio.h>
#include <string.h>

#include "viqmsg_help.h"
#include "viqmsg_report.h"

#define STRINGIFY_(x) #x
#define STRINGIFY(x) STRINGIFY_(x)

void viqmsg_print_help(void)
{
    const char *const *line;
    fputs(viqmsg_usage_text, stdout);
    for (line = viqmsg_help_lines; *line != NULL; ++line)
        fputs(*line, stdout);
}

void viqmsg_print_version(void)
{
    puts("viqmsg " STRINGIFY(VIQMSG_VERSION));
}

enum option_id {
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_PAYLOAD,
    OPTION_OUTPUT,
    OPTION_FIRST_HEX,
    OPTION_SECOND_HEX,
    OPTION_PAYLOAD_HEX,
    OPTION_JSON,
    OPTION_RAW,
    OPTION_STRICT
};

#define FOR_BUILD (1u << VIQMSG_BUILD)
#define FOR_PARSE (1u << VIQMSG_PARSE)
#define FOR_CHECK (1u << VIQMSG_CHECK)

struct option_spec {
    const char *long_name;
    char short_name;     /* 0: none */
    const char *missing; /* NULL: the option takes no value; else what to say without one */
    unsigned commands;   /* FOR_BUILD, FOR_PARSE, FOR_CHECK */
    enum option_id id;
};

static const struct option_spec options[] = {
    {"--help", 'h', NULL, FOR_BUILD | FOR_PARSE | FOR_CHECK, OPTION_HELP},
    {"--version", 0, NULL, FOR_BUILD | FOR_PARSE | FOR_CHECK, OPTION_VERSION},
    {"--payload", 'p', "missing the FILE after", FOR_BUILD, OPTION_PAYLOAD},
    {"--payload", 0, "missing the FILE after", FOR_PARSE, OPTION_PAYLOAD},
    {"--output", 'o', "missing the FILE after", FOR_BUILD, OPTION_OUTPUT},
    {"--first-hex", 0, "missing the HEX after", FOR_BUILD, OPTION_FIRST_HEX},
    {"--second-hex", 0, "missing the HEX after", FOR_BUILD, OPTION_SECOND_HEX},
    {"--payload-hex", 0, "missing the HEX after", FOR_BUILD, OPTION_PAYLOAD_HEX},
    {"--json", 0, NULL, FOR_PARSE | FOR_CHECK, OPTION_JSON},
    {"--raw", 0, NULL, FOR_PARSE, OPTION_RAW},
    {"--strict", 0, NULL, FOR_BUILD, OPTION_STRICT},
};

static const char *const command_names[] = {"build", "parse", "check"};

/* Finds the option of `command` that `arg` names, long ("--name",
 * "--name=VALUE") or short ("-x", "-xVALUE"), and stores where an attached
 * value starts. */
static const struct option_spec *find_option(const char *arg, enum viqmsg_command command,
                                             const char **attached)
{
    size_t i;
    *attached = NULL;
    for (i = 0; i < sizeof options / sizeof options[0]; ++i) {
        const struct option_spec *option = &options[i];
        const size_t length = strlen(option->long_name);
        if ((option->commands & (1u << command)) == 0)
            continue;
        if (strncmp(arg, option->long_name, length) == 0 &&
            (arg[length] == '\0' || arg[length] == '=')) {
            if (arg[length] == '=')
                *attached = arg + length + 1;
            return option;
        }
        if (option->short_name != 0 && arg[0] == '-' && arg[1] == option->short_name &&
            (arg[2] == '\0' || option->missing != NULL)) {
            if (arg[2] != '\0')
                *attached = arg + 2;
            return option;
        }
    }
    return NULL;
}

/* Stores an option's value, once. */
static int set_once(const char *command, const char **slot, const char *value, const char *arg)
{
    if (*slot != NULL) {
        viqmsg_usage_error(command, "given twice:", arg);
        return -1;
    }
    *slot = value;
    return 0;
}

enum viqmsg_arguments_outcome viqmsg_read_arguments(enum viqmsg_command command, int argc,
                                                    char **argv, struct viqmsg_arguments *args)
{
    const char *name = command_names[command];
    const int operand_limit = command == VIQMSG_BUILD ? 2 : 1;
    enum viqmsg_arguments_outcome outcome = VIQMSG_ARGUMENTS_OK;
    int options_done = 0;
    int i;
    memset(args, 0, sizeof *args);
    for (i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        const struct option_spec *option;
        const char *value;
        int stored = 0;
        /* "-" alone names standard input or output, not an option. */
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            if (args->operand_count == operand_limit) {
                viqmsg_usage_error(name, "too many arguments at", arg);
                return VIQMSG_ARGUMENTS_BAD;
            }
            args->operands[args->operand_count++] = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_done = 1;
            continue;
        }
        option = find_option(arg, command, &value);
        if (option == NULL) {
            viqmsg_usage_error(name, "unknown option", arg);
            return VIQMSG_ARGUMENTS_BAD;
        }
        if (option->missing == NULL && value != NULL) {
            viqmsg_usage_error(name, "takes no value:", arg);
            return VIQMSG_ARGUMENTS_BAD;
        }
        if (option->missing != NULL && value == NULL) {
            if (i + 1 >= argc) {
                viqmsg_usage_error(name, option->missing, arg);
                return VIQMSG_ARGUMENTS_BAD;
            }
            value = argv[++i];
        }
        switch (option->id) {
        case OPTION_HELP:
        case OPTION_VERSION:
            /* Asked for, it is printed only when the rest of the command
             * line is one that the command takes. */
            if (outcome == VIQMSG_ARGUMENTS_OK)
                outcome =
                    option->id == OPTION_HELP ? VIQMSG_ARGUMENTS_HELP : VIQMSG_ARGUMENTS_VERSION;
            break;
        case OPTION_PAYLOAD:
            stored = set_once(name, &args->payload, value, arg);
            break;
        case OPTION_OUTPUT:
            stored = set_once(name, &args->output, value, arg);
            break;
        case OPTION_FIRST_HEX:
            stored = set_once(name, &args->hex[0], value, arg);
            break;
        case OPTION_SECOND_HEX:
            stored = set_once(name, &args->hex[1], value, arg);
            break;
        case OPTION_PAYLOAD_HEX:
            stored = set_once(name, &args->payload_hex, value, arg);
            break;
        case OPTION_STRICT:
            args->strict = 1;
            break;
        case OPTION_JSON:
            args->json = 1;
            break;
        case OPTION_RAW:
            args->raw = 1;
            break;
        }
        if (stored != 0)
            return VIQMSG_ARGUMENTS_BAD;
    }
    return outcome;
}
