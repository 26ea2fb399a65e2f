/* SPDX-License-Identifier: MIT */
/* The three commands, each given its command line taken apart; each
 * returns its exit status, having told every error. */
#ifndef VIQMSG_COMMANDS_H
#define VIQMSG_COMMANDS_H

#include "viqmsg.h"
#include "viqmsg_options.h"

enum viqmsg_exit viqmsg_build(const struct viqmsg_arguments *args);
enum viqmsg_exit viqmsg_parse(const struct viqmsg_arguments *args);
enum viqmsg_exit viqmsg_check(const struct viqmsg_arguments *args);

#endif /* VIQMSG_COMMANDS_H */
