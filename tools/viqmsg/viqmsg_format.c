#include "viqmsg_format.h"

#include <string.h>

static const char hex_digits[] = "0123456789abcdef";

static int is_printable_ascii(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x7e;
}

void viqmsg_write_quoted(FILE *out, const char *text)
{
    const unsigned char *at;
    putc('"', out);
    for (at = (const unsigned char *)text; *at != '\0'; ++at) {
        switch (*at) {
        case '"':
            fputs("\\\"", out);
            break;
        case '\\':
            fputs("\\\\", out);
            break;
        case '\t':
            fputs("\\t", out);
            break;
        case '\n':
            fputs("\\n", out);
            break;
        case '\r':
            fputs("\\r", out);
            break;
        default:
            if (is_printable_ascii(*at)) {
                putc(*at, out);
            } else {
                fputs("\\x", out);
                putc(hex_digits[*at >> 4], out);
                putc(hex_digits[*at & 0x0f], out);
            }
        }
    }
    putc('"', out);
}

void viqmsg_write_json_string(FILE *out, const char *text)
{
    const unsigned char *at;
    putc('"', out);
    for (at = (const unsigned char *)text; *at != '\0'; ++at) {
        if (*at == '"' || *at == '\\') {
            putc('\\', out);
            putc(*at, out);
        } else if (is_printable_ascii(*at)) {
            putc(*at, out);
        } else {
            fputs("\\u00", out);
            putc(hex_digits[*at >> 4], out);
            putc(hex_digits[*at & 0x0f], out);
        }
    }
    putc('"', out);
}

void viqmsg_write_base64(FILE *out, const unsigned char *bytes, size_t length)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    /* Whole groups of three bytes are written 64 groups at a time. */
    char line[256];
    size_t used = 0;
    size_t at = 0;
    for (; length - at >= 3; at += 3) {
        const unsigned long group =
            (unsigned long)bytes[at] << 16 | (unsigned long)bytes[at + 1] << 8 | bytes[at + 2];
        line[used++] = alphabet[group >> 18];
        line[used++] = alphabet[group >> 12 & 0x3f];
        line[used++] = alphabet[group >> 6 & 0x3f];
        line[used++] = alphabet[group & 0x3f];
        if (used == sizeof line) {
            fwrite(line, 1, used, out);
            used = 0;
        }
    }
    if (length - at != 0) {
        const unsigned long group = (unsigned long)bytes[at] << 16 |
                                    (length - at == 2 ? (unsigned long)bytes[at + 1] << 8 : 0);
        line[used++] = alphabet[group >> 18];
        line[used++] = alphabet[group >> 12 & 0x3f];
        line[used++] = length - at == 2 ? alphabet[group >> 6 & 0x3f] : '=';
        line[used++] = '=';
    }
    fwrite(line, 1, used, out);
}

void viqmsg_write_hex_dump(FILE *out, const unsigned char *bytes, size_t length)
{
    /* "oooooooo  xx xx xx xx xx xx xx xx  xx xx xx xx xx xx xx xx  |cccccccccccccccc|\n" */
    char line[80];
    size_t offset;
    for (offset = 0; offset < length; offset += 16) {
        const size_t count = length - offset < 16 ? length - offset : 16;
        char *end = line;
        size_t i;
        int shift;
        for (shift = 28; shift >= 0; shift -= 4)
            *end++ = hex_digits[(offset >> shift) & 0x0f];
        *end++ = ' ';
        for (i = 0; i < 16; ++i) {
            if (i % 8 == 0)
                *end++ = ' ';
            if (i < count) {
                *end++ = hex_digits[bytes[offset + i] >> 4];
                *end++ = hex_digits[bytes[offset + i] & 0x0f];
            } else {
                *end++ = ' ';
                *end++ = ' ';
            }
            *end++ = ' ';
        }
        *end++ = ' ';
        *end++ = '|';
        for (i = 0; i < count; ++i)
            *end++ = is_printable_ascii(bytes[offset + i]) ? (char)bytes[offset + i] : '.';
        *end++ = '|';
        *end++ = '\n';
        fwrite(line, 1, (size_t)(end - line), out);
    }
}
