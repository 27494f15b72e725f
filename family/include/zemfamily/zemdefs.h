/**
 * \file zemdefs.h
 * \brief Common definitions of the zem family stand-in: export macro, C
 *        linkage and the stand-in's own failure statuses.
 *
 * A status is a signed 32-bit value: negative means failure, any
 * non-negative value success. Every service of the stand-in returns one and
 * gives its results through out-arguments.
 */
#ifndef ZEMFAMILY_ZEMDEFS_H
#define ZEMFAMILY_ZEMDEFS_H

#include <stdint.h>
#include <stddef.h>
#include <wchar.h>

/**
 * \def ZEMFAMILY_API
 * \brief Marks the stand-in's exported services: `dllexport` while building
 *        zemfamily.dll, `dllimport` for its callers on Windows, default
 *        visibility elsewhere.
 */
#if defined(_WIN32)
#  if defined(ZEMFAMILY_BUILDING)
#    define ZEMFAMILY_API __declspec(dllexport)
#  else
#    define ZEMFAMILY_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZEMFAMILY_API __attribute__((visibility("default")))
#else
#  define ZEMFAMILY_API
#endif

/**
 * \def ZEM_EXTERN_C_BEGIN
 * \brief Opens C linkage (`extern "C" {`) when compiled as C++; empty in C.
 */
/**
 * \def ZEM_EXTERN_C_END
 * \brief Closes what ::ZEM_EXTERN_C_BEGIN opened.
 */
#ifdef __cplusplus
#  define ZEM_EXTERN_C_BEGIN extern "C" {
#  define ZEM_EXTERN_C_END }
#else
#  define ZEM_EXTERN_C_BEGIN
#  define ZEM_EXTERN_C_END
#endif

/** \brief A failure status: the sign bit set and the given low 31 bits, so
 *  ZEM_FAILURE(0x1001) is 0x80001001 as an int32_t, formed without converting
 *  an out-of-range unsigned value. */
#define ZEM_FAILURE(low31) ((int32_t)(-0x7FFFFFFF - 1 + (int32_t)((low31)&0x7FFFFFFF)))

/**
 * \name Failures the family stand-in reports itself
 * The operations of zempelc pass them on as they came.
 * \{
 */
/** \brief 0x80001001: a null pointer or a bad argument (a negative size, a stride too short for its width). */
#define QFAM_E_ARG ZEM_FAILURE(0x1001)
/** \brief 0x80001002: a window was asked of an image that has no pixels. */
#define QFAM_E_UNBOUND ZEM_FAILURE(0x1002)
/** \brief 0x80001003: an allocation failed, or its size would exceed what the platform can address. */
#define QFAM_E_NOMEM ZEM_FAILURE(0x1003)
/** \brief 0x80001004: two windows' pixels share a byte (qip_pelfunc_checkMemoryOverlap()). */
#define QFAM_E_OVERLAP ZEM_FAILURE(0x1004)
/** \brief 0x80001005: a pixel size the service does not handle (images have 1- or 2-byte pixels). */
#define QFAM_E_PELSIZE ZEM_FAILURE(0x1005)
/** \brief 0x80001006: a rectangle's or image's end, or an intersection's extent, leaves the 32-bit range. */
#define QFAM_E_RANGE ZEM_FAILURE(0x1006)
/** \} */

#endif
