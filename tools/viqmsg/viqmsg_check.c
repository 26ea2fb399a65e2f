/* SPDX-License-Identifier: MIT */
/*
 * viqmsg check: every way in which a message departs from one that the
 * builder writes ("VIQ " FIRST " " SECOND "\n", no NUL, no longer than
 * NET_AUTHMSG_HEADER_MAX) and that the reader gives back as written. The
 * reader ends the header at a NUL, does not compare the keyword, trims
 * white space from both ends of the header and of the first field, and
 * splits at the last space; each finding names one of those rules at the
 * byte where it applies, and every part of the header is looked at, so
 * that one finding never hides another.
 */
#include "viqmsg_commands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <viq/viqlib.h>
#include "viqmsg_format.h"
#include "viqmsg_input.h"
#include "viqmsg_io.h"
#include "viqmsg_report.h"

struct finding {
    unsigned long offset;
    const char *code;
    const char *text;
};

/* Every finding can occur at most once, but the first field's two ends. */
#define FINDINGS_MAX 12

struct findings {
    struct finding list[FINDINGS_MAX];
    int count;
    char too_long[96]; /* the text of header-too-long, which holds the limit */
};

static void add(struct findings *findings, size_t offset, const char *code, const char *text)
{
    struct finding *finding = &findings->list[findings->count++];
    finding->offset = (unsigned long)offset;
    finding->code = code;
    finding->text = text;
}

/* The white space that the reader trims: tab, line feed, vertical tab, form
 * feed, carriage return and space. */
static int is_trimmed(unsigned char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

/* `header` holds `length` bytes before the line feed. */
static void inspect_header(const unsigned char *header, size_t length, struct findings *findings)
{
    const unsigned char *nul = (const unsigned char *)memchr(header, '\0', length);
    const size_t seen = nul != NULL ? (size_t)(nul - header) : length; /* what the reader sees */
    const int carriage_return = nul == NULL && length != 0 && header[length - 1] == '\r';
    size_t lead = 0;
    size_t end;
    size_t trimmed_end;
    size_t split;
    size_t first_end;

    if (seen < 3 || memcmp(header, "VIQ", 3) != 0)
        add(findings, 0, "keyword",
            "the first three bytes are not \"VIQ\"; the reader does not compare them");
    if (seen < 4 || header[3] != ' ')
        add(findings, seen < 3 ? seen : 3, "keyword-space", "no space after the keyword");
    if (nul != NULL)
        add(findings, seen, "nul",
            "a NUL in the header, which the builder never writes; the reader ends the header "
            "there");
    if (length + 1 > NET_AUTHMSG_HEADER_MAX) {
        snprintf(findings->too_long, sizeof findings->too_long,
                 "the header with its line feed is longer than the %lu bytes the builder writes",
                 (unsigned long)NET_AUTHMSG_HEADER_MAX);
        add(findings, NET_AUTHMSG_HEADER_MAX, "header-too-long", findings->too_long);
    }
    if (carriage_return)
        add(findings, length - 1, "carriage-return",
            "a carriage return before the line feed; trimming takes it");

    while (lead < seen && is_trimmed(header[lead]))
        ++lead;
    if (lead != 0)
        add(findings, 0, "leading-space", "white space at the header's start; trimming takes it");
    trimmed_end = seen;
    while (trimmed_end > lead && is_trimmed(header[trimmed_end - 1]))
        --trimmed_end;
    /* White space before the carriage return, which has its own finding. */
    end = carriage_return ? seen - 1 : seen;
    if (end - trimmed_end == 1 && header[trimmed_end] == ' ')
        /* Whatever the reader splits off then is not what was written. */
        add(findings, trimmed_end, "empty-second-field",
            "the header ends with the space before an empty second field; it does not read "
            "back as written");
    else if (end > trimmed_end)
        add(findings, trimmed_end, "trailing-space",
            "white space at the header's end; trimming takes it");

    /* The reader's split: the last space of the trimmed header, past its
     * first byte. The first field runs from four bytes in up to it, or to
     * the header's end when it lies before that. */
    split = trimmed_end;
    while (split > lead + 1 && header[split - 1] != ' ')
        --split;
    if (split <= lead + 1 || split - 1 < lead + 4) {
        add(findings, trimmed_end, "no-second-field",
            "no space after the first field splits off a second field; the reader splits at a "
            "space before it, if any (\"VIQ foo\" reads as foo/foo), or gives none");
        first_end = trimmed_end;
    } else {
        first_end = split - 1;
    }
    if (first_end > lead + 4 && is_trimmed(header[lead + 4]))
        add(findings, lead + 4, "first-field-space",
            "white space at the first field's start; trimming takes it");
    if (first_end > lead + 4 && is_trimmed(header[first_end - 1])) {
        size_t start = first_end - 1;
        while (start > lead + 4 && is_trimmed(header[start - 1]))
            --start;
        /* A field of white space alone has its one finding. */
        if (start != lead + 4)
            add(findings, start, "first-field-space",
                "white space at the first field's end; trimming takes it");
    }
}

static void print_findings(struct findings *findings, int json)
{
    int i;
    /* In the order of their offsets, as a reader goes through the bytes. */
    for (i = 1; i < findings->count; ++i) {
        const struct finding moved = findings->list[i];
        int j = i;
        for (; j > 0 && findings->list[j - 1].offset > moved.offset; --j)
            findings->list[j] = findings->list[j - 1];
        findings->list[j] = moved;
    }
    if (json) {
        putc('[', stdout);
        for (i = 0; i < findings->count; ++i) {
            printf("%s{\"offset\": %lu, \"code\": ", i == 0 ? "" : ", ", findings->list[i].offset);
            viqmsg_write_json_string(stdout, findings->list[i].code);
            fputs(", \"text\": ", stdout);
            viqmsg_write_json_string(stdout, findings->list[i].text);
            putc('}', stdout);
        }
        fputs("]\n", stdout);
        return;
    }
    if (findings->count == 0)
        puts("conforms");
    for (i = 0; i < findings->count; ++i)
        printf("%lu: %s: %s\n", findings->list[i].offset, findings->list[i].code,
               findings->list[i].text);
}

enum viqmsg_exit viqmsg_check(const struct viqmsg_arguments *args)
{
    const char *path = args->operand_count == 1 ? args->operands[0] : VIQMSG_STANDARD_STREAM;
    struct viqmsg_message_input input;
    struct findings findings;
    unsigned char *piece = NULL;
    enum viqmsg_exit status = viqmsg_open_message(&input, "check", path);

    memset(&findings, 0, sizeof findings);
    /* The payload is read to its end, so that the message's length is held
     * to the same limit as parse holds it. */
    if (status == VIQMSG_EXIT_OK) {
        piece = (unsigned char *)malloc(VIQMSG_PIECE_SIZE);
        if (piece == NULL) {
            viqmsg_complain("check", "out of memory");
            status = VIQMSG_EXIT_NOMEM;
        }
    }
    while (status == VIQMSG_EXIT_OK) {
        size_t length = 0;
        status = viqmsg_next_piece(&input, piece, &length);
        if (length < VIQMSG_PIECE_SIZE)
            break;
    }
    free(piece);
    if (status == VIQMSG_EXIT_OK) {
        if (viqmsg_message_has_line_feed(&input)) {
            inspect_header(input.read.bytes, input.header_length - 1, &findings);
            status = findings.count == 0 ? VIQMSG_EXIT_OK : VIQMSG_EXIT_NONCONFORMING;
        } else {
            add(&findings, input.header_length, "no-line-feed",
                "no line feed at all, so no header");
            status = viqmsg_report_result("check", NET_ERR_NOLINE,
                                          "no line feed in the %lu bytes of %s, so no header",
                                          (unsigned long)input.header_length, input.name.text);
        }
        print_findings(&findings, args->json);
    }
    viqmsg_close_message(&input);
    return status;
}
