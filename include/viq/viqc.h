/* SPDX-License-Identifier: MIT */
/*
 * viqc: the companion runtime of viqlib.
 *
 * Every block that viqlib hands out comes from it and goes back through it.
 * It also trims text in place and defines the package record that carries
 * payload bytes across the library boundary. Release what viqlib returns
 * through these functions, never through the caller's own free(): on
 * Windows each module may use a different C runtime, and mixing them
 * corrupts the heap.
 *
 * Thread safety: every function is safe to call from several threads at once,
 * as long as no two threads work on the same text or package.
 */
#ifndef VIQC_H
#define VIQC_H

/* The fixed-width types of the prototypes. Visual C++ before 2010
 * (_MSC_VER 1600) has no <stdint.h>: there they are built on the compiler's
 * own __int32, which is the same type as the int that <stdint.h> uses, so
 * the binary interface is the same for every compiler. A stdint.h of the
 * caller's own included first has made them already, and C89 refuses a
 * second typedef of a name even to the same type: the guards of the widely
 * used one for old Visual C++ (_MSC_STDINT_H_), of the one Visual C++ 2010
 * ships (_STDINT), and of mingw's (_STDINT_H) each mean the types are there. */
#if defined(_MSC_VER) && _MSC_VER < 1600
#if _MSC_VER < 1200
#error "viqc.h needs Visual C++ 6.0 (_MSC_VER 1200) or later"
#endif
#if !defined(_MSC_STDINT_H_) && !defined(_STDINT) && !defined(_STDINT_H)
typedef signed __int32 int32_t;
typedef unsigned __int32 uint32_t;
#endif
#else
#include <stdint.h>
#endif

/* VIQC_BUILDING_DLL is set while the companion itself is compiled as a
 * shared library; VIQC_USING_DLL may be set by a Windows caller that wants
 * direct dllimport calls (the import library works without it). */
#if defined(_WIN32)
#if defined(VIQC_BUILDING_DLL) && defined(VIQC_USING_DLL)
#error "Define at most one of VIQC_BUILDING_DLL and VIQC_USING_DLL"
#elif defined(VIQC_BUILDING_DLL)
#define VIQC_EXTERN __declspec(dllexport)
#elif defined(VIQC_USING_DLL)
#define VIQC_EXTERN __declspec(dllimport)
#else
#define VIQC_EXTERN
#endif
#elif defined(__GNUC__)
#define VIQC_EXTERN __attribute__((visibility("default")))
#else
#define VIQC_EXTERN
#endif

/* Every export uses the C calling convention, so the names stay undecorated
 * and GetProcAddress finds them as written here. */
#if defined(_WIN32) && !defined(_WIN64)
#define VIQC_CALL __cdecl
#else
#define VIQC_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* How a package holds its bytes. The values are part of the binary
 * interface: the parser of every viqlib sets up its payload packages with
 * 2, and programs built against any version compare with it. */
#define VIQC_MODE_OWNED 2u /* a block from viqc_rtalloc(), the package's own */
#define VIQC_MODE_LENT 0u  /* bytes that someone else lent and releases */

/* A block of payload bytes. The member order is part of the binary interface:
 * in a 32-bit build `contents` is at offset 0, `mode` at 4 and `size` at 8,
 * 12 bytes in all; in a 64-bit one (x64 Windows, 64-bit Linux) `contents`
 * (8 bytes) is at 0, `mode` at 8 and `size` at 12, 16 bytes in all. */
typedef struct viqc_package {
    void *contents; /* address of the payload bytes, or NULL */
    uint32_t mode;  /* how the package holds `contents`; VIQC_MODE_OWNED or VIQC_MODE_LENT */
    uint32_t size;  /* number of bytes at `contents` */
} viqc_package;

/* A caller whose compiler lays the record out otherwise stops here, with a
 * negative array size, instead of handing the DLL a record it misreads. The
 * size alone proves the offsets: with the members in this order and no byte
 * of padding, each can sit only where the comment above says. */
typedef char viqc_package_layout_check[sizeof(viqc_package) == sizeof(void *) + 8 ? 1 : -1];

/* Returns a new block of at least `size` bytes, or NULL when the heap refuses.
 * A request for 0 bytes still returns a distinct, releasable block.
 * The caller owns the block and releases it with viqc_rtfree(). */
VIQC_EXTERN void *VIQC_CALL viqc_rtalloc(uint32_t size);

/* Releases a block from viqc_rtalloc(). NULL is accepted and does nothing. */
VIQC_EXTERN void VIQC_CALL viqc_rtfree(void *block);

/* Removes ASCII white space (space, tab, line feed, vertical tab, form feed,
 * carriage return) from both ends of the NUL-terminated `text`, in place.
 * The text keeps its address and never grows; bytes behind its new end are
 * left unspecified. Runs in time linear in the text's length. NULL does
 * nothing. */
VIQC_EXTERN void VIQC_CALL viqc_trim_string(char *text);

/* Makes `package` describe `size` bytes at `contents` held in `mode`.
 * With VIQC_MODE_OWNED the package takes over a block from viqc_rtalloc(),
 * to be released by viqc_release_package(). Any earlier contents are not
 * released. Returns 0, or -1 when `package` is NULL. */
VIQC_EXTERN int32_t VIQC_CALL viqc_setup_package(viqc_package *package, void *contents,
                                                 uint32_t size, uint32_t mode);

/* Releases the block of a package in VIQC_MODE_OWNED, as viqc_rtfree()
 * does, and clears the record (contents NULL, size 0, mode
 * VIQC_MODE_LENT). A package in any other mode is only cleared: its bytes
 * stay with whoever lent them. NULL does nothing. */
VIQC_EXTERN void VIQC_CALL viqc_release_package(viqc_package *package);

#ifdef __cplusplus
}
#endif

#endif /* VIQC_H */
