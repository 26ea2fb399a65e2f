/* SPDX-License-Identifier: MIT */
/*
 * The part of viqmsg's I/O that both systems share, built on the primitives
 * of viqmsg_io_private.h: outputs written through a temporary file and
 * renamed into place, and the standard streams in binary mode.
 */
#include "viqmsg_io_private.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static int is_standard_stream(const char *path)
{
    return strcmp(path, VIQMSG_STANDARD_STREAM) == 0;
}

enum viqmsg_open_status viqmsg_open_input(const char *path, FILE **stream_out)
{
    if (is_standard_stream(path)) {
        viqmsg_io_binary_mode(stdin);
        *stream_out = stdin;
        return VIQMSG_OPENED;
    }
    return viqmsg_io_open_file(path, 0, stream_out);
}

void viqmsg_close_input(FILE *stream)
{
    const int saved_errno = errno;
    if (stream != stdin)
        fclose(stream);
    errno = saved_errno;
}

int viqmsg_same_file(const struct viqmsg_file_id *a, const struct viqmsg_file_id *b)
{
    return a->known && b->known && a->volume == b->volume && a->index == b->index;
}

/* Creates a new file beside `path` to be renamed to it, storing its name.
 * Returns 0, or -1 when none can be made there. */
static int open_temporary(const char *path, struct viqmsg_output *output)
{
    const size_t size = strlen(path) + 48;
    int attempt;
    output->temporary = (char *)malloc(size);
    if (output->temporary == NULL)
        return -1;
    /* A name that another run, or a file of the user's, already holds is
     * passed over. */
    for (attempt = 0; attempt < 100; ++attempt) {
        snprintf(output->temporary, size, "%s.viqmsg-%lu-%d", path, viqmsg_io_process_id(),
                 attempt);
        output->stream = viqmsg_io_create_new(output->temporary);
        if (output->stream != NULL)
            return 0;
        if (errno != EEXIST)
            break;
    }
    free(output->temporary);
    output->temporary = NULL;
    return -1;
}

enum viqmsg_open_status viqmsg_open_output(const char *path, struct viqmsg_output *output)
{
    struct viqmsg_file_id before;
    enum viqmsg_open_status status;
    output->remove_on_failure = 0;
    output->temporary = NULL;
    if (is_standard_stream(path)) {
        fflush(stdout);
        viqmsg_io_binary_mode(stdout);
        output->stream = stdout;
        return VIQMSG_OPENED;
    }
    /* Where no temporary can be made (a folder that may not be written, a
     * name too long for the suffix) the file is written in place, as any
     * other program would write it. */
    if (!viqmsg_io_written_directly(path) && open_temporary(path, output) == 0)
        return VIQMSG_OPENED;
    viqmsg_path_id(path, &before);
    status = viqmsg_io_open_file(path, 1, &output->stream);
    /* Only what viqmsg made is taken away again: never a device, nor a file
     * that was there before. */
    if (status == VIQMSG_OPENED)
        output->remove_on_failure = !before.known && viqmsg_regular_file_size(output->stream) >= 0;
    return status;
}

int viqmsg_finish_output(struct viqmsg_output *output, const char *path, int failed)
{
    int error = errno;
    if (fflush(output->stream) != 0 || ferror(output->stream)) {
        failed = 1;
        error = errno;
    }
    if (output->stream != stdout && fclose(output->stream) != 0 && !failed) {
        failed = 1;
        error = errno;
    }
    if (output->temporary != NULL) {
        if (!failed && viqmsg_io_replace(output->temporary, path) != 0) {
            failed = 1;
            error = errno;
        }
        if (failed)
            viqmsg_io_remove(output->temporary);
        free(output->temporary);
        output->temporary = NULL;
    } else if (failed && output->remove_on_failure) {
        viqmsg_io_remove(path);
    }
    errno = error;
    return failed ? -1 : 0;
}
