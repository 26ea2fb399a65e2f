/*
 * How viqmsg shows what it parsed: field texts quoted for people or as JSON
 * strings for scripts, and payload bytes as a hex dump or as base64.
 */
#ifndef VIQMSG_FORMAT_H
#define VIQMSG_FORMAT_H

#include <stddef.h>
#include <stdio.h>

/* Writes `text` in double quotes, with C escapes (\" \\ \t \n \r and \xHH)
 * for the quote, the backslash and every byte outside printable ASCII, so
 * that white space and 8-bit bytes show. */
void viqmsg_write_quoted(FILE *out, const char *text);

/* Writes `text` as a JSON string. The codec assigns fields no character set,
 * so each byte becomes the character of the same code (U+0000 to U+00FF):
 * printable ASCII as itself, the quote and the backslash escaped, every other
 * byte as \u00XX. Decoding the string and encoding it as Latin-1 gives the
 * bytes back. */
void viqmsg_write_json_string(FILE *out, const char *text);

/* Writes `bytes` in standard base64 (RFC 4648, with padding). */
void viqmsg_write_base64(FILE *out, const unsigned char *bytes, size_t length);

/* Writes `bytes` as lines of 16: the offset in hex, the bytes in hex in two
 * groups of eight, and the printable ASCII bytes between bars, others as '.'. */
void viqmsg_write_hex_dump(FILE *out, const unsigned char *bytes, size_t length);

#endif /* VIQMSG_FORMAT_H */
