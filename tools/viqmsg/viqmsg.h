/* SPDX-License-Identifier: MIT */
/*
 * What the parts of viqmsg share: the exit statuses, the command line taken
 * apart, the way errors are told, and the one buffer that grows.
 */
#ifndef VIQMSG_H
#define VIQMSG_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "viqmsg_io.h"

/* Exit statuses, documented in the help text, the README and the manual
 * page. Each result code of the library has its own, equal to the code's
 * low byte. */
enum viqmsg_exit {
    VIQMSG_EXIT_OK = 0,
    VIQMSG_EXIT_UNKNOWN_RESULT = 1, /* a result code this viqmsg does not know */
    VIQMSG_EXIT_USAGE = 2,
    VIQMSG_EXIT_INPUT = 3,
    VIQMSG_EXIT_OUTPUT = 4,
    VIQMSG_EXIT_NOMEM = 5,
    VIQMSG_EXIT_TOOLONG = 6,
    VIQMSG_EXIT_NONCONFORMING = 7, /* check found a departure; build --strict */
    VIQMSG_EXIT_NOLINE = 9
};

/* Payload bytes travel in pieces of this size: a multiple of 16 and of 3, so
 * that the hex dump's lines and base64's groups never straddle two. */
#define VIQMSG_PIECE_SIZE ((size_t)3 * 262144)

enum viqmsg_command { VIQMSG_BUILD, VIQMSG_PARSE, VIQMSG_CHECK };

/* The command line of one command, taken apart. */
struct viqmsg_arguments {
    const char *operands[2];
    int operand_count;
    const char *payload;     /* -p / --payload */
    const char *output;      /* -o / --output */
    const char *payload_hex; /* --payload-hex */
    const char *hex[2];      /* --first-hex, --second-hex */
    int json;                /* --json */
    int raw;                 /* --raw */
    int strict;              /* --strict */
};

enum viqmsg_arguments_outcome {
    VIQMSG_ARGUMENTS_OK,
    VIQMSG_ARGUMENTS_HELP,
    VIQMSG_ARGUMENTS_VERSION,
    VIQMSG_ARGUMENTS_BAD /* reported */
};

/* viqmsg_options.c: takes apart argv[2] onwards for `command`, whose name
 * is argv[1]. */
enum viqmsg_arguments_outcome viqmsg_read_arguments(enum viqmsg_command command, int argc,
                                                    char **argv, struct viqmsg_arguments *args);
void viqmsg_print_help(void);
void viqmsg_print_version(void);

/* Tells a usage error, "viqmsg: COMMAND: PROBLEM 'ARGUMENT'" (without the
 * command when it is NULL, without the argument when it is NULL), then the
 * short usage. Returns VIQMSG_EXIT_USAGE. */
enum viqmsg_exit viqmsg_usage_error(const char *command, const char *problem, const char *argument);

/* viqmsg.c: one line on standard error, "viqmsg: COMMAND: " and then the
 * text that `format` makes, as printf() would. */
void viqmsg_complain(const char *command, const char *format, ...);

/* Tells a failed library call, naming its result code, and returns the exit
 * status for it; the rest of the line says what the call was given. */
enum viqmsg_exit viqmsg_report_result(const char *command, uint32_t code, const char *format, ...);

/* How an input or output is named in messages: "standard input" or, for a
 * file, its role and path, as in "payload 'data.bin'". */
struct viqmsg_stream_name {
    const char *text;
    char *owned; /* the block behind `text`, when one was needed */
};
void viqmsg_name_stream(struct viqmsg_stream_name *name, const char *path, const char *role,
                        const char *standard);
void viqmsg_forget_stream_name(struct viqmsg_stream_name *name);

/* Tells why an input or output did not open (errno, when no better reason
 * is known) and returns `status`. */
enum viqmsg_exit viqmsg_report_open(const char *command, enum viqmsg_open_status opened,
                                    const char *name, enum viqmsg_exit status);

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

/* A message being read, as parse and check read one: the header whole,
 * then the payload a piece at a time. */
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

/* Refuses (exit 4, one line) an output at `output_path` that is the same file
 * as the input `input`: writing it would destroy what is being read. */
enum viqmsg_exit viqmsg_refuse_same_file(const char *command, FILE *input, const char *input_name,
                                         const char *output_path, const char *output_role);

/* viqmsg_parse.c: opens the message at `path` ("-": standard input) and
 * reads its header: the bytes up to and including the first line feed, or
 * all of them when there is none. Refuses a message longer than the parser
 * takes. Whatever it returns, viqmsg_close_message() is called after. */
enum viqmsg_exit viqmsg_open_message(struct viqmsg_message_input *input, const char *command,
                                     const char *path);

/* Fills `buffer` with the next VIQMSG_PIECE_SIZE payload bytes, fewer only
 * at the end of the input, or reports why not. */
enum viqmsg_exit viqmsg_next_piece(struct viqmsg_message_input *input, unsigned char *buffer,
                                   size_t *length_out);

void viqmsg_close_message(struct viqmsg_message_input *input);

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

/* viqmsg_print.c: parse's two ways of showing a message on standard output.
 * The JSON leaves the "payload" member out when `with_payload` is zero. */
void viqmsg_print_dump(const struct viqmsg_parsed *parsed);
void viqmsg_print_json(const struct viqmsg_parsed *parsed, int with_payload);

/* viqmsg_build.c, viqmsg_parse.c and viqmsg_check.c: the commands. */
enum viqmsg_exit viqmsg_build(const struct viqmsg_arguments *args);
enum viqmsg_exit viqmsg_parse(const struct viqmsg_arguments *args);
enum viqmsg_exit viqmsg_check(const struct viqmsg_arguments *args);

#endif /* VIQMSG_H */
