/* Common definitions of the zem family stand-in: export macro, C linkage, status codes. */
#ifndef ZEMFAMILY_ZEMDEFS_H
#define ZEMFAMILY_ZEMDEFS_H

#include <stdint.h>
#include <stddef.h>
#include <wchar.h>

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

#ifdef __cplusplus
#  define ZEM_EXTERN_C_BEGIN extern "C" {
#  define ZEM_EXTERN_C_END }
#else
#  define ZEM_EXTERN_C_BEGIN
#  define ZEM_EXTERN_C_END
#endif

/* A status word with the sign bit set and the given low 31 bits, without
   converting an out-of-range unsigned value to int32_t. */
#define ZEM_FAILURE(low31) ((int32_t)(-0x7FFFFFFF - 1 + (int32_t)((low31) & 0x7FFFFFFF)))

/* Failures reported by the family stand-in itself. */
#define QFAM_E_ARG     ZEM_FAILURE(0x1001) /* 0x80001001: a null pointer or a bad argument */
#define QFAM_E_UNBOUND ZEM_FAILURE(0x1002) /* 0x80001002: the image has no pixels */
#define QFAM_E_NOMEM   ZEM_FAILURE(0x1003) /* 0x80001003: an allocation failed or is too large */
#define QFAM_E_OVERLAP ZEM_FAILURE(0x1004) /* 0x80001004: two windows' pixels share memory */
#define QFAM_E_PELSIZE ZEM_FAILURE(0x1005) /* 0x80001005: a pixel size the service does not handle */
#define QFAM_E_RANGE   ZEM_FAILURE(0x1006) /* 0x80001006: a coordinate sum leaves the 32-bit range */

#endif
