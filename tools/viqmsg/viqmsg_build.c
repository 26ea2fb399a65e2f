/* SPDX-License-Identifier: MIT */
/*
 * viqmsg build: the library writes the header (the two fields, no package),
 * it reads that header back to say whether it reads as given, and the
 * payload is then copied behind it in pieces: the bytes are the library's
 * own message, and memory stays small whatever the payload's size.
 */
#include "viqmsg_commands.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <viq/viqc.h>
#include <viq/viqlib.h>
#include "viqmsg_format.h"
#include "viqmsg_input.h"
#include "viqmsg_io.h"
#include "viqmsg_report.h"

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

/* The bytes that `hex` spells, NUL-terminated, in a new block from malloc(),
 * or NULL after a usage error was reported (or out of memory: *nomem is
 * set). A field cannot hold the byte 00; a payload (`is_field` zero) can. */
static char *decode_hex(const char *option, const char *hex, int is_field, int *nomem)
{
    const size_t digits = strlen(hex);
    char *text;
    size_t i;
    if (digits % 2 != 0) {
        viqmsg_usage_error("build", "an odd number of hex digits after", option);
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
            viqmsg_usage_error("build", "not hex digits after", option);
            free(text);
            return NULL;
        }
        if (is_field && high == 0 && low == 0) {
            viqmsg_usage_error("build", "a field cannot hold the byte 00, given after", option);
            free(text);
            return NULL;
        }
        text[i] = (char)(high * 16 + low);
    }
    text[digits / 2] = '\0';
    return text;
}

/* Where the payload comes from: a file or standard input, or bytes given in
 * hex. */
struct payload_input {
    FILE *in; /* NULL: `bytes` holds it all, or there is no payload */
    struct viqmsg_stream_name name;
    const unsigned char *bytes;
    size_t length;
    long long known_size; /* -1: a pipe, whose length shows only at its end */
};

static enum viqmsg_exit report_too_long(const char *name, unsigned long long header_length)
{
    viqmsg_complain("build",
                    "%s makes the message longer than %lu bytes, the most its length counts "
                    "(a payload of at most %lu bytes behind this header); refused",
                    name, (unsigned long)VIQMSG_MESSAGE_MAX,
                    (unsigned long)(VIQMSG_MESSAGE_MAX - header_length));
    return VIQMSG_EXIT_TOOLONG;
}

/* Copies the payload behind the header to `out`, a piece at a time. A pipe
 * that crosses the longest message's length is refused there. */
static enum viqmsg_exit copy_payload(struct payload_input *payload, FILE *out,
                                     unsigned long long header_length,
                                     unsigned long long *total_out, int *write_failed)
{
    unsigned char *piece;
    unsigned long long total = header_length;
    enum viqmsg_exit status = VIQMSG_EXIT_OK;
    *write_failed = 0;
    if (payload->in == NULL) {
        *write_failed = payload->length != 0 &&
                        fwrite(payload->bytes, 1, payload->length, out) != payload->length;
        *total_out = total + payload->length;
        return VIQMSG_EXIT_OK;
    }
    piece = (unsigned char *)malloc(VIQMSG_PIECE_SIZE);
    if (piece == NULL) {
        viqmsg_complain("build", "out of memory");
        return VIQMSG_EXIT_NOMEM;
    }
    for (;;) {
        const size_t got = fread(piece, 1, VIQMSG_PIECE_SIZE, payload->in);
        if (ferror(payload->in)) {
            viqmsg_complain("build", "cannot read %s: %s", payload->name.text, strerror(errno));
            status = VIQMSG_EXIT_INPUT;
            break;
        }
        total += got;
        if (total > VIQMSG_MESSAGE_MAX) {
            status = report_too_long(payload->name.text, header_length);
            break;
        }
        if (got != 0 && fwrite(piece, 1, got, out) != got) {
            *write_failed = 1;
            break;
        }
        if (got < VIQMSG_PIECE_SIZE && feof(payload->in))
            break;
    }
    free(piece);
    *total_out = total;
    return status;
}

/* Opens the payload (a file, standard input or hex digits) and refuses it
 * when its known size makes the message too long. */
static enum viqmsg_exit open_payload(const struct viqmsg_arguments *args,
                                     struct payload_input *payload, char **decoded,
                                     unsigned long long header_length)
{
    enum viqmsg_open_status opened;
    memset(payload, 0, sizeof *payload);
    payload->known_size = 0;
    if (args->payload_hex != NULL) {
        int nomem = 0;
        *decoded = decode_hex("--payload-hex", args->payload_hex, 0, &nomem);
        if (*decoded == NULL) {
            if (nomem)
                viqmsg_complain("build", "out of memory");
            return nomem ? VIQMSG_EXIT_NOMEM : VIQMSG_EXIT_USAGE;
        }
        payload->bytes = (const unsigned char *)*decoded;
        payload->length = strlen(args->payload_hex) / 2;
        payload->known_size = (long long)payload->length;
    } else if (args->payload != NULL) {
        viqmsg_name_stream(&payload->name, args->payload, "payload", "standard input");
        opened = viqmsg_open_input(args->payload, &payload->in);
        if (opened != VIQMSG_OPENED) {
            payload->in = NULL;
            return viqmsg_report_open("build", opened, payload->name.text, VIQMSG_EXIT_INPUT);
        }
        payload->known_size = viqmsg_regular_file_size(payload->in);
    }
    /* A file that is too long is refused before any of it is read. */
    if (payload->known_size > (long long)VIQMSG_PACKAGE_MAX) {
        viqmsg_complain("build", "%s is longer than %lu bytes, the most a package holds; refused",
                        payload->name.text, (unsigned long)VIQMSG_PACKAGE_MAX);
        return VIQMSG_EXIT_TOOLONG;
    }
    if (payload->known_size > 0 &&
        (unsigned long long)payload->known_size > VIQMSG_MESSAGE_MAX - header_length)
        return report_too_long(payload->name.text != NULL ? payload->name.text : "the payload",
                               header_length);
    return VIQMSG_EXIT_OK;
}

static void close_payload(struct payload_input *payload)
{
    if (payload->in != NULL)
        viqmsg_close_input(payload->in);
    payload->in = NULL;
    viqmsg_forget_stream_name(&payload->name);
}

/* Reads the header back through the library, as a receiver would. Returns
 * 0 when the fields come back as given, 1 when they do not (after a warning
 * on standard error unless `strict`, which reports it as an error), or -1
 * when memory is short. */
static int differs_on_reading(const unsigned char *header, uint32_t length, const char *first,
                              const char *second, int strict)
{
    unsigned char *copy = (unsigned char *)malloc(length);
    char *read_first = NULL;
    char *read_second = NULL;
    viqc_package package = {0, 0, 0};
    uint32_t code;
    int differs;
    if (copy == NULL)
        return -1;
    memcpy(copy, header, length);
    code = net_parse_authmsg(copy, (int32_t)length, &read_second, &package, &read_first);
    if (code == NET_ERR_NOMEM) {
        differs = -1;
    } else {
        differs = code != 0 || read_first == NULL || read_second == NULL ||
                  strcmp(read_first, first) != 0 || strcmp(read_second, second) != 0;
        if (differs) {
            char *first_back = read_first != NULL ? viqmsg_quoted(read_first) : NULL;
            char *second_back = read_second != NULL ? viqmsg_quoted(read_second) : NULL;
            viqmsg_complain("build", "%sthe message would read back as first %s, second %s%s",
                            strict ? "" : "warning: ", first_back != NULL ? first_back : "none",
                            second_back != NULL ? second_back : "none",
                            strict ? "; --strict: not written" : "");
            free(first_back);
            free(second_back);
        }
    }
    viqc_rtfree(read_first);
    viqc_rtfree(read_second);
    viqc_release_package(&package);
    free(copy);
    return differs;
}

static enum viqmsg_exit build_message(const struct viqmsg_arguments *args, const char *first,
                                      const char *second)
{
    const char *path = args->output != NULL ? args->output : VIQMSG_STANDARD_STREAM;
    struct viqmsg_stream_name name;
    struct payload_input payload;
    struct viqmsg_output out;
    enum viqmsg_open_status opened;
    unsigned char *header = NULL;
    char *decoded = NULL;
    uint32_t header_length = 0;
    unsigned long long total = 0;
    uint32_t code;
    int differs;
    int write_failed = 0;
    enum viqmsg_exit status;

    /* Checked before the payload is read, which may be standard input. */
    if (args->output == NULL && viqmsg_is_terminal(stdout)) {
        viqmsg_complain("build", "refusing to write a binary message to a terminal; give -o FILE "
                                 "or a pipe, or -o - to write it there all the same");
        return VIQMSG_EXIT_USAGE;
    }
    if (args->payload != NULL && args->payload_hex != NULL)
        return viqmsg_usage_error("build", "-p and --payload-hex both give the payload", NULL);

    code = net_create_authmsg(first, second, NULL, &header, &header_length);
    if (code != 0) {
        viqc_rtfree(header);
        if (code == NET_ERR_TOOLONG)
            return viqmsg_report_result(
                "build", code,
                "the header for fields of %lu and %lu bytes would be longer than %lu bytes",
                (unsigned long)strlen(first), (unsigned long)strlen(second),
                (unsigned long)NET_AUTHMSG_HEADER_MAX);
        return viqmsg_report_result("build", code,
                                    "cannot build a message from fields of %lu and %lu bytes",
                                    (unsigned long)strlen(first), (unsigned long)strlen(second));
    }
    differs = differs_on_reading(header, header_length, first, second, args->strict);
    if (differs < 0 || (differs && args->strict)) {
        viqc_rtfree(header);
        if (differs > 0)
            return VIQMSG_EXIT_NONCONFORMING;
        viqmsg_complain("build", "out of memory");
        return VIQMSG_EXIT_NOMEM;
    }

    status = open_payload(args, &payload, &decoded, header_length);
    if (status == VIQMSG_EXIT_OK && payload.in != NULL)
        status = viqmsg_refuse_same_file("build", payload.in, payload.name.text, path, "output");
    if (status != VIQMSG_EXIT_OK) {
        close_payload(&payload);
        free(decoded);
        viqc_rtfree(header);
        return status;
    }
    if (payload.known_size >= 0 &&
        header_length + (unsigned long long)payload.known_size > VIQMSG_READER_MAX)
        viqmsg_complain("build",
                        "warning: the message is %lu bytes long, longer than the %lu bytes that "
                        "many readers, parse included, take",
                        (unsigned long)(header_length + (unsigned long long)payload.known_size),
                        (unsigned long)VIQMSG_READER_MAX);

    viqmsg_name_stream(&name, path, "output", "standard output");
    opened = viqmsg_open_output(path, &out);
    if (opened != VIQMSG_OPENED) {
        status = viqmsg_report_open("build", opened, name.text, VIQMSG_EXIT_OUTPUT);
    } else {
        write_failed = fwrite(header, 1, header_length, out.stream) != header_length;
        if (!write_failed)
            status = copy_payload(&payload, out.stream, header_length, &total, &write_failed);
        if (viqmsg_finish_output(&out, path, write_failed || status != VIQMSG_EXIT_OK) != 0 &&
            status == VIQMSG_EXIT_OK) {
            viqmsg_complain("build", "cannot write %s: %s", name.text, strerror(errno));
            status = VIQMSG_EXIT_OUTPUT;
        }
        /* A pipe's length shows only now. */
        if (status == VIQMSG_EXIT_OK && payload.known_size < 0 && total > VIQMSG_READER_MAX)
            viqmsg_complain("build",
                            "warning: the message is %lu bytes long, longer than the %lu bytes "
                            "that many readers, parse included, take",
                            (unsigned long)total, (unsigned long)VIQMSG_READER_MAX);
    }
    viqmsg_forget_stream_name(&name);
    close_payload(&payload);
    free(decoded);
    viqc_rtfree(header);
    return status;
}

enum viqmsg_exit viqmsg_build(const struct viqmsg_arguments *args)
{
    const char *fields[2] = {NULL, NULL};
    char *decoded[2] = {NULL, NULL};
    enum viqmsg_exit status = VIQMSG_EXIT_OK;
    int next_operand = 0;
    int hex_count = (args->hex[0] != NULL) + (args->hex[1] != NULL);
    int i;

    if (args->operand_count + hex_count > 2)
        return viqmsg_usage_error("build", "too many arguments: three fields given, two taken",
                                  NULL);
    if (args->operand_count + hex_count != 2)
        return viqmsg_usage_error("build", "needs the two fields FIRST and SECOND", NULL);
    for (i = 0; i < 2 && status == VIQMSG_EXIT_OK; ++i) {
        if (args->hex[i] != NULL) {
            int nomem = 0;
            decoded[i] =
                decode_hex(i == 0 ? "--first-hex" : "--second-hex", args->hex[i], 1, &nomem);
            if (decoded[i] == NULL) {
                if (nomem)
                    viqmsg_complain("build", "out of memory");
                status = nomem ? VIQMSG_EXIT_NOMEM : VIQMSG_EXIT_USAGE;
            }
            fields[i] = decoded[i];
        } else {
            fields[i] = args->operands[next_operand++];
        }
    }
    if (status == VIQMSG_EXIT_OK)
        status = build_message(args, fields[0], fields[1]);
    free(decoded[0]);
    free(decoded[1]);
    return status;
}
