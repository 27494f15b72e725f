// The image-level frame (see frame.h): checks the source is bound, gives an
// unbound destination the operation's rectangle, runs the window operation
// over the images' windows and, once it has processed a region, composes the
// destination's image-from-client transform from the source's and the
// operation's linear map. Every temporary is released through one cleanup
// list, the first failure kept.
#include "frame.h"

#include "cleanup.h"
#include "status.h"

// A destination allocated here keeps its buffer when a later step fails, because the cleanup list
// holds only the two transform handles.
int32_t pelImageFrame(const PelFrameOperation& operation, const qimg_image* source, qimg_image* destination, int32_t a,
                      int32_t b, const PelKernelRun* run) {
    int32_t status = 0;
    PelCleanupList<2> cleanup;
    int32_t sourceBound = 0;
    int32_t destinationBound = 0;
    int32_t processed = 0;
    qimg_window sourceWindow{};
    qimg_window destinationWindow{};
    qmath_xformLinear map{};
    qmath_xformPtrh mapHandle{};
    qmath_xformPtrh result{};
    double m[6];

    do {
        if (pelFailed(status = qimg_imageConst_getIsBound(source, &sourceBound))) break;
        if (!sourceBound) {
            status = QIP_E_UNBOUND;
            break;
        }
        if (pelFailed(status = qimg_image_getIsBound(destination, &destinationBound))) break;
        if (pelFailed(status = qimg_windowConst_init(&sourceWindow, source))) break;
        if (!destinationBound) {
            qstd_rect32 given{};
            const int32_t refused = operation.unboundRect(sourceWindow, a, b, &given);
            if (pelFailed(refused)) {
                status = refused;
                break;
            }
            if (pelFailed(status = qimg_image_assignNew(destination, sourceWindow.pelSize, given.width, given.height)))
                break;
            // Must precede the window initialisation below, which takes the destination image as
            // its input.
            destination->offsetX = given.x;
            destination->offsetY = given.y;
        }
        if (pelFailed(status = qimg_window_init(&destinationWindow, destination))) break;
        if (pelFailed(status = operation.windowCore(&sourceWindow, &destinationWindow, a, b, &processed, run))) break;
        // An empty region ends the call with the window operation's non-negative status and leaves
        // the destination's transforms as they were.
        if (!processed) break;

        // Copied before the final set, which then replaces the copied image-from-client transform
        // with the composed one.
        if (operation.copyXformsFirst && pelFailed(status = qimg_image_copyXforms(destination, source))) break;
        operation.linearMap(a, b, m);
        if (pelFailed(status = qmath_xformLinear_initMatrixTransElements(&map, m[0], m[1], m[2], m[3], m[4], m[5])))
            break;
        if (pelFailed(status = qmath_xformPtrhConst_constructLinear(&mapHandle, &map))) break;
        cleanup.add(0, &mapHandle, pelDestructXform);
        if (pelFailed(status = qmath_xformPtrhConst_construct(&result))) break;
        cleanup.add(1, &result, pelDestructXform);
        if (pelFailed(status = qimg_imageConst_getImageFromClientXform(source, &result))) break;
        if (pelFailed(status = qmath_xformPtrhConst_assignCompose(&result, &mapHandle, &result))) break;
        status = qimg_image_setImageFromClientXform(destination, &result);
    } while (false);

    return cleanup.end(&status);
}
