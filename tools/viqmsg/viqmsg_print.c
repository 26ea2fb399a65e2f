/* SPDX-License-Identifier: MIT */
/* What parse prints: the dump for people and the JSON for scripts. */
#include "viqmsg_print.h"

#include <stdio.h>
#include <string.h>

#include "viqmsg_format.h"

void viqmsg_print_dump(const struct viqmsg_parsed *parsed)
{
    const struct viqmsg_piece *piece;
    unsigned long offset = 0;
    fputs("first field:  ", stdout);
    viqmsg_write_quoted(stdout, parsed->first);
    fputs("\nsecond field: ", stdout);
    if (parsed->second != NULL)
        viqmsg_write_quoted(stdout, parsed->second);
    else
        fputs("(none)", stdout);
    printf("\nheader:       %lu bytes ", (unsigned long)parsed->header_length);
    viqmsg_write_quoted_bytes(stdout, parsed->header, parsed->header_length);
    printf("\npayload:      %lu bytes\n", parsed->payload_length);
    for (piece = parsed->payload; piece != NULL; piece = piece->next) {
        viqmsg_write_hex_dump(stdout, offset, piece->bytes, piece->length);
        offset += (unsigned long)piece->length;
    }
}

void viqmsg_print_json(const struct viqmsg_parsed *parsed, int with_payload)
{
    const struct viqmsg_piece *piece;
    fputs("{\"first\": ", stdout);
    viqmsg_write_json_string(stdout, parsed->first);
    fputs(", \"second\": ", stdout);
    if (parsed->second != NULL)
        viqmsg_write_json_string(stdout, parsed->second);
    else
        fputs("null", stdout);
    fputs(", \"first_hex\": \"", stdout);
    viqmsg_write_hex(stdout, (const unsigned char *)parsed->first, strlen(parsed->first));
    fputs("\", \"second_hex\": ", stdout);
    if (parsed->second != NULL) {
        putc('"', stdout);
        viqmsg_write_hex(stdout, (const unsigned char *)parsed->second, strlen(parsed->second));
        putc('"', stdout);
    } else {
        fputs("null", stdout);
    }
    printf(", \"header_length\": %lu, \"header_hex\": \"", (unsigned long)parsed->header_length);
    viqmsg_write_hex(stdout, parsed->header, parsed->header_length);
    printf("\", \"payload_length\": %lu", parsed->payload_length);
    if (with_payload) {
        fputs(", \"payload\": \"", stdout);
        for (piece = parsed->payload; piece != NULL; piece = piece->next)
            viqmsg_write_base64(stdout, piece->bytes, piece->length);
        putc('"', stdout);
    }
    fputs("}\n", stdout);
}
