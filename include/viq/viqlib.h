/* SPDX-License-Identifier: MIT */
/*
 * viqlib: builds and parses the authentication message.
 *
 * A message is one header line followed by payload bytes:
 *
 *     "VIQ" SP first SP second LF payload
 *
 * The message carries no length of its own and no terminating NUL; its
 * length always travels beside it. The library does no I/O and keeps no
 * state: both functions may run on several threads at once as long as each
 * thread passes its own buffers and packages.
 *
 * Every block that a function returns comes from viqc_rtalloc() and belongs
 * to the caller from the moment its address is stored, also when the call
 * then fails. Release texts and messages with viqc_rtfree() and packages
 * with viqc_release_package(); the library never frees anything.
 */
#ifndef VIQLIB_H
#define VIQLIB_H

/* The release of this header, for the preprocessor: a caller that needs
 * something added in 1.1 writes
 *     #if VIQLIB_VERSION_MAJOR > 1 || (VIQLIB_VERSION_MAJOR == 1 && VIQLIB_VERSION_MINOR >= 1)
 * Releases of one major version keep the binary interface, so a program
 * built against 1.x runs with the 1.y libraries for any y >= x. */
#define VIQLIB_VERSION_MAJOR 1
#define VIQLIB_VERSION_MINOR 1
#define VIQLIB_VERSION_PATCH 0
#define VIQLIB_VERSION "1.1.0"

/* viqc.h brings uint32_t and int32_t, for every compiler viqc.h serves. */
#include "viqc.h"

/* VIQLIB_BUILDING_DLL is set while viqlib itself is compiled as a shared
 * library; VIQLIB_USING_DLL may be set by a Windows caller that wants direct
 * dllimport calls (the import library works without it). */
#if defined(_WIN32)
#if defined(VIQLIB_BUILDING_DLL) && defined(VIQLIB_USING_DLL)
#error "Define at most one of VIQLIB_BUILDING_DLL and VIQLIB_USING_DLL"
#elif defined(VIQLIB_BUILDING_DLL)
#define VIQLIB_EXTERN __declspec(dllexport)
#elif defined(VIQLIB_USING_DLL)
#define VIQLIB_EXTERN __declspec(dllimport)
#else
#define VIQLIB_EXTERN
#endif
#elif defined(__GNUC__)
#define VIQLIB_EXTERN __attribute__((visibility("default")))
#else
#define VIQLIB_EXTERN
#endif

/* Result codes. 0 is success. */
#define NET_ERR_NOMEM 0x80000005u   /* viqc_rtalloc() returned NULL */
#define NET_ERR_TOOLONG 0x80000006u /* the message would not fit its limits */
#define NET_ERR_NOLINE 0x80000009u  /* none of the received bytes is a line feed */

/* The longest header that net_create_authmsg() writes, line feed included. */
#define NET_AUTHMSG_HEADER_MAX 2047u

/* The header's fixed bytes, "VIQ", two spaces and the line feed: a header
 * is this many bytes longer than its two fields together. */
#define NET_AUTHMSG_HEADER_OVERHEAD 6u

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Builds the message "VIQ <first> <second>\n" followed by the `package->size`
 * bytes at `package->contents`, or by nothing when `package` is NULL.
 * The field texts are copied unchanged: a space or line feed inside them is
 * written as it is, and the message then reads back differently.
 *
 * On success stores the address of a new block of exactly the message's
 * length through `msg_out` and that length through `len_out`, and returns 0.
 * The block holds no terminating NUL; release it with viqc_rtfree().
 *
 * Returns NET_ERR_TOOLONG when the header would be longer than
 * NET_AUTHMSG_HEADER_MAX bytes, or header and payload together longer than
 * 0xFFFFFFFF bytes: NULL is stored through `msg_out`, `len_out` is not
 * written, and no payload byte is read.
 * Returns NET_ERR_NOMEM when the allocation fails: NULL is stored through
 * `msg_out` and `len_out` is not written.
 *
 * `first`, `second`, `msg_out` and `len_out` must be valid; a given package
 * must hold `size` readable bytes at `contents`. The package is only read.
 */
VIQLIB_EXTERN uint32_t VIQC_CALL net_create_authmsg(const char *first, const char *second,
                                                    const viqc_package *package,
                                                    unsigned char **msg_out, uint32_t *len_out);

/*
 * Parses the `len` bytes at `msg`, which the call edits in place: the header
 * ends at the first line feed and is trimmed; the second field is the text
 * after its last space (position 0 never counts); the first field is the
 * text from position 4 up to that space, or to the header's end when the
 * space lies before position 4, trimmed again. The four bytes before
 * position 4 are not compared with "VIQ". A header without a space from
 * position 1 on has no second field, and one shorter than four bytes after
 * trimming has an empty first field. A message longer than INT32_MAX bytes
 * cannot be passed in one call.
 *
 * Outputs are written in this order, each as soon as it is allocated:
 *   1. `*second_out`: a new NUL-terminated copy of the second field; not
 *      written when the header has no second field.
 *   2. `*first_out`: a new NUL-terminated copy of the first field.
 *   3. `package`: only when payload bytes follow the line feed. Its
 *      `contents` receives a new copy of them, and the package is then set
 *      up with viqc_setup_package() as VIQC_MODE_OWNED with their count;
 *      what that call returns does not change the result. Without payload
 *      the package is not touched. Whatever the package held before is
 *      overwritten, not released: release a reused package first.
 * Release the texts with viqc_rtfree() and the package with
 * viqc_release_package().
 *
 * Returns 0 on success.
 * Returns NET_ERR_NOLINE when none of the `len` bytes is a line feed (also
 * when `len` is 0 or negative): nothing is written, `msg` included.
 * Returns NET_ERR_NOMEM when an allocation fails: the output that it was
 * for holds NULL (for the payload: `package->contents`, the package being
 * left otherwise as it was), outputs stored before it stay stored and are the
 * caller's to release, and later ones are not written.
 *
 * After any call that gets past the line-feed search, the bytes of `msg` up
 * to and including the first line feed are scratch; the payload bytes behind
 * it are never changed, and nothing outside the `len` bytes is read or
 * written. `msg`, `second_out`, `package` and `first_out` must be valid.
 */
VIQLIB_EXTERN uint32_t VIQC_CALL net_parse_authmsg(unsigned char *msg, int32_t len,
                                                   char **second_out, viqc_package *package,
                                                   char **first_out);

#ifdef __cplusplus
}
#endif

#endif /* VIQLIB_H */
