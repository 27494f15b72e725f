/**
 * \file zemfamily.h
 * \brief Every record and service of the zem family stand-in: images and
 *        windows (zemimg.h), rectangles and the optimization hook (zemstd.h),
 *        rounding (zemmthl.h), transforms (zemmath.h), cleanup lists and
 *        memory copy (zemsys.h), the overlap check (zempels.h) and the window
 *        copy (zempelb.h). zempelc.h includes it.
 */
#ifndef ZEMFAMILY_ZEMFAMILY_H
#define ZEMFAMILY_ZEMFAMILY_H

#include "zemdefs.h"
#include "zemstd.h"
#include "zemmthl.h"
#include "zemmath.h"
#include "zemsys.h"
#include "zemimg.h"
#include "zempels.h"
#include "zempelb.h"

#endif
