/* SPDX-License-Identifier: MIT */
/* viqmsg's command line: the usage and help texts, and the options of each
 * command taken apart. */
#include "viqmsg.h"

#include <string.h>

#define STRINGIFY_(x) #x
#define STRINGIFY(x) STRINGIFY_(x)

static const char usage_text[] =
    "usage: viqmsg build FIRST SECOND [-p FILE|-|--payload-hex HEX] [-o FILE|-] [--strict]\n"
    "       viqmsg build [--first-hex HEX] [--second-hex HEX] [FIRST|SECOND] [...]\n"
    "       viqmsg parse [FILE|-] [--json] [--payload FILE|-] [--raw]\n"
    "       viqmsg check [FILE|-] [--json]\n"
    "       viqmsg --help | --version\n";

/* In parts: C compilers need take no longer literal than 4095 bytes. */
static const char *const help_text[] = {
    "\n"
    "Makes and inspects VIQ authentication messages: the header line\n"
    "\"VIQ FIRST SECOND\" and a line feed, followed by payload bytes.\n"
    "\n"
    "How a header is read (parse, and every reader built on the library):\n"
    "the header ends at the first line feed, or earlier at a NUL (\"VIQ a b\\0c\"\n"
    "reads as a/b); its four leading bytes are not compared (\"XYZ a b\" reads\n"
    "as a/b); white space (tab, line feed, vertical tab, form feed, carriage\n"
    "return, space) is trimmed from both ends of the header and of the first\n"
    "field (\"VIQ a b\\r\" reads as a/b); the last space splits the fields\n"
    "(\"VIQ a b c\" reads as \"a b\"/c), and a header without one has no\n"
    "second field.\n"
    "\n",
    "build   Writes the message with the fields FIRST and SECOND, as given,\n"
    "        then reads it back through the library: when what comes back\n"
    "        differs (a space in SECOND, an empty SECOND, white space at an end\n"
    "        of a field, a line feed in either), it warns and writes it all\n"
    "        the same.\n"
    "  -p, --payload FILE   the payload: all bytes of FILE, or of standard input\n"
    "                       for '-'; without it the message has no payload\n"
    "  --payload-hex HEX    the payload as hex digits, two a byte, instead\n"
    "  -o, --output FILE    write the message to FILE instead of standard output;\n"
    "                       '-' writes to standard output even when it is a\n"
    "                       terminal, which is refused otherwise\n"
    "  --first-hex HEX      the first field's bytes as hex digits, two a byte\n"
    "  --second-hex HEX     the second field's, likewise; the fields that are\n"
    "                       not given in hex are taken from FIRST and SECOND\n"
    "                       in order. A field cannot hold the byte 00.\n"
    "  --strict             a message that would not read back as given is\n"
    "                       not written: status 7\n"
    "        The payload is copied in pieces. A message longer than 4294967295\n"
    "        bytes is refused; one longer than 2147483647 bytes is written\n"
    "        whole, with a warning: many readers, parse included, cannot take it.\n"
    "\n",
    "parse   Reads one message, all bytes of FILE or of standard input (also\n"
    "        for '-' or no FILE), and prints its first field, its second field,\n"
    "        the header's length and raw bytes and the payload length, then a\n"
    "        hex dump of the payload. Fields and header are C string literals:\n"
    "        UTF-8 text as it is, controls and bytes that are not UTF-8 as\n"
    "        escapes.\n"
    "  --payload FILE       write the raw payload to FILE ('-': standard output,\n"
    "                       then nothing else is printed) instead of the dump\n"
    "  --raw                with --payload - at a terminal: write the payload\n"
    "                       even when it holds bytes that a terminal acts on\n"
    "  --json               print one JSON object instead:\n"
    "                       {\"first\": \"...\", \"second\": \"...\" or null,\n"
    "                        \"first_hex\": \"HEX\", \"second_hex\": \"HEX\" or null,\n"
    "                        \"header_length\": N, \"header_hex\": \"HEX\",\n"
    "                        \"payload_length\": N, \"payload\": \"BASE64\"}\n"
    "                       fields are UTF-8 text, controls as \\u00XX, and each\n"
    "                       byte that is not UTF-8 as \\uDCXX; the _hex members\n"
    "                       give the exact bytes, header_length counts the line\n"
    "                       feed, header_hex is the header as received; with\n"
    "                       --payload FILE the \"payload\" member is left out\n"
    "        A message may be at most 2147483647 bytes long, the most the\n"
    "        parser takes; a longer one is refused, never cut short.\n"
    "\n",
    "check   Reads one message as parse does and prints, one a line with its\n"
    "        byte offset, each way in which it departs from a message that\n"
    "        build writes and that reads back as written, or \"conforms\":\n"
    "          keyword             the first three bytes are not VIQ\n"
    "          keyword-space       no space after them\n"
    "          nul                 a NUL in the header, which ends it there\n"
    "          carriage-return     a carriage return before the line feed\n"
    "          header-too-long     longer than 2047 bytes with its line feed\n"
    "          leading-space       white space at the header's start\n"
    "          trailing-space      white space at the header's end\n"
    "          first-field-space   white space at an end of the first field\n"
    "          empty-second-field  the header ends with the space before it\n"
    "          no-second-field     no space that splits off a second field\n"
    "          no-line-feed        no line feed at all (status 9)\n"
    "  --json               print the findings as a JSON array of objects\n"
    "                       {\"offset\": N, \"code\": \"...\", \"text\": \"...\"}\n"
    "\n",
    "Terminals: build does not write a message to a terminal without -o -,\n"
    "and parse --payload - does not write a payload to one when it holds a\n"
    "control other than tab, line feed and carriage return, DEL, a C1 control\n"
    "or bytes that are not UTF-8, unless --raw is given.\n"
    "\n"
    "Outputs: an output that is the same file as an input (a hard link,\n"
    "/dev/stdin included) is refused with status 4 before anything is\n"
    "written. An output file is written under a temporary name beside it and\n"
    "renamed into place when complete.\n"
    "\n"
    "On Windows the arguments and file names are read as Unicode, and fields\n"
    "are passed on, and printed, as UTF-8, as on other systems; messages to a\n"
    "console are written as Unicode.\n"
    "\n"
    "Options may come anywhere; a value may follow in the next argument or be\n"
    "attached (-pFILE, --payload=FILE). Use -- before a field that starts\n"
    "with '-'.\n"
    "\n",
    "Exit status:\n"
    "  0  success; for check, the message conforms\n"
    "  1  the library returned a result code that viqmsg does not know\n"
    "  2  usage error: wrong arguments, or output refused at a terminal\n"
    "  3  input error: an input cannot be opened or read, or is a directory\n"
    "  4  output error: an output cannot be written completely, or is the\n"
    "     same file as an input\n"
    "  5  NET_ERR_NOMEM: out of memory, in the library or in viqmsg\n"
    "  6  NET_ERR_TOOLONG: the header would be longer than 2047 bytes, or the\n"
    "     message longer than the parser (2147483647 bytes) or a package\n"
    "     (4294967295 bytes) takes\n"
    "  7  the message does not conform (check), or would not read back as\n"
    "     given (build --strict)\n"
    "  9  NET_ERR_NOLINE: the input holds no line feed, so no header\n"};

enum viqmsg_exit viqmsg_usage_error(const char *command, const char *problem, const char *argument)
{
    if (argument != NULL)
        viqmsg_complain(command, "%s '%s'", problem, argument);
    else
        viqmsg_complain(command, "%s", problem);
    viqmsg_write_error_text(usage_text, sizeof usage_text - 1);
    fputs("Try 'viqmsg --help' for more.\n", stderr);
    return VIQMSG_EXIT_USAGE;
}

void viqmsg_print_help(void)
{
    size_t i;
    fputs(usage_text, stdout);
    for (i = 0; i < sizeof help_text / sizeof help_text[0]; ++i)
        fputs(help_text[i], stdout);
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
            return VIQMSG_ARGUMENTS_HELP;
        case OPTION_VERSION:
            return VIQMSG_ARGUMENTS_VERSION;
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
    return VIQMSG_ARGUMENTS_OK;
}
