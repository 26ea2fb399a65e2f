/* SPDX-License-Identifier: MIT */
#include "viqmsg_format.h"

#include <stdlib.h>
#include <string.h>

/* Renders bytes as C string literals, JSON strings, hex, base64 and hex dump lines, and judges
   whether bytes are plain terminal text. The two string writers and the text check take their
   input apart with the same UTF-8 decoder and the same C1 test, so they agree on what counts as
   text. Quoting runs through one routine whose sink is a stream or a memory block; the block is
   made by running it twice, first to count and then to store. The writers do not report stream
   errors, which stay in the stream's own error indicator. The text check is the one part that
   carries state between calls. */
static const char hex_digits[] = "0123456789abcdef";

static int is_printable_ascii(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x7e;
}

/* Bytes are checked in order and the first wrong one decides, so a sequence that is both wrong and
   cut short gives 0: with two bytes available, e2 28 gives 0 while e2 82 gives -1. */
int viqmsg_utf8_sequence(const unsigned char *bytes, size_t available)
{
    /* The second byte's range excludes overlong forms, surrogates and code
     * points above U+10FFFF; every later byte is a plain continuation. */
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    int length;
    int i;
    if (available == 0)
        return -1;
    if (bytes[0] < 0x80)
        return 1;
    /* 0x80 to 0xbf are continuation bytes and 0xc0 and 0xc1 could start only overlong forms of
       ASCII, so they fall through to the final 0. */
    if (bytes[0] >= 0xc2 && bytes[0] <= 0xdf) {
        length = 2;
    } else if (bytes[0] >= 0xe0 && bytes[0] <= 0xef) {
        length = 3;
        /* e0 9f bf would be U+07FF, which two bytes can hold, and ed a0 80 would be the surrogate
           U+D800. */
        if (bytes[0] == 0xe0)
            low = 0xa0;
        else if (bytes[0] == 0xed)
            high = 0x9f;
    } else if (bytes[0] >= 0xf0 && bytes[0] <= 0xf4) {
        length = 4;
        /* f0 8f bf bf would be U+FFFF, which three bytes can hold, and f4 90 80 80 would be
           U+110000. */
        if (bytes[0] == 0xf0)
            low = 0x90;
        else if (bytes[0] == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    for (i = 1; i < length; ++i) {
        if ((size_t)i >= available)
            return -1;
        if (bytes[i] < low || bytes[i] > high)
            return 0;
        low = 0x80;
        high = 0xbf;
    }
    return length;
}

/* A UTF-8 sequence that encodes a C1 control, U+0080 to U+009F: many
 * terminals act on these as on their single-byte forms. */
static int is_c1_sequence(const unsigned char *bytes, int length)
{
    /* The length test comes first so that bytes[1] is read only when it exists. A well-formed pair
       already has a second byte of 0x80 or above, so one upper bound is enough: c2 9f matches, c2
       a0 does not. */
    return length == 2 && bytes[0] == 0xc2 && bytes[1] <= 0x9f;
}

/* Where a quoted text goes: a stream, or a block (only counted when
 * `text` is NULL). */
struct quote_sink {
    FILE *file;
    char *text;
    size_t length;
};

static void put_bytes(struct quote_sink *sink, const void *bytes, size_t count)
{
    if (sink->file != NULL)
        fwrite(bytes, 1, count, sink->file);
    else if (sink->text != NULL)
        memcpy(sink->text + sink->length, bytes, count);
    /* The length advances in every mode, so the counting pass and the storing pass of
       viqmsg_quoted() arrive at the same size. */
    sink->length += count;
}

static void put_octal(struct quote_sink *sink, unsigned char byte)
{
    /* Three digits are written even for small values, because a C octal escape ends after three:
       byte 0x01 followed by the text "7" becomes \0017 and still reads as two characters. Byte
       0x9b gives 2, 3 and 3, so \233. */
    const char escape[4] = {'\\', (char)('0' + (byte >> 6)), (char)('0' + (byte >> 3 & 7)),
                            (char)('0' + (byte & 7))};
    put_bytes(sink, escape, sizeof escape);
}

static void quote(struct quote_sink *sink, const unsigned char *bytes, size_t count)
{
    const unsigned char *at = bytes;
    size_t left = count;
    int after_question_mark = 0;
    put_bytes(sink, "\"", 1);
    /* Each round consumes at least one byte, and the decoder is never called with nothing
       available. */
    while (left != 0) {
        int length = viqmsg_utf8_sequence(at, left);
        if (length == 1) {
            const unsigned char byte = *at;
            if (byte == '"' || byte == '\\') {
                const char escape[2] = {'\\', (char)byte};
                put_bytes(sink, escape, 2);
            } else if (byte == '\t') {
                put_bytes(sink, "\\t", 2);
            } else if (byte == '\n') {
                put_bytes(sink, "\\n", 2);
            } else if (byte == '\r') {
                put_bytes(sink, "\\r", 2);
            } else if (byte == '?' && after_question_mark) {
                put_bytes(sink, "\\?", 2);
            } else if (is_printable_ascii(byte)) {
                put_bytes(sink, at, 1);
            } else {
                put_octal(sink, byte);
            }
            after_question_mark = byte == '?';
        } else {
            int i;
            /* A C1 pair is escaped whole, c2 85 as \302\205. For a malformed or cut-short start
               one byte is taken and decoding resumes at the next, so a text ending in e2 82 ends
               in \342\202. */
            if (length > 1 && !is_c1_sequence(at, length)) {
                put_bytes(sink, at, (size_t)length);
            } else {
                /* Not text, or a control: each byte on its own. */
                if (length <= 0)
                    length = 1;
                for (i = 0; i < length; ++i)
                    put_octal(sink, at[i]);
            }
            after_question_mark = 0;
        }
        at += length;
        left -= (size_t)length;
    }
    put_bytes(sink, "\"", 1);
}

void viqmsg_write_quoted(FILE *out, const char *text)
{
    viqmsg_write_quoted_bytes(out, (const unsigned char *)text, strlen(text));
}

void viqmsg_write_quoted_bytes(FILE *out, const unsigned char *bytes, size_t count)
{
    struct quote_sink sink = {NULL, NULL, 0};
    sink.file = out;
    quote(&sink, bytes, count);
}

char *viqmsg_quoted(const char *text)
{
    /* With neither a stream nor a block, the first pass only counts. */
    struct quote_sink sink = {NULL, NULL, 0};
    quote(&sink, (const unsigned char *)text, strlen(text));
    sink.text = (char *)malloc(sink.length + 1);
    if (sink.text == NULL)
        return NULL;
    /* The count served for the allocation; storing has to begin at offset 0 again to stay inside
       the block. */
    sink.length = 0;
    quote(&sink, (const unsigned char *)text, strlen(text));
    sink.text[sink.length] = '\0';
    return sink.text;
}

static void write_json_escape(FILE *out, const char *prefix, unsigned char low)
{
    fputs(prefix, out);
    putc(hex_digits[low >> 4], out);
    putc(hex_digits[low & 0x0f], out);
}

void viqmsg_write_json_string(FILE *out, const char *text)
{
    const unsigned char *at = (const unsigned char *)text;
    size_t left = strlen(text);
    putc('"', out);
    while (left != 0) {
        int length = viqmsg_utf8_sequence(at, left);
        if (length == 1) {
            if (*at == '"' || *at == '\\') {
                putc('\\', out);
                putc(*at, out);
            } else if (is_printable_ascii(*at)) {
                putc(*at, out);
            } else {
                write_json_escape(out, "\\u00", *at);
            }
        } else if (is_c1_sequence(at, length)) {
            write_json_escape(out, "\\u00", at[1]);
        } else if (length > 1) {
            fwrite(at, 1, (size_t)length, out);
        } else {
            /* A byte outside well-formed UTF-8 (always 0x80 or above). */
            write_json_escape(out, "\\udc", *at);
            /* The decoder returned 0 or -1 here, neither of which would move forward. Taking one
               byte lets the next be judged afresh. */
            length = 1;
        }
        at += length;
        left -= (size_t)length;
    }
    putc('"', out);
}

void viqmsg_write_hex(FILE *out, const unsigned char *bytes, size_t length)
{
    char line[256];
    size_t used = 0;
    size_t at;
    for (at = 0; at < length; ++at) {
        line[used++] = hex_digits[bytes[at] >> 4];
        line[used++] = hex_digits[bytes[at] & 0x0f];
        /* Equality is enough because `used` grows by two and the buffer size is even; an odd size
           would be stepped over. */
        if (used == sizeof line) {
            fwrite(line, 1, used, out);
            used = 0;
        }
    }
    /* cppcheck-suppress uninitvar ; with no byte at all `used` is 0 and
     * nothing of `line` is read */
    fwrite(line, 1, used, out);
}

void viqmsg_write_base64(FILE *out, const unsigned char *bytes, size_t length)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    /* Whole groups of three bytes are written 64 groups at a time. */
    char line[256];
    size_t used = 0;
    size_t at = 0;
    /* Three bytes make 24 bits, cut into four groups of six: 4d 61 6e gives 19, 22, 5 and 46,
       written as TWFu. */
    for (; length - at >= 3; at += 3) {
        const unsigned long group =
            (unsigned long)bytes[at] << 16 | (unsigned long)bytes[at + 1] << 8 | bytes[at + 2];
        line[used++] = alphabet[group >> 18];
        line[used++] = alphabet[group >> 12 & 0x3f];
        line[used++] = alphabet[group >> 6 & 0x3f];
        line[used++] = alphabet[group & 0x3f];
        /* 256 is a multiple of four, so the buffer fills exactly. Emptying it at once also leaves
           room for the four characters of the tail. */
        if (used == sizeof line) {
            fwrite(line, 1, used, out);
            used = 0;
        }
    }
    /* One or two bytes are left and the missing ones count as zero: 4d gives TQ== and 4d 61 gives
       TWE=. This padding is why a piece in the middle must not leave a remainder. */
    if (length - at != 0) {
        const unsigned long group = (unsigned long)bytes[at] << 16 |
                                    (length - at == 2 ? (unsigned long)bytes[at + 1] << 8 : 0);
        line[used++] = alphabet[group >> 18];
        line[used++] = alphabet[group >> 12 & 0x3f];
        line[used++] = (char)(length - at == 2 ? alphabet[group >> 6 & 0x3f] : '=');
        line[used++] = '=';
    }
    fwrite(line, 1, used, out);
}

void viqmsg_write_hex_dump(FILE *out, unsigned long offset, const unsigned char *bytes,
                           size_t length)
{
    /* "oooooooo  xx xx xx xx xx xx xx xx  xx xx xx xx xx xx xx xx  |cccccccccccccccc|\n" */
    char line[80];
    size_t at;
    for (at = 0; at < length; at += 16, offset += 16) {
        const size_t count = length - at < 16 ? length - at : 16;
        /* A full line takes 79 bytes: 8 for the offset, 1 space, 50 for the hex columns, 2 before
           the text, 16 of text and 2 to end it. Any wider layout needs a larger `line`. */
        char *end = line;
        size_t i;
        int shift;
        /* Eight digits show the low 32 bits of the offset, highest first. */
        for (shift = 28; shift >= 0; shift -= 4)
            *end++ = hex_digits[(offset >> shift) & 0x0f];
        *end++ = ' ';
        for (i = 0; i < 16; ++i) {
            if (i % 8 == 0)
                *end++ = ' ';
            /* Missing bytes in a short last line become spaces, which keeps the opening bar in its
               column. */
            if (i < count) {
                *end++ = hex_digits[bytes[at + i] >> 4];
                *end++ = hex_digits[bytes[at + i] & 0x0f];
            } else {
                *end++ = ' ';
                *end++ = ' ';
            }
            *end++ = ' ';
        }
        *end++ = ' ';
        *end++ = '|';
        for (i = 0; i < count; ++i)
            *end++ = (char)(is_printable_ascii(bytes[at + i]) ? bytes[at + i] : '.');
        *end++ = '|';
        *end++ = '\n';
        fwrite(line, 1, (size_t)(end - line), out);
    }
}

void viqmsg_text_check_add(struct viqmsg_text_check *check, const unsigned char *bytes,
                           size_t length)
{
    size_t at = 0;
    /* Completes a sequence that the previous piece cut short. */
    while (check->pending_length != 0 && at < length && !check->acted_on) {
        int sequence;
        /* This cannot overrun the four bytes: at most three are held over, and a fourth settles
           the sequence as valid or wrong. With e2 held, 82 leaves it open and ac completes it,
           which clears the pending length. */
        check->pending[check->pending_length++] = bytes[at++];
        sequence = viqmsg_utf8_sequence(check->pending, (size_t)check->pending_length);
        if (sequence == 0 || is_c1_sequence(check->pending, sequence))
            check->acted_on = 1;
        else if (sequence > 0)
            check->pending_length = 0;
    }
    while (at < length && !check->acted_on) {
        const unsigned char byte = bytes[at];
        int sequence;
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f)
                check->acted_on = 1;
            ++at;
            continue;
        }
        sequence = viqmsg_utf8_sequence(bytes + at, length - at);
        /* Nothing is pending at this point, so the held bytes may be overwritten. A cut-short
           sequence has at most three. */
        if (sequence < 0) {
            check->pending_length = (int)(length - at);
            memcpy(check->pending, bytes + at, length - at);
            return;
        }
        if (sequence == 0 || is_c1_sequence(bytes + at, sequence))
            check->acted_on = 1;
        /* A result of 0 does not move `at`; the flag set just before is what ends the loop. */
        at += (size_t)sequence;
    }
}

int viqmsg_text_check_passed(const struct viqmsg_text_check *check)
{
    /* A sequence still pending means the text ends in the middle of a character, so the answer
       holds only after the last piece. */
    return !check->acted_on && check->pending_length == 0;
}
