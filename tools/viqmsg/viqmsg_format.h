/* SPDX-License-Identifier: MIT */
/*
 * How viqmsg shows what it parsed and what it lets reach a terminal: field
 * texts quoted as C string literals for people or as JSON strings for
 * scripts, and payload bytes as a hex dump or as base64.
 */
#ifndef VIQMSG_FORMAT_H
#define VIQMSG_FORMAT_H

#include <stddef.h>
#include <stdio.h>

/* The length of the UTF-8 sequence that starts at `bytes`, of which
 * `available` bytes may be looked at: 1 to 4 for a well-formed sequence
 * (no overlong form, no surrogate, nothing above U+10FFFF), 0 when the bytes
 * there are not one, and -1 when they begin one that `available` cuts short. */
int viqmsg_utf8_sequence(const unsigned char *bytes, size_t available);

/* Writes `text` in double quotes as a C string literal whose value is
 * exactly its bytes: well-formed UTF-8 as itself; the quote, the backslash,
 * tab, line feed and carriage return as \" \\ \t \n \r; a '?' after a '?'
 * as \? so that no trigraph forms; every other byte below 0x20, DEL, the
 * two bytes of a UTF-8 encoded C1 control (U+0080 to U+009F) and every byte
 * that is not part of well-formed UTF-8 as a three-digit octal escape. */
void viqmsg_write_quoted(FILE *out, const char *text);

/* As viqmsg_write_quoted(), for `length` bytes that may hold NULs (as
 * \000). */
void viqmsg_write_quoted_bytes(FILE *out, const unsigned char *bytes, size_t count);

/* The literal that viqmsg_write_quoted() writes, as a new NUL-terminated
 * block from malloc(), or NULL when memory is short. */
char *viqmsg_quoted(const char *text);

/* Writes `text` as a JSON string: well-formed UTF-8 as itself, the quote and
 * the backslash escaped, the controls U+0000 to U+001F, U+007F and U+0080 to
 * U+009F as \u00XX, and each byte that is not part of well-formed UTF-8 as
 * the lone surrogate \uDCXX. Decoding the string and encoding it as UTF-8
 * with lone surrogates taken back as bytes (Python: "surrogateescape")
 * gives the bytes back. */
void viqmsg_write_json_string(FILE *out, const char *text);

/* Writes each byte as two lower-case hex digits, nothing between them. */
void viqmsg_write_hex(FILE *out, const unsigned char *bytes, size_t length);

/* Base64 (RFC 4648, with padding) written piece by piece: every piece but
 * the last must hold a multiple of 3 bytes. */
void viqmsg_write_base64(FILE *out, const unsigned char *bytes, size_t length);

/* Writes `bytes` as lines of 16: the offset in hex (starting at `offset`,
 * which must be a multiple of 16, as must `length` for every piece but the
 * last), the bytes in hex in two groups of eight, and the printable ASCII
 * bytes between bars, others as '.'. */
void viqmsg_write_hex_dump(FILE *out, unsigned long offset, const unsigned char *bytes,
                           size_t length);

/* Tells, piece by piece, whether bytes are plain text that a terminal only
 * shows: well-formed UTF-8 without controls other than tab, line feed and
 * carriage return (no other C0 control, no DEL, no C1 control). Start from
 * a zeroed one. */
struct viqmsg_text_check {
    unsigned char pending[4]; /* the start of a sequence cut short by a piece's end */
    int pending_length;
    int acted_on; /* non-zero once a byte that a terminal acts on was seen */
};
void viqmsg_text_check_add(struct viqmsg_text_check *check, const unsigned char *bytes,
                           size_t length);
/* Non-zero when all the bytes added form plain text. */
int viqmsg_text_check_passed(const struct viqmsg_text_check *check);

#endif /* VIQMSG_FORMAT_H */
