/* SPDX-License-Identifier: MIT */
/* Builds the message "VIQ alpha beta" with a four-byte payload, parses it
 * back, prints both sides and releases everything it was handed. It exits
 * non-zero unless the parse gives back what went in, so the tests build and
 * run it as a user's program: in C89 and C99, against the build tree, an
 * embedding project, the installed packages and the release archives. */
#include <stdio.h>
#include <string.h>

#include <viq/viqlib.h>

static void print_bytes(const unsigned char *bytes, uint32_t count)
{
    uint32_t i;
    for (i = 0; i < count; ++i)
        printf(" %02x", bytes[i]);
    printf("\n");
}

int main(void)
{
    /* Payload bytes are not text: a NUL or a line feed passes unchanged. */
    unsigned char payload[4] = {0x00, 0x0a, 0x0d, 0xff};
    viqc_package outgoing = {0, 0, 0};
    viqc_package incoming = {0, 0, 0};
    unsigned char *message = NULL;
    uint32_t length = 0;
    char *first = NULL;
    char *second = NULL;
    uint32_t result;
    int same;

    outgoing.contents = payload;
    outgoing.size = sizeof payload;
    result = net_create_authmsg("alpha", "beta", &outgoing, &message, &length);
    if (result != 0) {
        fprintf(stderr, "net_create_authmsg failed: 0x%08lx\n", (unsigned long)result);
        return 1;
    }
    printf("built %lu bytes:", (unsigned long)length);
    print_bytes(message, length);
    same = length == 19 && memcmp(message, "VIQ alpha beta\n\0\n\r\377", 19) == 0;

    /* The parser edits the header bytes in place; the message is ours. */
    result = net_parse_authmsg(message, (int32_t)length, &second, &incoming, &first);
    if (result == 0) {
        printf("parsed first field \"%s\", second field \"%s\", %lu payload bytes:", first,
               second != NULL ? second : "", (unsigned long)incoming.size);
        print_bytes((const unsigned char *)incoming.contents, incoming.size);
        same = same && strcmp(first, "alpha") == 0 && second != NULL &&
               strcmp(second, "beta") == 0 && incoming.size == sizeof payload &&
               memcmp(incoming.contents, payload, sizeof payload) == 0;
    } else {
        fprintf(stderr, "net_parse_authmsg failed: 0x%08lx\n", (unsigned long)result);
    }

    /* Everything the library handed out goes back through the companion,
     * also after a failure: unwritten outputs still hold NULL. */
    viqc_rtfree(message);
    viqc_rtfree(first);
    viqc_rtfree(second);
    viqc_release_package(&incoming);
    if (!same) {
        fprintf(stderr, "the round trip gave back something else\n");
        return 2;
    }
    puts("round trip ok");
    return 0;
}
