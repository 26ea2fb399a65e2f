/* SPDX-License-Identifier: MIT */
/* A program of a viqlib user, built against an installed package: it
 * round-trips one message through the installed libraries. */
#include <stdio.h>
#include <string.h>

#include <viq/viqlib.h>

/* Builds a message from two texts and four bytes, parses it back and compares each part with what
   went in. The exit status is 1 if the build call fails, 2 if the parse fails or anything differs,
   and 0 otherwise. */
int main(void)
{
    unsigned char bytes[4] = {0x00, 0x0a, 0x0d, 0xff};
    viqc_package payload = {0, 0, 0};
    viqc_package received = {0, 0, 0};
    unsigned char *message = NULL;
    uint32_t length = 0;
    char *first = NULL;
    char *second = NULL;
    uint32_t result;
    int same;

    payload.contents = bytes;
    payload.size = sizeof bytes;
    result = net_create_authmsg("installed", "package", &payload, &message, &length);
    if (result != 0) {
        fprintf(stderr, "net_create_authmsg: 0x%08lx\n", (unsigned long)result);
        return 1;
    }
    result = net_parse_authmsg(message, (int32_t)length, &second, &received, &first);
    /* The length is 22 bytes of "VIQ installed package\n" plus 4 of payload. The result is tested
       first, so the fields are compared only after a successful parse. */
    same = result == 0 && length == 26 && strcmp(first, "installed") == 0 && second != NULL &&
           strcmp(second, "package") == 0 && received.size == sizeof bytes &&
           memcmp(received.contents, bytes, sizeof bytes) == 0;
    viqc_rtfree(message);
    viqc_rtfree(first);
    viqc_rtfree(second);
    viqc_release_package(&received);
    if (!same) {
        fprintf(stderr, "round trip differs (result 0x%08lx)\n", (unsigned long)result);
        return 2;
    }
    puts("round trip through the installed package ok");
    return 0;
}
