/* Every record and service of the zem family stand-in. */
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
