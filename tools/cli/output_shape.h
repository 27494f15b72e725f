// The metadata policy of the operations' results (PNG chunks, JPEG markers).
#pragma once

#include "imageio/rowio.h"
#include "planes.h"

namespace cli {

// The output's row layout and PNG storage for the result of `request` on
// `input`: palette indices and low depths stay as they were, and the PNG
// chunks carried along are adjusted (pHYs scaled by the factors, sBIT and
// transparency kept only where the colour type stays); JPEG markers are
// carried from JPEG to JPEG (the JFIF density scaled), the ICC profile
// between PNG and JPEG too.
imageio::OutputShape outputShapeFor(const imageio::ImageInfo& input, const OperationRequest& request,
                                    const Geometry& geometry, imageio::FileFormat outputFormat);

}  // namespace cli
