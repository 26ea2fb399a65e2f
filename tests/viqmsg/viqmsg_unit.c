/* SPDX-License-Identifier: MIT */
/*
 * viqmsg's message reader and its same-file refusal as C functions, where a
 * case costs a file, not a process: the pieces of a payload, a header that
 * outgrows its block, the reader's limits, a stream that ends early, a pipe,
 * and an output that is its input by another name.
 *
 * usage: viqmsg_unit FOLDER   (an empty folder for the files it makes)
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64
#endif

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define dup2 _dup2
#define close _close
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "viqmsg_input.h"

static int failures;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            printf("%s:%d: %s\n", __FILE__, __LINE__, #condition);                                 \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

struct workspace {
    const char *folder;
    char errors_path[1024]; /* where standard error goes */
    char errors[4096];      /* what the last call said there */
    char path[1024];        /* the last that path_of() made */
};

static const char *path_of(struct workspace *work, const char *name)
{
    snprintf(work->path, sizeof work->path, "%s/%s", work->folder, name);
    return work->path;
}

static void write_file(const char *path, const unsigned char *bytes, size_t length)
{
    FILE *file = fopen(path, "wb");
    CHECK(file != NULL && fwrite(bytes, 1, length, file) == length && fclose(file) == 0);
}

/* Standard error goes to a file of the workspace, read back after each
 * call and emptied again. */
static void listen(struct workspace *work)
{
    fflush(stderr);
    CHECK(freopen(work->errors_path, "wb", stderr) != NULL);
}

static const char *heard(struct workspace *work)
{
    FILE *file;
    size_t length = 0;
    fflush(stderr);
    file = fopen(work->errors_path, "rb");
    if (file != NULL) {
        length = fread(work->errors, 1, sizeof work->errors - 1, file);
        fclose(file);
    }
    work->errors[length] = '\0';
    listen(work);
    return work->errors;
}

static unsigned char pattern(size_t at)
{
    return (unsigned char)(at * 7 + at / 251);
}

/* The header, then pieces of VIQMSG_PIECE_SIZE bytes but the last, which
 * ends with the input, whether the file is longer or shorter than one. */
static void test_pieces(struct workspace *work)
{
    static const size_t payloads[] = {0, 5, VIQMSG_PIECE_SIZE - 8, VIQMSG_PIECE_SIZE + 5};
    const size_t most = VIQMSG_PIECE_SIZE + 13;
    unsigned char *message = (unsigned char *)malloc(most);
    unsigned char *piece = (unsigned char *)malloc(VIQMSG_PIECE_SIZE);
    size_t i;
    CHECK(message != NULL && piece != NULL);
    if (message == NULL || piece == NULL)
        return;
    memcpy(message, "VIQ a b\n", 8);
    for (i = 8; i < most; ++i)
        message[i] = pattern(i);
    for (i = 0; i < sizeof payloads / sizeof payloads[0]; ++i) {
        struct viqmsg_message_input input;
        size_t at = 8;
        size_t length = VIQMSG_PIECE_SIZE;
        write_file(path_of(work, "pieces"), message, 8 + payloads[i]);
        CHECK(viqmsg_open_message(&input, "test", work->path) == VIQMSG_EXIT_OK);
        CHECK(input.header_length == 8 && viqmsg_message_has_line_feed(&input));
        while (length == VIQMSG_PIECE_SIZE) {
            CHECK(viqmsg_next_piece(&input, piece, &length) == VIQMSG_EXIT_OK);
            CHECK(length == (8 + payloads[i] - at < VIQMSG_PIECE_SIZE ? 8 + payloads[i] - at
                                                                      : VIQMSG_PIECE_SIZE));
            CHECK(memcmp(piece, message + at, length) == 0);
            at += length;
        }
        CHECK(at == 8 + payloads[i] && input.message_length == at);
        viqmsg_close_message(&input);
        CHECK(strcmp(heard(work), "") == 0);
    }
    free(piece);
    free(message);
}

/* A header longer than the first block, and inputs that end before a line
 * feed: all of their bytes are the header then. */
static void test_headers(struct workspace *work)
{
    static const struct {
        size_t length; /* of the message */
        size_t header; /* where the line feed is, or the length for none */
        int line_feed; /* whether there is one */
    } cases[] = {
        {0, 0, 0},
        {7, 7, 0},
        {2 * VIQMSG_PIECE_SIZE + 9, 2 * VIQMSG_PIECE_SIZE + 5, 1},
        {VIQMSG_PIECE_SIZE + 1, VIQMSG_PIECE_SIZE + 1, 0},
    };
    unsigned char *message = (unsigned char *)malloc(2 * VIQMSG_PIECE_SIZE + 9);
    unsigned char piece[16];
    size_t i;
    CHECK(message != NULL);
    if (message == NULL)
        return;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        struct viqmsg_message_input input;
        size_t length = 99;
        memset(message, 'h', cases[i].length);
        if (cases[i].line_feed)
            message[cases[i].header - 1] = '\n';
        write_file(path_of(work, "header"), message, cases[i].length);
        CHECK(viqmsg_open_message(&input, "test", work->path) == VIQMSG_EXIT_OK);
        CHECK(input.header_length == cases[i].header);
        CHECK(viqmsg_message_has_line_feed(&input) == cases[i].line_feed);
        CHECK(memcmp(input.read.bytes, message, cases[i].header) == 0);
        /* What follows the line feed, read with the header, comes first. */
        if (cases[i].line_feed) {
            CHECK(viqmsg_next_piece(&input, piece, &length) == VIQMSG_EXIT_OK);
            CHECK(length == cases[i].length - cases[i].header);
        }
        viqmsg_close_message(&input);
    }
    CHECK(strcmp(heard(work), "") == 0);
    free(message);
}

/* A file one byte longer than the reader takes is refused unread; a file
 * that is missing is told as such. */
static void test_refusals(struct workspace *work)
{
    struct viqmsg_message_input input;
    char expected[1200];
    const char *path = path_of(work, "too-long");
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    CHECK(fd >= 0);
    if (fd < 0)
        return;
        /* Sparse: one byte written past the reader's limit. */
#if defined(_WIN32)
    _setmode(fd, _O_BINARY);
    CHECK(_lseeki64(fd, (long long)VIQMSG_READER_MAX, SEEK_SET) == (long long)VIQMSG_READER_MAX);
#else
    CHECK(lseek(fd, (off_t)VIQMSG_READER_MAX, SEEK_SET) == (off_t)VIQMSG_READER_MAX);
#endif
    CHECK(write(fd, "x", 1) == 1);
    close(fd);
    CHECK(viqmsg_open_message(&input, "test", path) == VIQMSG_EXIT_TOOLONG);
    CHECK(input.read.capacity == 0);
    viqmsg_close_message(&input);
    snprintf(expected, sizeof expected,
             "viqmsg: test: input '%s' is longer than 2147483647 bytes, the longest message the "
             "parser takes; refused\n",
             path);
    CHECK(strcmp(heard(work), expected) == 0);
    remove(path);

    path = path_of(work, "missing");
    CHECK(viqmsg_open_message(&input, "test", path) == VIQMSG_EXIT_INPUT);
    viqmsg_close_message(&input);
    snprintf(expected, sizeof expected, "viqmsg: test: cannot open input '%s': %s\n", path,
             strerror(ENOENT));
    CHECK(strcmp(heard(work), expected) == 0);
}

/* The block grows by doubling up to its limit, and no further. */
static void test_buffer_limit(void)
{
    static const size_t capacities[] = {4, 8, 10};
    struct viqmsg_buffer buffer = {NULL, 0, 0};
    size_t i;
    for (i = 0; i < sizeof capacities / sizeof capacities[0]; ++i) {
        CHECK(viqmsg_buffer_grow(&buffer, 4, 10) == 0);
        CHECK(buffer.capacity == capacities[i]);
    }
    CHECK(viqmsg_buffer_grow(&buffer, 4, 10) == -1 && buffer.capacity == 10);
    viqmsg_buffer_free(&buffer);
    CHECK(buffer.bytes == NULL && buffer.capacity == 0);
}

/* Standard input as a pipe, which has no size: read to its end. */
static void test_pipe(struct workspace *work)
{
    static const char message[] = "VIQ p q\nthe payload";
    struct viqmsg_message_input input;
    unsigned char *piece = (unsigned char *)malloc(VIQMSG_PIECE_SIZE);
    size_t length = 0;
    int ends[2];
#if defined(_WIN32)
    CHECK(_pipe(ends, 4096, _O_BINARY) == 0);
#else
    CHECK(pipe(ends) == 0);
#endif
    CHECK(piece != NULL);
    if (piece == NULL)
        return;
    CHECK(write(ends[1], message, sizeof message - 1) == (int)(sizeof message - 1));
    close(ends[1]);
    CHECK(dup2(ends[0], 0) == 0);
    close(ends[0]);
    CHECK(viqmsg_open_message(&input, "test", "-") == VIQMSG_EXIT_OK);
    CHECK(input.header_length == 8 && viqmsg_message_has_line_feed(&input));
    CHECK(viqmsg_next_piece(&input, piece, &length) == VIQMSG_EXIT_OK);
    CHECK(length == sizeof message - 1 - 8 && memcmp(piece, "the payload", length) == 0);
    viqmsg_close_message(&input);
    CHECK(strcmp(heard(work), "") == 0);
    free(piece);
}

/* An output that is the input, by its own name or another, is refused with
 * one line; any other output is let through without a word. */
static void test_same_file(struct workspace *work)
{
    char input_path[1024];
    static const char *const others[] = {"other", "missing", NULL}; /* NULL: standard output */
    char expected[2400];
    FILE *input;
    size_t i;
    strcpy(input_path, path_of(work, "input"));
    write_file(input_path, (const unsigned char *)"VIQ a b\n", 8);
    write_file(path_of(work, "other"), (const unsigned char *)"x", 1);
    input = fopen(input_path, "rb");
    CHECK(input != NULL);
    if (input == NULL)
        return;

    CHECK(viqmsg_refuse_same_file("test", input, "input 'in'", input_path, "payload") ==
          VIQMSG_EXIT_OUTPUT);
    snprintf(expected, sizeof expected,
             "viqmsg: test: payload '%s' is the same file as input 'in', which writing it would "
             "destroy; refused\n",
             input_path);
    CHECK(strcmp(heard(work), expected) == 0);
    /* Another spelling of the same path. */
    snprintf(expected, sizeof expected, "%s/./input", work->folder);
    CHECK(viqmsg_refuse_same_file("test", input, "in", expected, "output") == VIQMSG_EXIT_OUTPUT);
    CHECK(strstr(heard(work), "is the same file as in,") != NULL);
#if !defined(_WIN32)
    remove(path_of(work, "link"));
    CHECK(link(input_path, work->path) == 0);
    CHECK(viqmsg_refuse_same_file("test", input, "in", work->path, "output") == VIQMSG_EXIT_OUTPUT);
    CHECK(strstr(heard(work), "is the same file as in,") != NULL);
#endif

    remove(path_of(work, "missing"));
    for (i = 0; i < sizeof others / sizeof others[0]; ++i) {
        const char *other = others[i] != NULL ? path_of(work, others[i]) : VIQMSG_STANDARD_STREAM;
        CHECK(viqmsg_refuse_same_file("test", input, "in", other, "output") == VIQMSG_EXIT_OK);
        CHECK(strcmp(heard(work), "") == 0);
    }
    fclose(input);
}

int main(int argc, char **argv)
{
    struct workspace work;
    if (argc != 2) {
        fputs("usage: viqmsg_unit FOLDER\n", stderr);
        return 2;
    }
    work.folder = argv[1];
    snprintf(work.errors_path, sizeof work.errors_path, "%s/errors", work.folder);
    listen(&work);
    test_pieces(&work);
    test_headers(&work);
    test_refusals(&work);
    test_buffer_limit();
    test_pipe(&work);
    test_same_file(&work);
    printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
