/* SPDX-License-Identifier: MIT */
/* The public headers as a C99 program sees them, compiled with
 * -pedantic-errors, in both spellings that callers write; it also
 * round-trips one message through the libraries. */
#include <stdio.h>
#include <string.h>

#include <viq/viqlib.h>
#include <viq/viqc.h>

int main(void)
{
    unsigned char bytes[3] = {1, 2, 3};
    viqc_package package = {0, 0, 0};
    unsigned char *message = NULL;
    uint32_t length = 0;
    char *first = NULL;
    char *second = NULL;
    viqc_package received = {0, 0, 0};
    int ok;

    package.contents = bytes;
    package.size = sizeof bytes;
    if (net_create_authmsg("alpha", "beta", &package, &message, &length) != 0)
        return 1;
    ok = length == 18 && memcmp(message, "VIQ alpha beta\n\1\2\3", 18) == 0;
    if (net_parse_authmsg(message, (int32_t)length, &second, &received, &first) != 0)
        return 2;
    ok = ok && strcmp(first, "alpha") == 0 && strcmp(second, "beta") == 0 && received.size == 3 &&
         memcmp(received.contents, bytes, 3) == 0;
    viqc_rtfree(message);
    viqc_rtfree(first);
    viqc_rtfree(second);
    viqc_release_package(&received);
    puts(ok ? "round trip ok" : "round trip differs");
    return ok ? 0 : 3;
}
