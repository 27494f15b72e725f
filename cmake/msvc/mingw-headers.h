/* Forced into every compile of the MSVC-mode check (cmake/msvc/clang-cl.cmake).
 *
 * The check compiles with clang-cl against the MinGW-w64 C headers and the
 * MinGW libstdc++ headers, the only Windows headers this machine has. Those
 * headers assume GCC (or clang in GNU mode) whenever _MSC_VER is absent, and a
 * few MSVC forms they use otherwise are not valid where they put them. This
 * file mends only that, so what is left to fail is the project's own code. */
#ifndef ZEMPELC_MSVC_MINGW_HEADERS_H
#define ZEMPELC_MSVC_MINGW_HEADERS_H

/* libstdc++ refuses to work without it outside GNU mode. */
#define __STRICT_ANSI__ 1

#include <_mingw.h>

/* Without __GNUC__ _mingw.h defines __attribute__(x) away, which would hide
   clang's own intrinsic headers and the project's target attributes. */
#undef __attribute__

/* __declspec(noreturn) and friends after a declarator: MSVC itself rejects
   that placement, so the GNU spellings clang-cl accepts are used. */
#undef __MINGW_ATTRIB_NORETURN
#define __MINGW_ATTRIB_NORETURN __attribute__((__noreturn__))
#undef __MINGW_ATTRIB_DEPRECATED
#define __MINGW_ATTRIB_DEPRECATED __attribute__((__deprecated__))
#undef __MINGW_ATTRIB_DEPRECATED_MSG
#define __MINGW_ATTRIB_DEPRECATED_MSG(x) __attribute__((__deprecated__(x)))
#undef __MINGW_NOTHROW
#define __MINGW_NOTHROW __attribute__((__nothrow__))
#undef __MINGW_ATTRIB_MALLOC
#define __MINGW_ATTRIB_MALLOC __attribute__((__malloc__))

/* libstdc++'s <atomic> reads the lock-free properties GCC predefines; on
   x86-64 every size up to a pointer is lock-free. */
/* MinGW declares _setjmp with the two arguments of its own runtime; clang's
   <intrin.h> declares MSVC's one-argument form. MinGW's is renamed. */
#define _setjmp __zempelc_mingw_setjmp
#include <setjmp.h>
#undef _setjmp

#ifndef __GCC_ATOMIC_BOOL_LOCK_FREE
#  define __GCC_ATOMIC_BOOL_LOCK_FREE 2
#  define __GCC_ATOMIC_CHAR_LOCK_FREE 2
#  define __GCC_ATOMIC_CHAR16_T_LOCK_FREE 2
#  define __GCC_ATOMIC_CHAR32_T_LOCK_FREE 2
#  define __GCC_ATOMIC_WCHAR_T_LOCK_FREE 2
#  define __GCC_ATOMIC_SHORT_LOCK_FREE 2
#  define __GCC_ATOMIC_INT_LOCK_FREE 2
#  define __GCC_ATOMIC_LONG_LOCK_FREE 2
#  define __GCC_ATOMIC_LLONG_LOCK_FREE 2
#  define __GCC_ATOMIC_POINTER_LOCK_FREE 2
#  define __GCC_ATOMIC_TEST_AND_SET_TRUEVAL 1
#endif

#endif
