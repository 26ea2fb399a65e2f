/* SPDX-License-Identifier: MIT */
/*
 * Stands for the stdint.h that users of Visual C++ before 2010 add to their
 * own projects: the widely used one is guarded by _MSC_STDINT_H_ and builds
 * the exact-width types on the compiler's __intN types, as this one does.
 */
#ifndef _MSC_STDINT_H_
#define _MSC_STDINT_H_

typedef signed __int8 int8_t;
typedef signed __int16 int16_t;
typedef signed __int32 int32_t;
typedef unsigned __int8 uint8_t;
typedef unsigned __int16 uint16_t;
typedef unsigned __int32 uint32_t;

#define INT32_MAX 2147483647
#define UINT32_MAX 0xffffffffu

#endif
