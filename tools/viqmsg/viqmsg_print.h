/* SPDX-License-Identifier: MIT */
/* parse's two ways of showing a message on standard output: the dump for
 * people and the JSON for scripts. */
#ifndef VIQMSG_PRINT_H
#define VIQMSG_PRINT_H

#include <stddef.h>

#include "viqmsg.h"

/* A payload held whole, in pieces, for what has to see all of it before it
 * prints: its length heads the dump, and a terminal gets it only when it is
 * text. */
struct viqmsg_piece {
    struct viqmsg_piece *next;
    size_t length;
    unsigned char bytes[VIQMSG_PIECE_SIZE];
};

/* A message as parse read it. */
struct viqmsg_parsed {
    const unsigned char *header; /* as received, before any trimming */
    size_t header_length;        /* line feed included */
    const char *first;
    const char *second; /* NULL: the header has no second field */
    unsigned long payload_length;
    const struct viqmsg_piece *payload; /* NULL when the payload went elsewhere */
};

void viqmsg_print_dump(const struct viqmsg_parsed *parsed);

/* The JSON leaves the "payload" member out when `with_payload` is zero. */
void viqmsg_print_json(const struct viqmsg_parsed *parsed, int with_payload);

#endif /* VIQMSG_PRINT_H */
