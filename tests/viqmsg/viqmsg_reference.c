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
 *
 *   viqmsg_reference build FIRST_HEX SECOND_HEX PAYLOAD MESSAGE_OUT
 *
 * builds the message with the two fields (given in hex) and all bytes of
 * PAYLOAD as its package, in one net_create_authmsg() call, and writes it to
 * MESSAGE_OUT: the bytes that viqmsg's streamed build must match.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

/* A new NUL-terminated block with the bytes that `hex` spells. */
static char *from_hex(const char *hex)
{
    const size_t length = strlen(hex) / 2;
    char *text = (char *)malloc(length + 1);
    size_t i;
    unsigned byte;
    for (i = 0; text != NULL && i < length; ++i) {
        if (sscanf(hex + 2 * i, "%2x", &byte) != 1) {
            free(text);
            return NULL;
        }
        text[i] = (char)byte;
    }
    if (text != NULL)
        text[length] = '\0';
    return text;
}

/* All bytes of the file at `path` in a new block, or NULL. */
static unsigned char *read_file(const char *path, long *length)
{
    FILE *in = fopen(path, "rb");
    unsigned char *bytes;
    if (in == NULL)
        return NULL;
    if (fseek(in, 0, SEEK_END) != 0 || (*length = ftell(in)) < 0 || fseek(in, 0, SEEK_SET) != 0)
        return NULL;
    bytes = (unsigned char *)malloc((size_t)*length + 1);
    if (bytes == NULL || fread(bytes, 1, (size_t)*length, in) != (size_t)*length)
        return NULL;
    fclose(in);
    return bytes;
}

static int build(char **argv)
{
    char *first = from_hex(argv[2]);
    char *second = from_hex(argv[3]);
    long payload_length = 0;
    unsigned char *payload = read_file(argv[4], &payload_length);
    viqc_package package = {0, 0, 0};
    unsigned char *message = NULL;
    uint32_t length = 0;
    uint32_t code;
    FILE *out;
    if (first == NULL || second == NULL || payload == NULL)
        return 100;
    package.contents = payload;
    package.size = (uint32_t)payload_length;
    code = net_create_authmsg(first, second, &package, &message, &length);
    if (code != 0)
        return (int)(code & 0xff);
    out = fopen(argv[5], "wb");
    if (out == NULL || fwrite(message, 1, length, out) != length || fclose(out) != 0)
        return 100;
    viqc_rtfree(message);
    free(payload);
    free(first);
    free(second);
    return 0;
}

int main(int argc, char **argv)
{
    FILE *out;
    unsigned char *message;
    long length;
    char *first = NULL;
    char *second = NULL;
    viqc_package package = {0, 0, 0};
    uint32_t code;

    if (argc == 6 && strcmp(argv[1], "build") == 0)
        return build(argv);
    if (argc != 3 || (message = read_file(argv[1], &length)) == NULL)
        return 100;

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
