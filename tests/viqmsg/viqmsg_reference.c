/* SPDX-License-Identifier: MIT */
/*
 * What the library itself makes of a whole message, for viqmsg_test.py to
 * hold viqmsg's streamed parse against:
 *
 *   viqmsg_reference MESSAGE PAYLOAD_OUT
 *
 * reads MESSAGE whole, hands all of it to net_parse_authmsg(), writes the
 * payload package's bytes to PAYLOAD_OUT and prints the first and the second
 * field in hex, one a line ("-" when there is none). Exits with the result
 * code's low byte, or 100 when it cannot do its own work.
 */
#include <stdio.h>
#include <stdlib.h>

#include <viq/viqc.h>
#include <viq/viqlib.h>

static void print_hex(const char *text)
{
    const unsigned char *at;
    if (text == NULL)
        putchar('-');
    for (at = (const unsigned char *)text; at != NULL && *at != '\0'; ++at)
        printf("%02x", *at);
    putchar('\n');
}

int main(int argc, char **argv)
{
    FILE *in;
    FILE *out;
    unsigned char *message;
    long length;
    char *first = NULL;
    char *second = NULL;
    viqc_package package = {0, 0, 0};
    uint32_t code;

    if (argc != 3 || (in = fopen(argv[1], "rb")) == NULL)
        return 100;
    if (fseek(in, 0, SEEK_END) != 0 || (length = ftell(in)) < 0 || fseek(in, 0, SEEK_SET) != 0)
        return 100;
    message = (unsigned char *)malloc((size_t)length + 1);
    if (message == NULL || fread(message, 1, (size_t)length, in) != (size_t)length)
        return 100;
    fclose(in);

    code = net_parse_authmsg(message, (int32_t)length, &second, &package, &first);
    out = fopen(argv[2], "wb");
    if (out == NULL ||
        (package.size != 0 && fwrite(package.contents, 1, package.size, out) != package.size) ||
        fclose(out) != 0)
        return 100;
    print_hex(first);
    print_hex(second);
    viqc_rtfree(first);
    viqc_rtfree(second);
    viqc_release_package(&package);
    free(message);
    return (int)(code & 0xff);
}
