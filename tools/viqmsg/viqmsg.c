/*
 * viqmsg: makes and inspects VIQ authentication messages by hand.
 *
 *   viqmsg build FIRST SECOND [-p FILE|-] [-o FILE|-]
 *   viqmsg parse [FILE|-] [--json] [--payload FILE|-]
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

/* Exit statuses, documented in the help text and the README. Each result
 * code of the library has its own, equal to the code's low byte. */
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

static const char usage_text[] = "usage: viqmsg build FIRST SECOND [-p FILE|-] [-o FILE|-]\n"
                                 "       viqmsg parse [FILE|-] [--json] [--payload FILE|-]\n"
                                 "       viqmsg --help | --version\n";

static const char help_text[] =
    "\n"
    "Makes and inspects VIQ authentication messages: the header line\n"
    "\"VIQ FIRST SECOND\" and a line feed, followed by payload bytes.\n"
    "\n"
    "build   Writes the message with the fields FIRST and SECOND, as given:\n"
    "        a space in SECOND or a line feed in either makes it read back\n"
    "        differently.\n"
    "  -p, --payload FILE  the payload: all bytes of FILE, or of standard input\n"
    "                      for '-'; without it the message has no payload\n"
    "  -o, --output FILE   write the message to FILE instead of standard output;\n"
    "                      '-' writes to standard output even when it is a\n"
    "                      terminal, which is refused otherwise\n"
    "\n"
    "parse   Reads one message, all bytes of FILE or of standard input (also\n"
    "        for '-' or no FILE), and prints its first field, its second field\n"
    "        and its payload length, then a hex dump of the payload.\n"
    "  --payload FILE      write the raw payload to FILE ('-': standard output,\n"
    "                      then nothing else is printed) instead of the dump\n"
    "  --json              print one JSON object instead:\n"
    "                      {\"first\": \"...\", \"second\": \"...\" or null,\n"
    "                       \"payload_length\": N, \"payload\": \"BASE64\"}\n"
    "                      each byte of a field is the character of that code\n"
    "                      (U+0000 to U+00FF); with --payload FILE the\n"
    "                      \"payload\" member is left out\n"
    "\n"
    "Every input may hold at most 2147483647 bytes, the most the parser takes;\n"
    "a larger one is refused, never cut short. Use -- before a field that\n"
    "starts with '-'.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  the library returned a result code that viqmsg does not know\n"
    "  2  usage error: wrong arguments, or binary output to a terminal\n"
    "  3  input error: an input cannot be read, or is too large\n"
    "  4  output error: an output cannot be written\n"
    "  5  NET_ERR_NOMEM: the library ran out of memory\n"
    "  6  NET_ERR_TOOLONG: the header would be longer than 2047 bytes\n"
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

static enum exit_status usage_error(const char *command, const char *problem, const char *argument)
{
    if (argument != NULL)
        fprintf(stderr, "viqmsg: %s: %s '%s'\n", command, problem, argument);
    else
        fprintf(stderr, "viqmsg: %s: %s\n", command, problem);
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

/* Reads a whole input, or reports why not and returns its exit status. */
static enum exit_status read_input(const char *command, const char *path, const char *role,
                                   unsigned char **bytes_out, size_t *length_out)
{
    char name[512];
    enum viqmsg_read_status status = viqmsg_read_all(path, bytes_out, length_out);
    const int error = errno; /* before anything else can change it */
    describe_stream(name, sizeof name, path, role, "standard input");
    switch (status) {
    case VIQMSG_READ_OK:
        return EXIT_OK;
    case VIQMSG_READ_CANNOT_OPEN:
        fprintf(stderr, "viqmsg: %s: cannot open %s: %s\n", command, name, strerror(error));
        break;
    case VIQMSG_READ_FAILED:
        fprintf(stderr, "viqmsg: %s: cannot read %s: %s\n", command, name, strerror(error));
        break;
    case VIQMSG_READ_TOO_LARGE:
        fprintf(stderr,
                "viqmsg: %s: %s is larger than %lu bytes, the most the parser takes; "
                "refused\n",
                command, name, (unsigned long)VIQMSG_INPUT_MAX);
        break;
    case VIQMSG_READ_NO_MEMORY:
        fprintf(stderr, "viqmsg: %s: %s does not fit in memory\n", command, name);
        break;
    }
    return EXIT_INPUT;
}

/* Writes `length` bytes to the binary output at `path`, or reports why not. */
static enum exit_status write_output(const char *command, const char *path, const char *role,
                                     const void *bytes, size_t length)
{
    char name[512];
    int failed;
    int error;
    FILE *out = viqmsg_open_binary_output(path);
    error = errno; /* before describe_stream can change it */
    describe_stream(name, sizeof name, path, role, "standard output");
    if (out == NULL) {
        fprintf(stderr, "viqmsg: %s: cannot open %s: %s\n", command, name, strerror(error));
        return EXIT_OUTPUT;
    }
    failed = length != 0 && fwrite(bytes, 1, length, out) != length;
    if (viqmsg_finish_output(out) != 0 || failed) {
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
    int json;            /* --json */
};

enum parse_outcome { ARGUMENTS_OK, ARGUMENTS_HELP, ARGUMENTS_VERSION, ARGUMENTS_BAD };

/* The value of an option given as "--name=VALUE" or as "NAME VALUE", or NULL
 * when `arg` is not that option. Advances `*index` past a separate value. */
static const char *option_value(int argc, char **argv, int *index, const char *short_name,
                                const char *long_name, int *missing)
{
    const char *arg = argv[*index];
    const size_t long_length = strlen(long_name);
    if (strncmp(arg, long_name, long_length) == 0 && arg[long_length] == '=')
        return arg + long_length + 1;
    if (strcmp(arg, long_name) != 0 && (short_name == NULL || strcmp(arg, short_name) != 0))
        return NULL;
    if (*index + 1 >= argc) {
        *missing = 1;
        return NULL;
    }
    return argv[++*index];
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
        const char *value;
        int missing = 0;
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
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            return ARGUMENTS_HELP;
        } else if (strcmp(arg, "--version") == 0) {
            return ARGUMENTS_VERSION;
        } else if (!is_build && strcmp(arg, "--json") == 0) {
            args->json = 1;
        } else if ((value = option_value(argc, argv, &i, is_build ? "-p" : NULL, "--payload",
                                         &missing)) != NULL) {
            if (args->payload != NULL) {
                usage_error(command, "payload given twice:", arg);
                return ARGUMENTS_BAD;
            }
            args->payload = value;
        } else if (is_build &&
                   (value = option_value(argc, argv, &i, "-o", "--output", &missing)) != NULL) {
            if (args->output != NULL) {
                usage_error(command, "output given twice:", arg);
                return ARGUMENTS_BAD;
            }
            args->output = value;
        } else {
            usage_error(command, missing ? "missing the FILE after" : "unknown option", arg);
            return ARGUMENTS_BAD;
        }
    }
    return ARGUMENTS_OK;
}

static enum exit_status build_command(const struct arguments *args)
{
    const char *first = args->operands[0];
    const char *second = args->operands[1];
    const char *output = args->output != NULL ? args->output : VIQMSG_STANDARD_STREAM;
    unsigned char *payload = NULL;
    size_t payload_length = 0;
    viqc_package package = {0, 0, 0};
    unsigned char *message = NULL;
    uint32_t length = 0;
    uint32_t code;
    enum exit_status status;

    if (args->operand_count != 2)
        return usage_error("build", "needs the two fields FIRST and SECOND", NULL);
    /* Checked before the payload is read, which may be standard input. */
    if (args->output == NULL && viqmsg_is_terminal(stdout))
        return usage_error("build",
                           "refusing to write a binary message to a terminal; redirect standard "
                           "output, or give -o FILE, or -o - to write it there all the same",
                           NULL);
    if (args->payload != NULL) {
        status = read_input("build", args->payload, "payload", &payload, &payload_length);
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
        char what[160];
        if (code == NET_ERR_TOOLONG)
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
    status = write_output("build", output, "output", message, length);
    viqc_rtfree(message);
    return status;
}

static void print_dump(const char *first, const char *second, const viqc_package *payload)
{
    fputs("first field:  ", stdout);
    viqmsg_write_quoted(stdout, first);
    fputs("\nsecond field: ", stdout);
    if (second != NULL)
        viqmsg_write_quoted(stdout, second);
    else
        fputs("(none)", stdout);
    printf("\npayload:      %lu bytes\n", (unsigned long)payload->size);
}

static void print_json(const char *first, const char *second, const viqc_package *payload,
                       int with_payload)
{
    fputs("{\"first\": ", stdout);
    viqmsg_write_json_string(stdout, first);
    fputs(", \"second\": ", stdout);
    if (second != NULL)
        viqmsg_write_json_string(stdout, second);
    else
        fputs("null", stdout);
    printf(", \"payload_length\": %lu", (unsigned long)payload->size);
    if (with_payload) {
        fputs(", \"payload\": \"", stdout);
        viqmsg_write_base64(stdout, (const unsigned char *)payload->contents, payload->size);
        putc('"', stdout);
    }
    fputs("}\n", stdout);
}

static enum exit_status parse_command(const struct arguments *args)
{
    const char *input = args->operand_count == 1 ? args->operands[0] : VIQMSG_STANDARD_STREAM;
    const int payload_to_stdout =
        args->payload != NULL && strcmp(args->payload, VIQMSG_STANDARD_STREAM) == 0;
    unsigned char *message = NULL;
    size_t length = 0;
    char *first = NULL;
    char *second = NULL;
    viqc_package payload = {0, 0, 0};
    uint32_t code;
    enum exit_status status;

    if (args->json && payload_to_stdout)
        return usage_error("parse", "--json and --payload - would both write to standard output",
                           NULL);
    status = read_input("parse", input, "input", &message, &length);
    if (status != EXIT_OK)
        return status;

    /* The reader caps every input at VIQMSG_INPUT_MAX, so the length fits. */
    code = net_parse_authmsg(message, (int32_t)length, &second, &payload, &first);
    if (code != 0) {
        char what[600];
        char name[512];
        describe_stream(name, sizeof name, input, "input", "standard input");
        if (code == NET_ERR_NOLINE)
            snprintf(what, sizeof what, "no line feed in the %lu bytes of %s, so no header",
                     (unsigned long)length, name);
        else
            snprintf(what, sizeof what, "cannot parse the %lu bytes of %s", (unsigned long)length,
                     name);
        status = report_result("parse", code, what);
    } else if (payload_to_stdout) {
        status = write_output("parse", VIQMSG_STANDARD_STREAM, "payload", payload.contents,
                              payload.size);
    } else {
        if (args->payload != NULL)
            status =
                write_output("parse", args->payload, "payload", payload.contents, payload.size);
        if (status == EXIT_OK) {
            if (args->json) {
                print_json(first, second, &payload, args->payload == NULL);
            } else {
                print_dump(first, second, &payload);
                if (args->payload == NULL)
                    viqmsg_write_hex_dump(stdout, (const unsigned char *)payload.contents,
                                          payload.size);
            }
            if (fflush(stdout) != 0 || ferror(stdout)) {
                fprintf(stderr, "viqmsg: parse: cannot write standard output: %s\n",
                        strerror(errno));
                status = EXIT_OUTPUT;
            }
        }
    }

    /* Whatever the parser stored is ours, also after a failure. */
    viqc_rtfree(first);
    viqc_rtfree(second);
    viqc_release_package(&payload);
    free(message);
    return status;
}

static enum exit_status print_help(void)
{
    fputs(usage_text, stdout);
    fputs(help_text, stdout);
    return EXIT_OK;
}

static enum exit_status print_version(void)
{
    puts("viqmsg " STRINGIFY(VIQMSG_VERSION));
    return EXIT_OK;
}

int main(int argc, char **argv)
{
    struct arguments args;
    const char *command = argc > 1 ? argv[1] : NULL;
    int is_build;

    if (command == NULL)
        return usage_error("viqmsg", "no command given", NULL);
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0)
        return print_help();
    if (strcmp(command, "--version") == 0)
        return print_version();
    is_build = strcmp(command, "build") == 0;
    if (!is_build && strcmp(command, "parse") != 0)
        return usage_error("viqmsg", "unknown command", command);

    switch (parse_arguments(command, argc, argv, is_build, &args)) {
    case ARGUMENTS_OK:
        break;
    case ARGUMENTS_HELP:
        return print_help();
    case ARGUMENTS_VERSION:
        return print_version();
    case ARGUMENTS_BAD:
        return EXIT_USAGE;
    }
    return is_build ? build_command(&args) : parse_command(&args);
}
