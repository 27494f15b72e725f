// The release functions the cleanup lists call (see cleanup.h): a temporary
// image and a transform handle, each giving the family service's status.
#include "cleanup.h"

int32_t pelDestructImage(void* image) { return qimg_image_destruct(static_cast<qimg_image*>(image)); }

int32_t pelDestructXform(void* handle) { return qmath_xformPtrhConst_destruct(static_cast<qmath_xformPtrh*>(handle)); }
