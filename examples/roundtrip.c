/* SPDX-License-Identifier: MIT */
/* Builds the message "VIQ alpha beta" with a three-byte payload, parses it
 * back, prints both sides and releases everything it was handed. */
#include <stdio.h>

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
    unsigned char payload[3] = {0x01, 0x02, 0x03};
    viqc_package outgoing = {0, 0, 0};
    viqc_package incoming = {0, 0, 0};
    unsigned char *message = NULL;
    uint32_t length = 0;
    char *first = NULL;
    char *second = NULL;
    uint32_t result;

    outgoing.contents = payload;
    outgoing.size = sizeof payload;
    result = net_create_authmsg("alpha", "beta", &outgoing, &message, &length);
    if (result != 0) {
        fprintf(stderr, "net_create_authmsg failed: 0x%08lx\n", (unsigned long)result);
        return 1;
    }
    printf("built %lu bytes:", (unsigned long)length);
    print_bytes(message, length);

    /* The parser edits the header bytes in place; the message is ours. */
    result = net_parse_authmsg(message, (int32_t)length, &second, &incoming, &first);
    if (result == 0) {
        printf("parsed first field \"%s\", second field \"%s\", %lu payload bytes:", first,
               second != NULL ? second : "", (unsigned long)incoming.size);
        print_bytes((const unsigned char *)incoming.contents, incoming.size);
    } else {
        fprintf(stderr, "net_parse_authmsg failed: 0x%08lx\n", (unsigned long)result);
    }

    /* Everything the library handed out goes back through the companion,
     * also after a failure: unwritten outputs still hold NULL. */
    viqc_rtfree(message);
    viqc_rtfree(first);
    viqc_rtfree(second);
    viqc_release_package(&incoming);
    return result == 0 ? 0 : 1;
}
