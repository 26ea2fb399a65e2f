/* SPDX-License-Identifier: MIT */
/* The conversions between UTF-8 and the UTF-16 of Windows' command line,
 * file names and console: built for Windows alone. */
#ifndef VIQMSG_UTF16_H
#define VIQMSG_UTF16_H

#include <stddef.h>

/* Converts the NUL-terminated UTF-16 text at `wide` to UTF-8, surrogate
 * pairs included. Writes at most `size` bytes, NUL included, to `out`, or
 * only counts when `out` is NULL. Returns the bytes needed, NUL included,
 * or 0 when `wide` holds a lone surrogate. */
size_t viqmsg_utf16_to_utf8(const unsigned short *wide, char *out, size_t size);

/* Converts the NUL-terminated UTF-8 text at `text` to UTF-16, as above
 * with `size` counted in 16-bit units. Returns 0 when `text` is not
 * well-formed UTF-8. */
size_t viqmsg_utf8_to_utf16(const char *text, unsigned short *out, size_t size);

#endif /* VIQMSG_UTF16_H */
