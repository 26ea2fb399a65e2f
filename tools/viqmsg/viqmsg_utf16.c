/* SPDX-License-Identifier: MIT */
#include "viqmsg_utf16.h"

#include <string.h>

#include "viqmsg_format.h"

size_t viqmsg_utf16_to_utf8(const unsigned short *wide, char *out, size_t size)
{
    size_t needed = 0;
    for (; *wide != 0; ++wide) {
        unsigned long code = *wide;
        unsigned char bytes[4];
        int length;
        int i;
        if (code >= 0xd800 && code <= 0xdbff) {
            if (wide[1] < 0xdc00 || wide[1] > 0xdfff)
                return 0;
            code = 0x10000 + ((code - 0xd800) << 10) + (unsigned long)(wide[1] - 0xdc00);
            ++wide;
        } else if (code >= 0xdc00 && code <= 0xdfff) {
            return 0;
        }
        if (code < 0x80) {
            bytes[0] = (unsigned char)code;
            length = 1;
        } else if (code < 0x800) {
            bytes[0] = (unsigned char)(0xc0 | code >> 6);
            bytes[1] = (unsigned char)(0x80 | (code & 0x3f));
            length = 2;
        } else if (code < 0x10000) {
            bytes[0] = (unsigned char)(0xe0 | code >> 12);
            bytes[1] = (unsigned char)(0x80 | (code >> 6 & 0x3f));
            bytes[2] = (unsigned char)(0x80 | (code & 0x3f));
            length = 3;
        } else {
            bytes[0] = (unsigned char)(0xf0 | code >> 18);
            bytes[1] = (unsigned char)(0x80 | (code >> 12 & 0x3f));
            bytes[2] = (unsigned char)(0x80 | (code >> 6 & 0x3f));
            bytes[3] = (unsigned char)(0x80 | (code & 0x3f));
            length = 4;
        }
        for (i = 0; i < length; ++i, ++needed) {
            if (out != NULL && needed < size)
                out[needed] = (char)bytes[i];
        }
    }
    if (out != NULL && needed < size)
        out[needed] = '\0';
    return needed + 1;
}

size_t viqmsg_utf8_to_utf16(const char *text, unsigned short *out, size_t size)
{
    const unsigned char *at = (const unsigned char *)text;
    size_t left = strlen(text);
    size_t needed = 0;
    while (left != 0) {
        const int length = viqmsg_utf8_sequence(at, left);
        unsigned long code;
        unsigned short units[2];
        int count = 1;
        int i;
        if (length <= 0)
            return 0;
        if (length == 1)
            code = at[0];
        else if (length == 2)
            code = (unsigned long)(at[0] & 0x1f) << 6 | (at[1] & 0x3f);
        else if (length == 3)
            code = (unsigned long)(at[0] & 0x0f) << 12 | (unsigned long)(at[1] & 0x3f) << 6 |
                   (at[2] & 0x3f);
        else
            code = (unsigned long)(at[0] & 0x07) << 18 | (unsigned long)(at[1] & 0x3f) << 12 |
                   (unsigned long)(at[2] & 0x3f) << 6 | (at[3] & 0x3f);
        if (code >= 0x10000) {
            units[0] = (unsigned short)(0xd800 + ((code - 0x10000) >> 10));
            units[1] = (unsigned short)(0xdc00 + ((code - 0x10000) & 0x3ff));
            count = 2;
        } else {
            units[0] = (unsigned short)code;
        }
        for (i = 0; i < count; ++i, ++needed) {
            if (out != NULL && needed < size)
                out[needed] = units[i];
        }
        at += length;
        left -= (size_t)length;
    }
    if (out != NULL && needed < size)
        out[needed] = 0;
    return needed + 1;
}
