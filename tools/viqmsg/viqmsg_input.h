/* SPDX-License-Identifier: MIT */
/*
 * A message as parse and check read it: the header whole, in one block that
 * grows, then the payload a piece at a time; and the refusal of an output
 * that is the same file as the input being read.
 */
#ifndef VIQMSG_INPUT_H
#define VIQMSG_INPUT_H

#include <stddef.h>
#include <stdio.h>

#include "viqmsg.h"
#include "viqmsg_report.h"

/* Bytes in one block from malloc() that grows by doubling: the library
 * takes a header in one. */
struct viqmsg_buffer {
    unsigned char *bytes;
    size_t length;   /* bytes in use */
    size_t capacity; /* bytes allocated */
};

/* Grows the block: to `first` bytes when it has none, then to twice its
 * capacity, never past `limit`. Returns 0, or -1 when memory is short or the
 * size does not fit in a size_t; the block stays as it was then. */
int viqmsg_buffer_grow(struct viqmsg_buffer *buffer, unsigned long long first,
                       unsigned long long limit);
void viqmsg_buffer_free(struct viqmsg_buffer *buffer);

/* A message being read. */
struct viqmsg_message_input {
    const char *command; /* for error lines */
    FILE *in;
    struct viqmsg_stream_name name;
    struct viqmsg_buffer read;    /* the header, and payload bytes read with it */
    size_t header_length;         /* through the line feed, or all bytes when there is none */
    const unsigned char *pending; /* payload bytes in `read` not yet handed on */
    size_t pending_length;
    unsigned long long message_length; /* read so far, header included */
    int ended;                         /* the input's end was reached */
};

/* Opens the message at `path` ("-": standard input) and reads its header:
 * the bytes up to and including the first line feed, or all of them when
 * there is none. Refuses a message longer than VIQMSG_READER_MAX. Whatever
 * it returns, viqmsg_close_message() is called after. */
enum viqmsg_exit viqmsg_open_message(struct viqmsg_message_input *input, const char *command,
                                     const char *path);

/* Non-zero when the header that viqmsg_open_message() read ends with its
 * line feed. */
int viqmsg_message_has_line_feed(const struct viqmsg_message_input *input);

/* Fills `buffer` with the next VIQMSG_PIECE_SIZE payload bytes, fewer only
 * at the end of the input, or reports why not. */
enum viqmsg_exit viqmsg_next_piece(struct viqmsg_message_input *input, unsigned char *buffer,
                                   size_t *length_out);

void viqmsg_close_message(struct viqmsg_message_input *input);

/* Refuses (exit 4, one line) an output at `output_path` that is the same file
 * as the input `input`: writing it would destroy what is being read. */
enum viqmsg_exit viqmsg_refuse_same_file(const char *command, FILE *input, const char *input_name,
                                         const char *output_path, const char *output_role);

#endif /* VIQMSG_INPUT_H */
