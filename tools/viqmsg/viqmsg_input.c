/* SPDX-License-Identifier: MIT */
/* The message input of parse and check, and the same-file refusal. */
#include "viqmsg_input.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "viqmsg_io.h"

/* Reads one message from a file or standard input as a header block followed by payload pieces,
   and refuses an output that is the same file as the input. Opening reads until the first line
   feed; payload bytes that arrived with the header stay in the block, and the first call for a
   piece hands them out before reading more. Those pending bytes are a pointer into the block,
   which must therefore not grow or be freed before that call. Failures are reported where they are
   found and travel up as an exit status. */
int viqmsg_buffer_grow(struct viqmsg_buffer *buffer, unsigned long long first,
                       unsigned long long limit)
{
    /* With `first` 100 and `limit` 250 the capacities are 100, 200 and 250; the next call then
       fails, as there is no room to grow. */
    unsigned long long next = buffer->capacity == 0 ? first : 2ull * buffer->capacity;
    unsigned char *grown;
    if (next > limit)
        next = limit;
    if (next <= buffer->capacity || next > (size_t)-1)
        return -1;
    /* The result is kept apart because a failed realloc() leaves the old block allocated, and it
       still has to be freed. */
    grown = (unsigned char *)realloc(buffer->bytes, (size_t)next);
    if (grown == NULL)
        return -1;
    buffer->bytes = grown;
    buffer->capacity = (size_t)next;
    return 0;
}

/* The emptied record can be grown or freed again. */
void viqmsg_buffer_free(struct viqmsg_buffer *buffer)
{
    free(buffer->bytes);
    buffer->bytes = NULL;
    buffer->length = 0;
    buffer->capacity = 0;
}

static enum viqmsg_exit report_too_long(const struct viqmsg_message_input *input)
{
    viqmsg_complain(input->command,
                    "%s is longer than %lu bytes, the longest message the parser takes; refused",
                    input->name.text, (unsigned long)VIQMSG_READER_MAX);
    return VIQMSG_EXIT_TOOLONG;
}

static enum viqmsg_exit report_unreadable(const struct viqmsg_message_input *input)
{
    /* The reason comes from errno, so nothing that may change it belongs between the failing read
       and this call. */
    viqmsg_complain(input->command, "cannot read %s: %s", input->name.text, strerror(errno));
    return VIQMSG_EXIT_INPUT;
}

/* Reads up to the first line feed, a piece at a time, into one block: the
 * library takes the header in one. */
static enum viqmsg_exit read_header(struct viqmsg_message_input *input)
{
    struct viqmsg_buffer *read = &input->read;
    for (;;) {
        size_t wanted;
        size_t got;
        const unsigned char *line_feed;
        /* One byte past the longest message shows that it is longer. */
        if (read->length == read->capacity &&
            viqmsg_buffer_grow(read, VIQMSG_PIECE_SIZE, VIQMSG_READER_MAX + 1ull) != 0) {
            if (read->capacity == 0)
                viqmsg_complain(input->command, "out of memory");
            else
                viqmsg_complain(input->command, "the header of %s does not fit in memory",
                                input->name.text);
            return VIQMSG_EXIT_NOMEM;
        }
        /* The growth step has just made room if the block was full, so at least one byte is asked
           for. */
        wanted = read->capacity - read->length < VIQMSG_PIECE_SIZE ? read->capacity - read->length
                                                                   : VIQMSG_PIECE_SIZE;
        got = fread(read->bytes + read->length, 1, wanted, input->in);
        /* Only the new bytes are searched; the earlier ones held no line feed, or the loop would
           have ended. */
        line_feed = (const unsigned char *)memchr(read->bytes + read->length, '\n', got);
        read->length += got;
        input->message_length = read->length;
        /* A terminal would be read again after its end of input. */
        input->ended = got < wanted;
        /* A short read sets `ended` for an error as well as for the end, so the error must be
           ruled out before the header is accepted. */
        if (ferror(input->in))
            return report_unreadable(input);
        if (read->length > VIQMSG_READER_MAX)
            return report_too_long(input);
        if (line_feed != NULL || input->ended) {
            /* For "ab\ncd" the line feed is at index 2, the header length is 3 and the two bytes
               "cd" are pending. */
            input->header_length =
                line_feed != NULL ? (size_t)(line_feed - read->bytes) + 1 : read->length;
            /* Taken only now that the block has stopped growing, since realloc() may move it. */
            input->pending = read->bytes + input->header_length;
            input->pending_length = read->length - input->header_length;
            return VIQMSG_EXIT_OK;
        }
    }
}

enum viqmsg_exit viqmsg_open_message(struct viqmsg_message_input *input, const char *command,
                                     const char *path)
{
    enum viqmsg_open_status opened;
    /* Clearing everything first lets viqmsg_close_message() follow any of the early returns. */
    memset(input, 0, sizeof *input);
    input->command = command;
    viqmsg_name_stream(&input->name, path, "input", "standard input");
    opened = viqmsg_open_input(path, &input->in);
    if (opened != VIQMSG_OPENED)
        return viqmsg_report_open(command, opened, input->name.text, VIQMSG_EXIT_INPUT);
    /* A file that is too long is refused before any of it is read. */
    if (viqmsg_regular_file_size(input->in) > (long long)VIQMSG_READER_MAX)
        return report_too_long(input);
    /* A pipe or terminal has size -1 and passes the check above, so the length is counted again
       while reading. */
    return read_header(input);
}

int viqmsg_message_has_line_feed(const struct viqmsg_message_input *input)
{
    /* An empty input has header length 0, and the first test keeps the index from wrapping around. */
    return input->header_length != 0 && input->read.bytes[input->header_length - 1] == '\n';
}

enum viqmsg_exit viqmsg_next_piece(struct viqmsg_message_input *input, unsigned char *buffer,
                                   size_t *length_out)
{
    /* Fewer than VIQMSG_PIECE_SIZE bytes can be pending, because the read that brought them also
       brought the line feed. The subtraction below therefore cannot wrap; `buffer` must hold a
       whole piece. */
    size_t length = input->pending_length;
    memcpy(buffer, input->pending, length);
    input->pending_length = 0;
    if (!input->ended) {
        const size_t got = fread(buffer + length, 1, VIQMSG_PIECE_SIZE - length, input->in);
        input->message_length += got;
        length += got;
        /* Once the end is noted, later calls return a length of 0 with success. A payload that
           fills its last piece exactly shows its end through such an empty piece. */
        if (length < VIQMSG_PIECE_SIZE) {
            if (ferror(input->in))
                return report_unreadable(input);
            input->ended = 1;
        }
        /* A pipe has no size to check beforehand: this is where it crosses. */
        if (input->message_length > VIQMSG_READER_MAX)
            return report_too_long(input);
    }
    *length_out = length;
    return VIQMSG_EXIT_OK;
}

void viqmsg_close_message(struct viqmsg_message_input *input)
{
    /* The stream is still NULL when opening failed. */
    if (input->in != NULL)
        viqmsg_close_input(input->in);
    input->in = NULL;
    viqmsg_buffer_free(&input->read);
    viqmsg_forget_stream_name(&input->name);
}

enum viqmsg_exit viqmsg_refuse_same_file(const char *command, FILE *input, const char *input_name,
                                         const char *output_path, const char *output_role)
{
    struct viqmsg_file_id read_from;
    struct viqmsg_file_id written_to;
    viqmsg_stream_id(input, &read_from);
    /* A pipe or terminal has no known identity and cannot be overwritten by name, so the output is
       not looked at. */
    if (!read_from.known)
        return VIQMSG_EXIT_OK;
    viqmsg_path_id(output_path, &written_to);
    /* An output that does not exist yet has no known identity and compares as different. */
    if (!viqmsg_same_file(&read_from, &written_to))
        return VIQMSG_EXIT_OK;
    if (strcmp(output_path, VIQMSG_STANDARD_STREAM) == 0)
        viqmsg_complain(command,
                        "standard output is the same file as %s, which writing it would "
                        "destroy; refused",
                        input_name);
    else
        viqmsg_complain(command,
                        "%s '%s' is the same file as %s, which writing it would destroy; "
                        "refused",
                        output_role, output_path, input_name);
    return VIQMSG_EXIT_OUTPUT;
}
