/* SPDX-License-Identifier: MIT */
/*
 * viqmsg: makes and inspects VIQ authentication messages by hand.
 *
 *   viqmsg build [FIRST] [SECOND] [--first-hex HEX] [--second-hex HEX]
 *                [-p FILE|-] [-o FILE|-]
 *   viqmsg parse [FILE|-] [--json] [--payload FILE|-] [--raw]
 *
 * It reaches the codec and its companion through their public headers only,
 * and everything they hand out goes back through the companion.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <viq/viqc.h>
#include <viq/viqlib.h>
#include "viqmsg_format.h"
#include "viqmsg_io.h"

#define STRINGIFY_(x) #x
#define STRINGIFY(x) STRINGIFY_(x)

/* Exit statuses, documented in the help text, the README and the manual
 * page. Each result code of the library has its own, equal to the code's
 * low byte. */
enum exit_status {
    EXIT_OK = 0,
    EXIT_UNKNOWN_RESULT = 1, /* a result code this viqmsg does not know */
    EXIT_USAGE = 2,
    EXIT_INPUT = 3,
    EXIT_OUTPUT = 4,
    EXIT_NOMEM = 5,
    EXIT_TOOLONG = 6,
    EXIT_NOLINE = 9
};

/* Payload bytes travel in pieces of this size: a multiple of 16 and of 3, so
 * that the hex dump's lines and base64's groups never straddle two. */
#define PIECE_SIZE (3u * 262144u)

static const char usage_text[] =
    "usage: viqmsg build FIRST SECOND [-p FILE|-] [-o FILE|-]\n"
    "       viqmsg build [--first-hex HEX] [--second-hex HEX] [FIRST|SECOND] [...]\n"
    "       viqmsg parse [FILE|-] [--json] [--payload FILE|-] [--raw]\n"
    "       viqmsg --help | --version\n";

static const char help_text[] =
    "\n"
    "Makes and inspects VIQ authentication messages: the header line\n"
    "\"VIQ FIRST SECOND\" and a line feed, followed by payload bytes.\n"
    "\n"
    "build   Writes the message with the fields FIRST and SECOND, as given:\n"
    "        a space in SECOND or a line feed in either makes it read back\n"
    "        differently.\n"
    "  -p, --payload FILE   the payload: all bytes of FILE, or of standard input\n"
    "                       for '-'; without it the message has no payload\n"
    "  -o, --output FILE    write the message to FILE instead of standard output;\n"
    "                       '-' writes to standard output even when it is a\n"
    "                       terminal, which is refused otherwise\n"
    "  --first-hex HEX      the first field's bytes as hex digits, two a byte\n"
    "  --second-hex HEX     the second field's, likewise; the fields that are\n"
    "                       not given in hex are taken from FIRST and SECOND\n"
    "                       in order. A field cannot hold the byte 00.\n"
    "        A message longer than 2147483647 bytes is written whole, with a\n"
    "        warning: many readers, parse included, cannot take it.\n"
    "\n"
    "parse   Reads one message, all bytes of FILE or of standard input (also\n"
    "        for '-' or no FILE), and prints its first field, its second field\n"
    "        and its payload length, then a hex dump of the payload. Fields\n"
    "        are C string literals: UTF-8 text as it is, controls and bytes\n"
    "        that are not UTF-8 as escapes.\n"
    "  --payload FILE       write the raw payload to FILE ('-': standard output,\n"
    "                       then nothing else is printed) instead of the dump\n"
    "  --raw                with --payload - at a terminal: write the payload\n"
    "                       even when it holds bytes that a terminal acts on\n"
    "  --json               print one JSON object instead:\n"
    "                       {\"first\": \"...\", \"second\": \"...\" or null,\n"
    "                        \"payload_length\": N, \"payload\": \"BASE64\"}\n"
    "                       fields are UTF-8 text, controls as \\u00XX, and each\n"
    "                       byte that is not UTF-8 as \\uDCXX; with --payload\n"
    "                       FILE the \"payload\" member is left out\n"
    "        A message may be at most 2147483647 bytes long, the most the\n"
    "        parser takes; a longer one is refused, never cut short.\n"
    "\n"
    "Terminals: build does not write a message to a terminal without -o -,\n"
    "and parse --payload - does not write a payload to one when it holds a\n"
    "control other than tab, line feed and carriage return, DEL, a C1 control\n"
    "or bytes that are not UTF-8, unless --raw is given.\n"
    "\n"
    "On Windows the arguments and file names are read as Unicode, and fields\n"
    "are passed on, and printed, as UTF-8, as on other systems.\n"
    "\n"
    "Options may come anywhere; a value may follow in the next argument or be\n"
    "attached (-pFILE, --payload=FILE). Use -- before a field that starts\n"
    "with '-'.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  the library returned a result code that viqmsg does not know\n"
    "  2  usage error: wrong arguments, or output refused at a terminal\n"
    "  3  input error: an input cannot be opened or read, or is a directory\n"
    "  4  output error: an output cannot be written completely\n"
    "  5  NET_ERR_NOMEM: out of memory, in the library or in viqmsg\n"
    "  6  NET_ERR_TOOLONG: the header would be longer than 2047 bytes, or the\n"
    "     message longer than the parser (2147483647 bytes) or a payload\n"
    "     longer than a package (4294967295 bytes) takes\n"
    "  9  NET_ERR_NOLINE: the input holds no line feed, so no header\n";

struct result_code {
    uint32_t code;
    const char *name;
    enum exit_status status;
};

static const struct result_code result_codes[] = {
    {NET_ERR_NOMEM, "NET_ERR_NOMEM", EXIT_NOMEM},
    {NET_ERR_TOOLONG, "NET_ERR_TOOLONG", EXIT_TOOLONG},
    {NET_ERR_NOLINE, "NET_ERR_NOLINE", EXIT_NOLINE},
};

/* Reports a failed library call, naming its result code, and returns the exit
 * status for it. `what` says what the call was given. */
static enum exit_status report_result(const char *command, uint32_t code, const char *what)
{
    const char *name = "unknown result code";
    enum exit_status status = EXIT_UNKNOWN_RESULT;
    size_t i;
    for (i = 0; i < sizeof result_codes / sizeof result_codes[0]; ++i) {
        if (result_codes[i].code == code) {
            name = result_codes[i].name;
            status = result_codes[i].status;
        }
    }
    fprintf(stderr, "viqmsg: %s: %s (0x%08lx): %s\n", command, name, (unsigned long)code, what);
    return status;
}

/* "viqmsg: COMMAND: " or, before a command is known, "viqmsg: ". */
static void begin_message(const char *command)
{
    if (command != NULL)
        fprintf(stderr, "viqmsg: %s: ", command);
    else
        fputs("viqmsg: ", stderr);
}

static enum exit_status usage_error(const char *command, const char *problem, const char *argument)
{
    begin_message(command);
    if (argument != NULL)
        fprintf(stderr, "%s '%s'\n", problem, argument);
    else
        fprintf(stderr, "%s\n", problem);
    fprintf(stderr, "%sTry 'viqmsg --help' for more.\n", usage_text);
    return EXIT_USAGE;
}

/* The name of an input or output in messages: "standard input" or, for a
 * file, its role and path, as in "payload 'data.bin'". */
static void describe_stream(char *out, size_t size, const char *path, const char *role,
                            const char *standard)
{
    if (strcmp(path, VIQMSG_STANDARD_STREAM) == 0)
        snprintf(out, size, "%s", standard);
    else
        snprintf(out, size, "%s '%s'", role, path);
}

/* Reports an input or output that did not open, and returns its status. */
static enum exit_status report_open(const char *command, enum viqmsg_open_status opened,
                                    const char *name, enum exit_status status)
{
    const int error = errno;
    if (opened == VIQMSG_OPEN_DIRECTORY)
        fprintf(stderr, "viqmsg: %s: cannot open %s: it is a directory\n", command, name);
    else if (opened == VIQMSG_OPEN_BAD_NAME)
        fprintf(stderr, "viqmsg: %s: cannot open %s: the name is not UTF-8\n", command, name);
    else
        fprintf(stderr, "viqmsg: %s: cannot open %s: %s\n", command, name, strerror(error));
    return status;
}

static enum exit_status report_too_long(const char *command, const char *name)
{
    fprintf(stderr,
            "viqmsg: %s: %s is longer than %lu bytes, the longest message the parser takes; "
            "refused\n",
            command, name, (unsigned long)VIQMSG_INPUT_MAX);
    return EXIT_TOOLONG;
}

static enum exit_status report_payload_too_long(const char *name)
{
    fprintf(stderr,
            "viqmsg: build: %s is longer than %lu bytes, the most a package holds; refused\n", name,
            (unsigned long)VIQMSG_PAYLOAD_MAX);
    return EXIT_TOOLONG;
}

/* Reads all bytes of the payload at `path` into one new block from malloc()
 * (a package holds its payload in one), or reports why not. */
static enum exit_status read_payload(const char *path, unsigned char **bytes_out,
                                     size_t *length_out)
{
    char name[512];
    FILE *in = NULL;
    enum viqmsg_open_status opened;
    long long known_size;
    unsigned char *bytes = NULL;
    size_t length = 0;
    unsigned long long capacity = 0;
    unsigned long long next_capacity = PIECE_SIZE;
    enum exit_status status = EXIT_OK;

    describe_stream(name, sizeof name, path, "payload", "standard input");
    opened = viqmsg_open_input(path, &in);
    if (opened != VIQMSG_OPENED)
        return report_open("build", opened, name, EXIT_INPUT);
    known_size = viqmsg_regular_file_size(in);
    /* One byte more than the file holds, so that one read reaches its end. */
    if (known_size >= 0)
        next_capacity = (unsigned long long)known_size + 1;
    /* A file that is too long is refused before any of it is read. */
    if (known_size > (long long)VIQMSG_PAYLOAD_MAX) {
        viqmsg_close_input(in);
        return report_payload_too_long(name);
    }

    for (;;) {
        size_t got;
        if (length == capacity) {
            unsigned char *grown;
            if (capacity > VIQMSG_PAYLOAD_MAX) {
                status = report_payload_too_long(name);
                break;
            }
            if (next_capacity > (unsigned long long)VIQMSG_PAYLOAD_MAX + 1)
                next_capacity = (unsigned long long)VIQMSG_PAYLOAD_MAX + 1;
            grown = next_capacity <= (size_t)-1
                        ? (unsigned char *)realloc(bytes, (size_t)next_capacity)
                        : NULL;
            if (grown == NULL) {
                fprintf(stderr, "viqmsg: build: %s does not fit in memory\n", name);
                status = EXIT_NOMEM;
                break;
            }
            bytes = grown;
            capacity = next_capacity;
            next_capacity = capacity * 2;
        }
        got = fread(bytes + length, 1, (size_t)(capacity - length), in);
        length += got;
        if (ferror(in)) {
            fprintf(stderr, "viqmsg: build: cannot read %s: %s\n", name, strerror(errno));
            status = EXIT_INPUT;
            break;
        }
        if (feof(in))
            break;
    }
    viqmsg_close_input(in);
    if (status != EXIT_OK) {
        free(bytes);
        return status;
    }
    *bytes_out = bytes;
    *length_out = length;
    return EXIT_OK;
}

/* Writes `length` bytes to the binary output at `path`, or reports why not. */
static enum exit_status write_output(const char *command, const char *path, const char *role,
                                     const void *bytes, size_t length)
{
    char name[512];
    struct viqmsg_output out;
    enum viqmsg_open_status opened;
    int failed;
    describe_stream(name, sizeof name, path, role, "standard output");
    opened = viqmsg_open_output(path, &out);
    if (opened != VIQMSG_OPENED)
        return report_open(command, opened, name, EXIT_OUTPUT);
    failed = length != 0 && fwrite(bytes, 1, length, out.stream) != length;
    if (viqmsg_finish_output(&out, path, failed) != 0) {
        fprintf(stderr, "viqmsg: %s: cannot write %s: %s\n", command, name, strerror(errno));
        return EXIT_OUTPUT;
    }
    return EXIT_OK;
}

/* The command line of one command, taken apart. */
struct arguments {
    const char *operands[2];
    int operand_count;
    const char *payload; /* -p / --payload */
    const char *output;  /* -o / --output */
    const char *hex[2];  /* --first-hex, --second-hex */
    int json;            /* --json */
    int raw;             /* --raw */
};

enum parse_outcome { ARGUMENTS_OK, ARGUMENTS_HELP, ARGUMENTS_VERSION, ARGUMENTS_BAD };

enum option_id {
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_PAYLOAD,
    OPTION_OUTPUT,
    OPTION_FIRST_HEX,
    OPTION_SECOND_HEX,
    OPTION_JSON,
    OPTION_RAW
};

struct option_spec {
    const char *long_name;
    char short_name;        /* 0: none */
    const char *value_name; /* NULL: the option takes no value */
    int for_build;
    int for_parse;
    enum option_id id;
};

static const struct option_spec options[] = {
    {"--help", 'h', NULL, 1, 1, OPTION_HELP},
    {"--version", 0, NULL, 1, 1, OPTION_VERSION},
    {"--payload", 'p', "FILE", 1, 0, OPTION_PAYLOAD},
    {"--payload", 0, "FILE", 0, 1, OPTION_PAYLOAD},
    {"--output", 'o', "FILE", 1, 0, OPTION_OUTPUT},
    {"--first-hex", 0, "HEX", 1, 0, OPTION_FIRST_HEX},
    {"--second-hex", 0, "HEX", 1, 0, OPTION_SECOND_HEX},
    {"--json", 0, NULL, 0, 1, OPTION_JSON},
    {"--raw", 0, NULL, 0, 1, OPTION_RAW},
};

/* Finds the option that `arg` names, long ("--name", "--name=VALUE") or
 * short ("-x", "-xVALUE"), and stores where an attached value starts. */
static const struct option_spec *find_option(const char *arg, int is_build, const char **attached)
{
    size_t i;
    *attached = NULL;
    for (i = 0; i < sizeof options / sizeof options[0]; ++i) {
        const struct option_spec *option = &options[i];
        const size_t length = strlen(option->long_name);
        if (!(is_build ? option->for_build : option->for_parse))
            continue;
        if (strncmp(arg, option->long_name, length) == 0 &&
            (arg[length] == '\0' || arg[length] == '=')) {
            if (arg[length] == '=')
                *attached = arg + length + 1;
            return option;
        }
        if (option->short_name != 0 && arg[0] == '-' && arg[1] == option->short_name &&
            (arg[2] == '\0' || option->value_name != NULL)) {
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
        usage_error(command, "given twice:", arg);
        return -1;
    }
    *slot = value;
    return 0;
}

static enum parse_outcome parse_arguments(const char *command, int argc, char **argv, int is_build,
                                          struct arguments *args)
{
    const int operand_limit = is_build ? 2 : 1;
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
                usage_error(command, "too many arguments at", arg);
                return ARGUMENTS_BAD;
            }
            args->operands[args->operand_count++] = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_done = 1;
            continue;
        }
        option = find_option(arg, is_build, &value);
        if (option == NULL) {
            usage_error(command, "unknown option", arg);
            return ARGUMENTS_BAD;
        }
        if (option->value_name == NULL && value != NULL) {
            usage_error(command, "takes no value:", arg);
            return ARGUMENTS_BAD;
        }
        if (option->value_name != NULL && value == NULL) {
            if (i + 1 >= argc) {
                char problem[40];
                snprintf(problem, sizeof problem, "missing the %s after", option->value_name);
                usage_error(command, problem, arg);
                return ARGUMENTS_BAD;
            }
            value = argv[++i];
        }
        switch (option->id) {
        case OPTION_HELP:
            return ARGUMENTS_HELP;
        case OPTION_VERSION:
            return ARGUMENTS_VERSION;
        case OPTION_PAYLOAD:
            stored = set_once(command, &args->payload, value, arg);
            break;
        case OPTION_OUTPUT:
            stored = set_once(command, &args->output, value, arg);
            break;
        case OPTION_FIRST_HEX:
            stored = set_once(command, &args->hex[0], value, arg);
            break;
        case OPTION_SECOND_HEX:
            stored = set_once(command, &args->hex[1], value, arg);
            break;
        case OPTION_JSON:
            args->json = 1;
            break;
        case OPTION_RAW:
            args->raw = 1;
            break;
        }
        if (stored != 0)
            return ARGUMENTS_BAD;
    }
    return ARGUMENTS_OK;
}

static int hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

/* The text whose bytes `hex` spells, in a new block from malloc(), or NULL
 * after a usage error was reported (or out of memory: *nomem is set). */
static char *decode_hex_field(const char *option, const char *hex, int *nomem)
{
    const size_t digits = strlen(hex);
    char *text;
    size_t i;
    if (digits % 2 != 0) {
        usage_error("build", "an odd number of hex digits after", option);
        return NULL;
    }
    text = (char *)malloc(digits / 2 + 1);
    if (text == NULL) {
        *nomem = 1;
        return NULL;
    }
    for (i = 0; i < digits / 2; ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            usage_error("build", "not hex digits after", option);
            free(text);
            return NULL;
        }
        if (high == 0 && low == 0) {
            usage_error("build", "a field cannot hold the byte 00, given after", option);
            free(text);
            return NULL;
        }
        text[i] = (char)(high * 16 + low);
    }
    text[digits / 2] = '\0';
    return text;
}

static enum exit_status build_message(const struct arguments *args, const char *first,
                                      const char *second)
{
    const char *output = args->output != NULL ? args->output : VIQMSG_STANDARD_STREAM;
    unsigned char *payload = NULL;
    size_t payload_length = 0;
    viqc_package package = {0, 0, 0};
    unsigned char *message = NULL;
    uint32_t length = 0;
    uint32_t code;
    enum exit_status status;

    /* Checked before the payload is read, which may be standard input. */
    if (args->output == NULL && viqmsg_is_terminal(stdout))
        return usage_error("build",
                           "refusing to write a binary message to a terminal; redirect standard "
                           "output, or give -o FILE, or -o - to write it there all the same",
                           NULL);
    if (args->payload != NULL) {
        status = read_payload(args->payload, &payload, &payload_length);
        if (status != EXIT_OK)
            return status;
        /* Lent to the builder, which only reads it. */
        package.contents = payload;
        package.size = (uint32_t)payload_length;
    }

    code = net_create_authmsg(first, second, args->payload != NULL ? &package : NULL, &message,
                              &length);
    free(payload);
    if (code != 0) {
        char what[200];
        if (code == NET_ERR_TOOLONG && strlen(first) + strlen(second) + NET_AUTHMSG_HEADER_OVERHEAD > NET_AUTHMSG_HEADER_MAX)
            snprintf(what, sizeof what,
                     "the header for fields of %lu and %lu bytes would be longer than %lu bytes",
                     (unsigned long)strlen(first), (unsigned long)strlen(second),
                     (unsigned long)NET_AUTHMSG_HEADER_MAX);
        else
            snprintf(what, sizeof what,
                     "cannot build a message from fields of %lu and %lu bytes and a payload of "
                     "%lu bytes",
                     (unsigned long)strlen(first), (unsigned long)strlen(second),
                     (unsigned long)payload_length);
        viqc_rtfree(message);
        return report_result("build", code, what);
    }
    if (length > VIQMSG_INPUT_MAX)
        fprintf(stderr,
                "viqmsg: build: warning: the message is %lu bytes long, longer than the %lu "
                "bytes that many readers, parse included, take\n",
                (unsigned long)length, (unsigned long)VIQMSG_INPUT_MAX);
    status = write_output("build", output, "output", message, length);
    viqc_rtfree(message);
    return status;
}

static enum exit_status build_command(const struct arguments *args)
{
    const char *fields[2] = {NULL, NULL};
    char *decoded[2] = {NULL, NULL};
    enum exit_status status = EXIT_OK;
    int next_operand = 0;
    int hex_count = (args->hex[0] != NULL) + (args->hex[1] != NULL);
    int i;

    if (args->operand_count + hex_count != 2)
        return usage_error("build", "needs the two fields FIRST and SECOND", NULL);
    for (i = 0; i < 2 && status == EXIT_OK; ++i) {
        if (args->hex[i] != NULL) {
            int nomem = 0;
            decoded[i] =
                decode_hex_field(i == 0 ? "--first-hex" : "--second-hex", args->hex[i], &nomem);
            if (decoded[i] == NULL) {
                if (nomem)
                    fputs("viqmsg: build: out of memory\n", stderr);
                status = nomem ? EXIT_NOMEM : EXIT_USAGE;
            }
            fields[i] = decoded[i];
        } else {
            fields[i] = args->operands[next_operand++];
        }
    }
    if (status == EXIT_OK)
        status = build_message(args, fields[0], fields[1]);
    free(decoded[0]);
    free(decoded[1]);
    return status;
}

/* The header of parse's input: its bytes up to and including the first line
 * feed, and the bytes read with them that already belong to the payload. */
struct header {
    unsigned char *bytes;
    size_t filled; /* bytes read into `bytes` */
    size_t length; /* bytes of the header: through the line feed, or all when there is none */
    int ended;     /* the input's end was reached */
};

/* Reads up to the first line feed, a piece at a time, into one block: the
 * library takes the header in one. */
static enum exit_status read_header(FILE *in, const char *name, struct header *header)
{
    size_t capacity = PIECE_SIZE;
    memset(header, 0, sizeof *header);
    header->bytes = (unsigned char *)malloc(capacity);
    if (header->bytes == NULL) {
        fputs("viqmsg: parse: out of memory\n", stderr);
        return EXIT_NOMEM;
    }
    for (;;) {
        size_t wanted;
        size_t got;
        const unsigned char *line_feed;
        if (header->filled == capacity) {
            /* One byte past the longest message shows that it is longer. */
            const size_t next =
                capacity <= (VIQMSG_INPUT_MAX + 1u) / 2 ? capacity * 2 : VIQMSG_INPUT_MAX + 1u;
            unsigned char *grown = (unsigned char *)realloc(header->bytes, next);
            if (grown == NULL) {
                fprintf(stderr, "viqmsg: parse: the header of %s does not fit in memory\n", name);
                return EXIT_NOMEM;
            }
            header->bytes = grown;
            capacity = next;
        }
        wanted = capacity - header->filled < PIECE_SIZE ? capacity - header->filled : PIECE_SIZE;
        got = fread(header->bytes + header->filled, 1, wanted, in);
        line_feed = (const unsigned char *)memchr(header->bytes + header->filled, '\n', got);
        header->filled += got;
        header->ended = got < wanted;
        if (ferror(in)) {
            fprintf(stderr, "viqmsg: parse: cannot read %s: %s\n", name, strerror(errno));
            return EXIT_INPUT;
        }
        if (header->filled > VIQMSG_INPUT_MAX)
            return report_too_long("parse", name);
        if (line_feed != NULL) {
            header->length = (size_t)(line_feed - header->bytes) + 1;
            return EXIT_OK;
        }
        if (header->ended) {
            header->length = header->filled;
            return EXIT_OK;
        }
    }
}

/* The payload: the bytes read with the header behind its line feed, then
 * the rest of the input. */
struct payload_source {
    FILE *in;
    const char *name;
    const unsigned char *pending;
    size_t pending_length;
    unsigned long long message_length; /* read so far, header included */
    int ended;
};

/* Fills `buffer` with the next PIECE_SIZE payload bytes, fewer only at the
 * end of the input, or reports why not. */
static enum exit_status next_piece(struct payload_source *source, unsigned char *buffer,
                                   size_t *length_out)
{
    size_t length = source->pending_length;
    memcpy(buffer, source->pending, length);
    source->pending_length = 0;
    if (!source->ended) {
        const size_t got = fread(buffer + length, 1, PIECE_SIZE - length, source->in);
        source->message_length += got;
        length += got;
        if (length < PIECE_SIZE) {
            if (ferror(source->in)) {
                fprintf(stderr, "viqmsg: parse: cannot read %s: %s\n", source->name,
                        strerror(errno));
                return EXIT_INPUT;
            }
            source->ended = 1;
        }
        /* A pipe has no size to check beforehand: this is where it crosses. */
        if (source->message_length > VIQMSG_INPUT_MAX)
            return report_too_long("parse", source->name);
    }
    *length_out = length;
    return EXIT_OK;
}

/* Writes the payload to `path` as it is read, a piece at a time; an output
 * file cut short is removed. */
static enum exit_status stream_payload(struct payload_source *source, const char *path,
                                       unsigned long *length_out)
{
    char name[512];
    struct viqmsg_output out;
    enum viqmsg_open_status opened;
    enum exit_status status = EXIT_OK;
    unsigned char *buffer = (unsigned char *)malloc(PIECE_SIZE);
    unsigned long total = 0;
    int write_failed = 0;

    describe_stream(name, sizeof name, path, "payload", "standard output");
    if (buffer == NULL) {
        fputs("viqmsg: parse: out of memory\n", stderr);
        return EXIT_NOMEM;
    }
    opened = viqmsg_open_output(path, &out);
    if (opened != VIQMSG_OPENED) {
        free(buffer);
        return report_open("parse", opened, name, EXIT_OUTPUT);
    }
    for (;;) {
        size_t length = 0;
        status = next_piece(source, buffer, &length);
        if (status != EXIT_OK)
            break;
        if (length != 0 && fwrite(buffer, 1, length, out.stream) != length) {
            write_failed = 1;
            break;
        }
        total += (unsigned long)length;
        if (length < PIECE_SIZE)
            break;
    }
    free(buffer);
    if (viqmsg_finish_output(&out, path, status != EXIT_OK || write_failed) != 0 &&
        status == EXIT_OK) {
        fprintf(stderr, "viqmsg: parse: cannot write %s: %s\n", name, strerror(errno));
        status = EXIT_OUTPUT;
    }
    *length_out = total;
    return status;
}

/* A payload held whole, for what has to see all of it before it prints:
 * its length heads the dump, and a terminal gets it only when it is text. */
struct piece {
    struct piece *next;
    size_t length;
    unsigned char bytes[PIECE_SIZE];
};

static void free_pieces(struct piece *first)
{
    while (first != NULL) {
        struct piece *next = first->next;
        free(first);
        first = next;
    }
}

static enum exit_status collect_payload(struct payload_source *source, struct piece **first_out,
                                        unsigned long *length_out)
{
    struct piece **link = first_out;
    unsigned long total = 0;
    *first_out = NULL;
    for (;;) {
        struct piece *piece = (struct piece *)malloc(sizeof *piece);
        enum exit_status status;
        if (piece == NULL) {
            fprintf(stderr, "viqmsg: parse: the payload of %s does not fit in memory\n",
                    source->name);
            return EXIT_NOMEM;
        }
        piece->next = NULL;
        status = next_piece(source, piece->bytes, &piece->length);
        *link = piece;
        link = &piece->next;
        if (status != EXIT_OK)
            return status;
        total += (unsigned long)piece->length;
        if (piece->length < PIECE_SIZE)
            break;
    }
    *length_out = total;
    return EXIT_OK;
}

static void print_dump(const char *first, const char *second, unsigned long payload_length,
                       const struct piece *payload)
{
    unsigned long offset = 0;
    fputs("first field:  ", stdout);
    viqmsg_write_quoted(stdout, first);
    fputs("\nsecond field: ", stdout);
    if (second != NULL)
        viqmsg_write_quoted(stdout, second);
    else
        fputs("(none)", stdout);
    printf("\npayload:      %lu bytes\n", payload_length);
    for (; payload != NULL; payload = payload->next) {
        viqmsg_write_hex_dump(stdout, offset, payload->bytes, payload->length);
        offset += (unsigned long)payload->length;
    }
}

static void print_json(const char *first, const char *second, unsigned long payload_length,
                       const struct piece *payload, int with_payload)
{
    fputs("{\"first\": ", stdout);
    viqmsg_write_json_string(stdout, first);
    fputs(", \"second\": ", stdout);
    if (second != NULL)
        viqmsg_write_json_string(stdout, second);
    else
        fputs("null", stdout);
    printf(", \"payload_length\": %lu", payload_length);
    if (with_payload) {
        fputs(", \"payload\": \"", stdout);
        for (; payload != NULL; payload = payload->next)
            viqmsg_write_base64(stdout, payload->bytes, payload->length);
        putc('"', stdout);
    }
    fputs("}\n", stdout);
}

/* Writes a payload held whole to standard output, a terminal, unless it
 * holds bytes that the terminal would act on rather than show. */
static enum exit_status payload_to_terminal(const struct piece *payload, int raw)
{
    struct viqmsg_text_check check;
    const struct piece *piece;
    struct viqmsg_output out;
    int failed = 0;
    memset(&check, 0, sizeof check);
    for (piece = payload; piece != NULL && !raw; piece = piece->next)
        viqmsg_text_check_add(&check, piece->bytes, piece->length);
    if (!raw && !viqmsg_text_check_passed(&check))
        return usage_error("parse",
                           "refusing to write a payload that holds control bytes or bytes that "
                           "are not UTF-8 to a terminal; redirect standard output, or give "
                           "--raw to write it there all the same",
                           NULL);
    viqmsg_open_output(VIQMSG_STANDARD_STREAM, &out);
    for (piece = payload; piece != NULL && !failed; piece = piece->next)
        failed = piece->length != 0 &&
                 fwrite(piece->bytes, 1, piece->length, out.stream) != piece->length;
    if (viqmsg_finish_output(&out, VIQMSG_STANDARD_STREAM, failed) != 0) {
        fprintf(stderr, "viqmsg: parse: cannot write standard output: %s\n", strerror(errno));
        return EXIT_OUTPUT;
    }
    return EXIT_OK;
}

static enum exit_status parse_command(const struct arguments *args)
{
    const char *input = args->operand_count == 1 ? args->operands[0] : VIQMSG_STANDARD_STREAM;
    const int payload_to_stdout =
        args->payload != NULL && strcmp(args->payload, VIQMSG_STANDARD_STREAM) == 0;
    char name[512];
    FILE *in = NULL;
    enum viqmsg_open_status opened;
    struct header header;
    struct payload_source source;
    struct piece *payload = NULL;
    unsigned long payload_length = 0;
    char *first = NULL;
    char *second = NULL;
    viqc_package package = {0, 0, 0};
    uint32_t code;
    enum exit_status status;

    if (args->json && payload_to_stdout)
        return usage_error("parse", "--json and --payload - would both write to standard output",
                           NULL);
    if (args->raw && !payload_to_stdout)
        return usage_error("parse", "--raw goes with --payload - alone", NULL);
    describe_stream(name, sizeof name, input, "input", "standard input");
    opened = viqmsg_open_input(input, &in);
    if (opened != VIQMSG_OPENED)
        return report_open("parse", opened, name, EXIT_INPUT);
    /* A file that is too long is refused before any of it is read. */
    if (viqmsg_regular_file_size(in) > (long long)VIQMSG_INPUT_MAX) {
        viqmsg_close_input(in);
        return report_too_long("parse", name);
    }

    status = read_header(in, name, &header);
    if (status == EXIT_OK) {
        /* The header alone: the library finds no payload behind its line
         * feed, and the payload goes from the input to its output in pieces
         * rather than through a copy of the whole. The header's length fits,
         * as read_header() stops past VIQMSG_INPUT_MAX. */
        code = net_parse_authmsg(header.bytes, (int32_t)header.length, &second, &package, &first);
        if (code != 0) {
            char what[600];
            if (code == NET_ERR_NOLINE)
                snprintf(what, sizeof what, "no line feed in the %lu bytes of %s, so no header",
                         (unsigned long)header.length, name);
            else
                snprintf(what, sizeof what, "cannot parse the header of %s", name);
            status = report_result("parse", code, what);
        }
    }
    if (status == EXIT_OK) {
        source.in = in;
        source.name = name;
        source.pending = header.bytes + header.length;
        source.pending_length = header.filled - header.length;
        source.message_length = header.filled;
        /* A terminal would be read again after its end of input. */
        source.ended = header.ended;
        if (args->payload != NULL && !(payload_to_stdout && viqmsg_is_terminal(stdout))) {
            status = stream_payload(&source, args->payload, &payload_length);
        } else {
            status = collect_payload(&source, &payload, &payload_length);
            if (status == EXIT_OK && payload_to_stdout)
                status = payload_to_terminal(payload, args->raw);
        }
    }
    if (status == EXIT_OK && !payload_to_stdout) {
        if (args->json)
            print_json(first, second, payload_length, payload, args->payload == NULL);
        else
            print_dump(first, second, payload_length, payload);
    }

    /* Whatever the parser stored is ours, also after a failure. */
    viqc_rtfree(first);
    viqc_rtfree(second);
    viqc_release_package(&package);
    free_pieces(payload);
    free(header.bytes);
    viqmsg_close_input(in);
    return status;
}

static void print_help(void)
{
    fputs(usage_text, stdout);
    fputs(help_text, stdout);
}

static void print_version(void)
{
    puts("viqmsg " STRINGIFY(VIQMSG_VERSION));
}

/* Runs the command that `argv` names. Sets *writes_stdout when the command
 * meant to write to standard output. */
static enum exit_status run(int argc, char **argv, int *writes_stdout)
{
    struct arguments args;
    const char *command = argc > 1 ? argv[1] : NULL;
    int is_build;

    *writes_stdout = 1;
    if (command == NULL)
        return usage_error(NULL, "no command given", NULL);
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
        print_help();
        return EXIT_OK;
    }
    if (strcmp(command, "--version") == 0) {
        print_version();
        return EXIT_OK;
    }
    is_build = strcmp(command, "build") == 0;
    if (!is_build && strcmp(command, "parse") != 0)
        return usage_error(NULL, "unknown command", command);

    switch (parse_arguments(command, argc, argv, is_build, &args)) {
    case ARGUMENTS_OK:
        break;
    case ARGUMENTS_HELP:
        print_help();
        return EXIT_OK;
    case ARGUMENTS_VERSION:
        print_version();
        return EXIT_OK;
    case ARGUMENTS_BAD:
        return EXIT_USAGE;
    }
    if (!is_build)
        return parse_command(&args);
    *writes_stdout = args.output == NULL || strcmp(args.output, VIQMSG_STANDARD_STREAM) == 0;
    return build_command(&args);
}

int main(int argc, char **argv)
{
    const int stdout_closed = viqmsg_guard_standard_streams();
    char **arguments;
    int count;
    int writes_stdout;
    enum exit_status status;

    if (viqmsg_get_arguments(argc, argv, &count, &arguments) != 0) {
        fputs("viqmsg: cannot read the command line: out of memory or not valid UTF-16\n", stderr);
        return EXIT_USAGE;
    }
    status = run(count, arguments, &writes_stdout);
    viqmsg_free_arguments(arguments);

    /* What sits in the buffer, or went to a closed standard output, is lost
     * unless the flush and close say otherwise. */
    if ((fflush(stdout) != 0 || ferror(stdout) || fclose(stdout) != 0 ||
         (stdout_closed && writes_stdout)) &&
        status == EXIT_OK) {
        fprintf(stderr, "viqmsg: cannot write standard output: %s\n",
                stdout_closed ? strerror(EBADF) : strerror(errno));
        status = EXIT_OUTPUT;
    }
    return status;
}
