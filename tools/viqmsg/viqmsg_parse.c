/* SPDX-License-Identifier: MIT */
/*
 * viqmsg parse: the library is handed the header alone, and the payload goes
 * from the input to its output in pieces, so that a message of any length
 * the parser takes passes through a 32-bit process.
 */
#include "viqmsg_commands.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <viq/viqc.h>
#include <viq/viqlib.h>
#include "viqmsg_format.h"
#include "viqmsg_input.h"
#include "viqmsg_print.h"
#include "viqmsg_io.h"
#include "viqmsg_report.h"

/* Writes the payload to `path` as it is read, a piece at a time; an output
 * file cut short is removed. */
static enum viqmsg_exit stream_payload(struct viqmsg_message_input *input, const char *path,
                                       unsigned long *length_out)
{
    struct viqmsg_stream_name name;
    struct viqmsg_output out;
    enum viqmsg_open_status opened;
    enum viqmsg_exit status = VIQMSG_EXIT_OK;
    unsigned char *buffer = (unsigned char *)malloc(VIQMSG_PIECE_SIZE);
    unsigned long total = 0;
    int write_failed = 0;

    if (buffer == NULL) {
        viqmsg_complain("parse", "out of memory");
        return VIQMSG_EXIT_NOMEM;
    }
    viqmsg_name_stream(&name, path, "payload", "standard output");
    opened = viqmsg_open_output(path, &out);
    if (opened != VIQMSG_OPENED) {
        free(buffer);
        status = viqmsg_report_open("parse", opened, name.text, VIQMSG_EXIT_OUTPUT);
        viqmsg_forget_stream_name(&name);
        return status;
    }
    for (;;) {
        size_t length = 0;
        status = viqmsg_next_piece(input, buffer, &length);
        if (status != VIQMSG_EXIT_OK)
            break;
        if (length != 0 && fwrite(buffer, 1, length, out.stream) != length) {
            write_failed = 1;
            break;
        }
        total += (unsigned long)length;
        if (length < VIQMSG_PIECE_SIZE)
            break;
    }
    free(buffer);
    if (viqmsg_finish_output(&out, path, status != VIQMSG_EXIT_OK || write_failed) != 0 &&
        status == VIQMSG_EXIT_OK) {
        viqmsg_complain("parse", "cannot write %s: %s", name.text, strerror(errno));
        status = VIQMSG_EXIT_OUTPUT;
    }
    viqmsg_forget_stream_name(&name);
    *length_out = total;
    return status;
}

static void free_pieces(struct viqmsg_piece *first)
{
    while (first != NULL) {
        struct viqmsg_piece *next = first->next;
        free(first);
        first = next;
    }
}

static enum viqmsg_exit collect_payload(struct viqmsg_message_input *input,
                                        struct viqmsg_piece **first_out, unsigned long *length_out)
{
    struct viqmsg_piece **link = first_out;
    unsigned long total = 0;
    *first_out = NULL;
    for (;;) {
        struct viqmsg_piece *piece = (struct viqmsg_piece *)malloc(sizeof *piece);
        enum viqmsg_exit status;
        if (piece == NULL) {
            viqmsg_complain("parse", "the payload of %s does not fit in memory", input->name.text);
            return VIQMSG_EXIT_NOMEM;
        }
        piece->next = NULL;
        status = viqmsg_next_piece(input, piece->bytes, &piece->length);
        *link = piece;
        link = &piece->next;
        if (status != VIQMSG_EXIT_OK)
            return status;
        total += (unsigned long)piece->length;
        if (piece->length < VIQMSG_PIECE_SIZE)
            break;
    }
    *length_out = total;
    return VIQMSG_EXIT_OK;
}

/* Writes a payload held whole to standard output, a terminal, unless it
 * holds bytes that the terminal would act on rather than show. */
static enum viqmsg_exit payload_to_terminal(const struct viqmsg_piece *payload, int raw)
{
    struct viqmsg_text_check check;
    const struct viqmsg_piece *piece;
    struct viqmsg_output out;
    int failed = 0;
    memset(&check, 0, sizeof check);
    for (piece = payload; piece != NULL && !raw; piece = piece->next)
        viqmsg_text_check_add(&check, piece->bytes, piece->length);
    if (!raw && !viqmsg_text_check_passed(&check)) {
        viqmsg_complain("parse", "refusing to write a payload that holds control bytes or bytes "
                                 "that are not UTF-8 to a terminal; give --payload FILE or a "
                                 "pipe, or --raw to write it there all the same");
        return VIQMSG_EXIT_USAGE;
    }
    viqmsg_open_output(VIQMSG_STANDARD_STREAM, &out);
    for (piece = payload; piece != NULL && !failed; piece = piece->next)
        failed = piece->length != 0 &&
                 fwrite(piece->bytes, 1, piece->length, out.stream) != piece->length;
    if (viqmsg_finish_output(&out, VIQMSG_STANDARD_STREAM, failed) != 0) {
        viqmsg_complain("parse", "cannot write standard output: %s", strerror(errno));
        return VIQMSG_EXIT_OUTPUT;
    }
    return VIQMSG_EXIT_OK;
}

enum viqmsg_exit viqmsg_parse(const struct viqmsg_arguments *args)
{
    const char *path = args->operand_count == 1 ? args->operands[0] : VIQMSG_STANDARD_STREAM;
    const int payload_to_stdout =
        args->payload != NULL && strcmp(args->payload, VIQMSG_STANDARD_STREAM) == 0;
    struct viqmsg_message_input input;
    struct viqmsg_piece *payload = NULL;
    struct viqmsg_parsed parsed;
    unsigned char *header = NULL;
    char *first = NULL;
    char *second = NULL;
    viqc_package package = {0, 0, 0};
    uint32_t code;
    enum viqmsg_exit status;

    if (args->json && payload_to_stdout)
        return viqmsg_usage_error(
            "parse", "--json and --payload - would both write to standard output", NULL);
    if (args->raw && !payload_to_stdout)
        return viqmsg_usage_error("parse", "--raw goes with --payload - alone", NULL);

    memset(&parsed, 0, sizeof parsed);
    status = viqmsg_open_message(&input, "parse", path);
    /* Before the payload output is opened, which would truncate it. */
    if (status == VIQMSG_EXIT_OK && args->payload != NULL)
        status =
            viqmsg_refuse_same_file("parse", input.in, input.name.text, args->payload, "payload");
    /* The library edits a header in place, and its bytes as received are
     * shown too: it gets a copy. Without a line feed it writes nothing, and
     * a header as long as the longest message is not held twice. */
    if (status == VIQMSG_EXIT_OK && viqmsg_message_has_line_feed(&input)) {
        header = (unsigned char *)malloc(input.header_length);
        if (header == NULL) {
            viqmsg_complain("parse", "the header of %s does not fit in memory", input.name.text);
            status = VIQMSG_EXIT_NOMEM;
        } else {
            memcpy(header, input.read.bytes, input.header_length);
        }
    }
    if (status == VIQMSG_EXIT_OK) {
        /* The header alone: the library finds no payload behind its line
         * feed. Its length fits, as the reader stops past VIQMSG_READER_MAX. */
        code = net_parse_authmsg(header != NULL ? header : input.read.bytes,
                                 (int32_t)input.header_length, &second, &package, &first);
        if (code == NET_ERR_NOLINE)
            status = viqmsg_report_result("parse", code,
                                          "no line feed in the %lu bytes of %s, so no header",
                                          (unsigned long)input.header_length, input.name.text);
        else if (code != 0)
            status = viqmsg_report_result("parse", code, "cannot parse the header of %s",
                                          input.name.text);
    }
    if (status == VIQMSG_EXIT_OK) {
        if (args->payload != NULL && !(payload_to_stdout && viqmsg_is_terminal(stdout))) {
            status = stream_payload(&input, args->payload, &parsed.payload_length);
        } else {
            status = collect_payload(&input, &payload, &parsed.payload_length);
            if (status == VIQMSG_EXIT_OK && payload_to_stdout)
                status = payload_to_terminal(payload, args->raw);
        }
    }
    if (status == VIQMSG_EXIT_OK && !payload_to_stdout) {
        parsed.header = input.read.bytes;
        parsed.header_length = input.header_length;
        parsed.first = first;
        parsed.second = second;
        parsed.payload = payload;
        if (args->json)
            viqmsg_print_json(&parsed, args->payload == NULL);
        else
            viqmsg_print_dump(&parsed);
    }

    /* Whatever the parser stored is ours, also after a failure. */
    viqc_rtfree(first);
    viqc_rtfree(second);
    viqc_release_package(&package);
    free_pieces(payload);
    free(header);
    viqmsg_close_message(&input);
    return status;
}
