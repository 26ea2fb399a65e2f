/* SPDX-License-Identifier: MIT */
/* viqmsg's command line, taken apart for one command, and the texts that
 * --help and --version print. */
#ifndef VIQMSG_OPTIONS_H
#define VIQMSG_OPTIONS_H

enum viqmsg_command { VIQMSG_BUILD, VIQMSG_PARSE, VIQMSG_CHECK };

/* The command line of one command, taken apart. */
struct viqmsg_arguments {
    const char *operands[2];
    int operand_count;
    const char *payload;     /* -p / --payload */
    const char *output;      /* -o / --output */
    const char *payload_hex; /* --payload-hex */
    const char *hex[2];      /* --first-hex, --second-hex */
    int json;                /* --json */
    int raw;                 /* --raw */
    int strict;              /* --strict */
};

enum viqmsg_arguments_outcome {
    VIQMSG_ARGUMENTS_OK,
    VIQMSG_ARGUMENTS_HELP,
    VIQMSG_ARGUMENTS_VERSION,
    VIQMSG_ARGUMENTS_BAD /* reported */
};

/* Takes apart argv[2] onwards for `command`, whose name is argv[1]. */
enum viqmsg_arguments_outcome viqmsg_read_arguments(enum viqmsg_command command, int argc,
                                                    char **argv, struct viqmsg_arguments *args);
void viqmsg_print_help(void);
void viqmsg_print_version(void);

#endif /* VIQMSG_OPTIONS_H */
