/* SPDX-License-Identifier: MIT */
/* viqmsg's own texts: the short usage that follows a usage error, and the
 * summary that --help prints after it. */
#ifndef VIQMSG_HELP_H
#define VIQMSG_HELP_H

extern const char viqmsg_usage_text[];

/* The lines of the summary, each with its line end, up to a NULL: a C
 * compiler need take no literal longer than 4095 bytes. */
extern const char *const viqmsg_help_lines[];

#endif /* VIQMSG_HELP_H */
