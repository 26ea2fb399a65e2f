/* SPDX-License-Identifier: MIT */
/* viqmsg build: a message from two fields and a payload, written whole. */
#include "viqmsg.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <viq/viqc.h>
#include <viq/viqlib.h>

static enum viqmsg_exit report_payload_too_long(const char *name)
{
    viqmsg_complain("build", "%s is longer than %lu bytes, the most a package holds; refused", name,
                    (unsigned long)VIQMSG_PAYLOAD_MAX);
    return VIQMSG_EXIT_TOOLONG;
}

/* Reads all bytes of the payload at `path` into `payload` (a package holds
 * its payload in one block), or reports why not. */
static enum viqmsg_exit read_payload(const char *path, struct viqmsg_buffer *payload)
{
    struct viqmsg_stream_name name;
    FILE *in = NULL;
    enum viqmsg_open_status opened;
    long long known_size;
    unsigned long long first = VIQMSG_PIECE_SIZE;
    enum viqmsg_exit status = VIQMSG_EXIT_OK;

    viqmsg_name_stream(&name, path, "payload", "standard input");
    opened = viqmsg_open_input(path, &in);
    if (opened != VIQMSG_OPENED) {
        status = viqmsg_report_open("build", opened, name.text, VIQMSG_EXIT_INPUT);
        viqmsg_forget_stream_name(&name);
        return status;
    }
    known_size = viqmsg_regular_file_size(in);
    /* One byte more than the file holds, so that one read reaches its end. */
    if (known_size >= 0)
        first = (unsigned long long)known_size + 1;
    /* A file that is too long is refused before any of it is read. */
    if (known_size > (long long)VIQMSG_PAYLOAD_MAX)
        status = report_payload_too_long(name.text);

    while (status == VIQMSG_EXIT_OK) {
        if (payload->length == payload->capacity) {
            if (payload->capacity > VIQMSG_PAYLOAD_MAX) {
                status = report_payload_too_long(name.text);
                break;
            }
            /* One byte past the largest payload shows that it is larger. */
            if (viqmsg_buffer_grow(payload, first, (unsigned long long)VIQMSG_PAYLOAD_MAX + 1) !=
                0) {
                viqmsg_complain("build", "%s does not fit in memory", name.text);
                status = VIQMSG_EXIT_NOMEM;
                break;
            }
        }
        payload->length +=
            fread(payload->bytes + payload->length, 1, payload->capacity - payload->length, in);
        if (ferror(in)) {
            viqmsg_complain("build", "cannot read %s: %s", name.text, strerror(errno));
            status = VIQMSG_EXIT_INPUT;
        } else if (feof(in)) {
            break;
        }
    }
    viqmsg_close_input(in);
    viqmsg_forget_stream_name(&name);
    return status;
}

/* Writes `length` bytes to the binary output at `path`, or reports why not. */
static enum viqmsg_exit write_output(const char *path, const void *bytes, size_t length)
{
    struct viqmsg_stream_name name;
    struct viqmsg_output out;
    enum viqmsg_open_status opened;
    enum viqmsg_exit status = VIQMSG_EXIT_OK;
    viqmsg_name_stream(&name, path, "output", "standard output");
    opened = viqmsg_open_output(path, &out);
    if (opened != VIQMSG_OPENED) {
        status = viqmsg_report_open("build", opened, name.text, VIQMSG_EXIT_OUTPUT);
    } else if (viqmsg_finish_output(&out, path,
                                    length != 0 &&
                                        fwrite(bytes, 1, length, out.stream) != length) != 0) {
        viqmsg_complain("build", "cannot write %s: %s", name.text, strerror(errno));
        status = VIQMSG_EXIT_OUTPUT;
    }
    viqmsg_forget_stream_name(&name);
    return status;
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
        if (high == 0 && low == 0) {
            viqmsg_usage_error("build", "a field cannot hold the byte 00, given after", option);
            free(text);
            return NULL;
        }
        text[i] = (char)(high * 16 + low);
    }
    text[digits / 2] = '\0';
    return text;
}

static enum viqmsg_exit build_message(const struct viqmsg_arguments *args, const char *first,
                                      const char *second)
{
    const char *output = args->output != NULL ? args->output : VIQMSG_STANDARD_STREAM;
    struct viqmsg_buffer payload = {NULL, 0, 0};
    viqc_package package = {0, 0, 0};
    unsigned char *message = NULL;
    uint32_t length = 0;
    uint32_t code;
    enum viqmsg_exit status;

    /* Checked before the payload is read, which may be standard input. */
    if (args->output == NULL && viqmsg_is_terminal(stdout))
        return viqmsg_usage_error(
            "build",
            "refusing to write a binary message to a terminal; redirect standard "
            "output, or give -o FILE, or -o - to write it there all the same",
            NULL);
    if (args->payload != NULL) {
        status = read_payload(args->payload, &payload);
        if (status != VIQMSG_EXIT_OK) {
            viqmsg_buffer_free(&payload);
            return status;
        }
        /* Lent to the builder, which only reads it. */
        package.contents = payload.bytes;
        package.size = (uint32_t)payload.length;
    }

    code = net_create_authmsg(first, second, args->payload != NULL ? &package : NULL, &message,
                              &length);
    viqmsg_buffer_free(&payload);
    if (code != 0) {
        viqc_rtfree(message);
        if (code == NET_ERR_TOOLONG &&
            strlen(first) + strlen(second) + NET_AUTHMSG_HEADER_OVERHEAD > NET_AUTHMSG_HEADER_MAX)
            return viqmsg_report_result(
                "build", code,
                "the header for fields of %lu and %lu bytes would be longer than %lu bytes",
                (unsigned long)strlen(first), (unsigned long)strlen(second),
                (unsigned long)NET_AUTHMSG_HEADER_MAX);
        return viqmsg_report_result("build", code,
                                    "cannot build a message from fields of %lu and %lu bytes "
                                    "and a payload of %lu bytes",
                                    (unsigned long)strlen(first), (unsigned long)strlen(second),
                                    (unsigned long)package.size);
    }
    if (length > VIQMSG_INPUT_MAX)
        viqmsg_complain("build",
                        "warning: the message is %lu bytes long, longer than the %lu bytes that "
                        "many readers, parse included, take",
                        (unsigned long)length, (unsigned long)VIQMSG_INPUT_MAX);
    status = write_output(output, message, length);
    viqc_rtfree(message);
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

    if (args->operand_count + hex_count != 2)
        return viqmsg_usage_error("build", "needs the two fields FIRST and SECOND", NULL);
    for (i = 0; i < 2 && status == VIQMSG_EXIT_OK; ++i) {
        if (args->hex[i] != NULL) {
            int nomem = 0;
            decoded[i] =
                decode_hex_field(i == 0 ? "--first-hex" : "--second-hex", args->hex[i], &nomem);
            if (decoded[i] == NULL) {
                if (nomem)
                    fputs("viqmsg: build: out of memory\n", stderr);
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
