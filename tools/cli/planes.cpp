// An interleaved raster through the colour library's image-level calls.
#include "planes.h"

#include <zempelc/zempelc_colour.h>

#include <cstdio>
#include <cstring>

#include "status.h"

namespace cli {

using imageio::fileError;
using imageio::Raster;

const char* operationName(Operation operation) {
    switch (operation) {
        case Operation::Expand: return "expand";
        case Operation::Transpose: return "transpose";
        case Operation::Sample: return "sample";
        case Operation::Average: return "average";
    }
    return "?";
}

// The name serves only run()'s error message, so these cases must match the calls callOperation
// makes. Only Sample has a 16-bit function.
const char* libraryFunction(Operation operation, int depth) {
    switch (operation) {
        case Operation::Expand: return "qipc_pelExpand8";
        case Operation::Transpose: return "qipc_pelTranspose8";
        case Operation::Sample: return depth == 16 ? "qipc_pelSample16" : "qipc_pelSample8";
        case Operation::Average: return "qipc_pelSpatialAvg8";
    }
    return "?";
}

namespace {

// An image record that is constructed on creation and destructed with it.
struct ImageRecord {
    // The destructor frees the record only when `constructed` is set, so a record whose construct
    // call failed is left alone. Copying is deleted because two copies would destruct the same
    // image.
    qimg_image image{};
    bool constructed = false;
    ImageRecord() = default;
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;
    ~ImageRecord() {
        if (constructed) qimg_image_destruct(&image);
    }
};

// Only a negative status is a failure; zero and positive values pass. The exception names the file
// and the library function.
void check(int32_t status, const char* function, const std::string& file) {
    if (status < 0) throw fileError(file, std::string(function) + " failed: " + describeStatus(status));
}

// Transpose ignores `a` and `b`. Depth matters for Sample alone, because the constructor has
// already refused 16-bit input for the other operations. A value outside the enum gives
// QFAM_E_ARG, which check() turns into an exception.
int32_t callOperation(Operation operation, int depth, const qimg_image* s, qimg_image* d, int32_t channels, int32_t a,
                      int32_t b) {
    switch (operation) {
        case Operation::Expand: return qipc_pelExpand8(s, d, channels, a, b);
        case Operation::Transpose: return qipc_pelTranspose8(s, d, channels);
        case Operation::Sample:
            return depth == 16 ? qipc_pelSample16(s, d, channels, a, b) : qipc_pelSample8(s, d, channels, a, b);
        case Operation::Average: return qipc_pelSpatialAvg8(s, d, channels, a, b);
    }
    return QFAM_E_ARG;
}

}  // namespace

struct PlaneRun::Impl {
    Raster input;  // shape only; the samples live in `pixels`
    OperationRequest request;
    std::string file;
    // The source image points into this buffer, so it must not be resized once bound. It is
    // declared before the records, so it is destroyed after them.
    std::vector<unsigned char> pixels;  // the interleaved samples, as they came
    ImageRecord source;
    ImageRecord destination;
    bool ran = false;

    // Bytes of one interleaved pixel: 3 channels of 16 bits give 3 * 16 / 8 = 6.
    int32_t pelSize() const { return input.channels * input.depth / 8; }
    qimg_window destinationWindow() const {
        qimg_window w{};
        // Const images only: the records are not changed by reading them.
        check(qimg_windowConst_init(&w, &destination.image), "qimg_windowConst_init", file);
        return w;
    }
};

PlaneRun::PlaneRun(const Raster& input, const OperationRequest& request, const std::string& file)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.request = request;
    m.file = file;
    m.input.width = input.width;
    m.input.height = input.height;
    m.input.channels = input.channels;
    m.input.depth = input.depth;
    m.input.maxval = input.maxval;

    // The refusals come before the samples are copied, so a bad request costs no memory.
    if (input.depth == 16 && request.operation != Operation::Sample)
        throw fileError(file, std::string("16-bit image: ") + operationName(request.operation) +
                                  " works on 8-bit images only (sample handles 16-bit ones too)");
    // Expand multiplies the size by the factors. The products are formed in 64 bits so that a
    // large width times a large factor reaches checkDimensions without wrapping.
    if (request.operation == Operation::Expand) {
        const std::string refused = imageio::checkDimensions(
            int64_t{request.a} * input.width, int64_t{request.b} * input.height, input.channels, input.depth);
        if (!refused.empty()) throw fileError(file, "the result would be too large: " + refused);
    }

    const size_t bytes = static_cast<size_t>(input.width) * static_cast<size_t>(input.height) *
                         static_cast<size_t>(m.pelSize());
    // The samples are copied, so the caller's raster may go away once the constructor returns.
    m.pixels.resize(bytes);
    if (bytes > 0)
        std::memcpy(m.pixels.data(),
                    input.depth == 8 ? static_cast<const void*>(input.samples8.data())
                                     : static_cast<const void*>(input.samples16.data()),
                    bytes);
    check(qimg_image_construct(&m.source.image), "qimg_image_construct", file);
    // Set only after check() has passed; if a later step throws, the record's destructor then
    // releases the image.
    m.source.constructed = true;
    // The stride is given in pixels, not bytes, and the rows are packed, so it equals the width.
    check(qimg_image_assignExternal(&m.source.image, m.pelSize(), input.width, input.height, input.width,
                                    m.pixels.data()),
          "qimg_image_assignExternal", file);
    m.source.image.offsetX = request.offsetX;
    m.source.image.offsetY = request.offsetY;
    check(qimg_image_construct(&m.destination.image), "qimg_image_construct", file);
    m.destination.constructed = true;
}

PlaneRun::~PlaneRun() = default;

void PlaneRun::run() {
    Impl& m = *impl_;
    const int32_t status = callOperation(m.request.operation, m.input.depth, &m.source.image, &m.destination.image,
                                         m.input.channels, m.request.a, m.request.b);
    check(status, libraryFunction(m.request.operation, m.input.depth), m.file);
    // Only the first run looks at the result's size. Later runs use the same source and factors,
    // so timing loops don't pay for the check.
    if (!m.ran) {
        m.ran = true;
        const Geometry g = geometry();
        if (g.width <= 0 || g.height <= 0)
            throw fileError(m.file, "the result is empty (" + std::to_string(g.width) + "x" +
                                        std::to_string(g.height) + "): no whole " + std::to_string(m.request.a) + "x" +
                                        std::to_string(m.request.b) + " block lies in the image");
    }
}

Geometry PlaneRun::geometry() const {
    const Impl& m = *impl_;
    const qimg_window w = m.destinationWindow();
    qmath_xformPtrh h{};
    check(qmath_xformPtrhConst_construct(&h), "qmath_xformPtrhConst_construct", m.file);
    qmath_xformLinear linear{};
    int32_t status = qimg_imageConst_getImageFromClientXform(&m.destination.image, &h);
    if (status >= 0) status = qmath_xformPtrhConst_getLinear(&h, &linear);
    // The transform is released before the status is checked, so the exception cannot leak it.
    // getLinear runs only if the transform was obtained.
    qmath_xformPtrhConst_destruct(&h);
    check(status, "qimg_imageConst_getImageFromClientXform", m.file);
    return Geometry{w.width, w.height, w.x, w.y, linear};
}

// Copies the destination into a packed raster of its own, so the result outlives this object. It
// needs a completed run().
Raster PlaneRun::gather() const {
    const Impl& m = *impl_;
    const Geometry g = geometry();
    Raster out = imageio::makeRaster(g.width, g.height, m.input.channels, m.input.depth, m.file);
    // The samples keep their scale, so the input's maximum value still applies.
    out.maxval = m.input.maxval;
    const qimg_window win = m.destinationWindow();
    const size_t rowBytes = static_cast<size_t>(g.width) * static_cast<size_t>(m.pelSize());
    auto* to = m.input.depth == 8 ? reinterpret_cast<unsigned char*>(out.samples8.data())
                                  : reinterpret_cast<unsigned char*>(out.samples16.data());
    // Rows are copied one by one because the destination's stride, counted in pixels, may exceed
    // its width. For 8-bit RGB 100 pixels wide with a stride of 104, each copy takes 300 bytes and
    // the source advances 312.
    for (size_t y = 0; y < static_cast<size_t>(g.height); ++y)
        std::memcpy(to + y * rowBytes,
                    static_cast<const unsigned char*>(win.data) +
                        y * static_cast<size_t>(win.stride) * static_cast<size_t>(m.pelSize()),
                    rowBytes);
    return out;
}

int64_t PlaneRun::bytesTouched() const {
    const Impl& m = *impl_;
    const Geometry g = geometry();
    const int64_t perSample = m.input.depth / 8;
    // 8-bit RGB expanded from 100x50 to 200x100 gives (5000 + 20000) * 3 * 1 = 75000 bytes. The
    // products are 64-bit because large images pass the 32-bit range.
    return (int64_t{m.input.width} * m.input.height + int64_t{g.width} * g.height) * m.input.channels * perSample;
}

Raster applyOperation(const Raster& input, const OperationRequest& request, const std::string& file,
                      Geometry* geometry) {
    PlaneRun run(input, request, file);
    run.run();
    // `geometry` may be null when the caller wants only the pixels.
    if (geometry) *geometry = run.geometry();
    return run.gather();
}

std::string formatPlacement(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " at (" + std::to_string(g.offsetX) + "," +
           std::to_string(g.offsetY) + ")";
}

std::string formatTransform(const qmath_xformLinear& m, int digits) {
    // Six values of 17 significant digits take at most 24 characters each, so with spaces and
    // brackets the text is at most 151 long. snprintf cuts anything longer.
    char buf[200];
    std::snprintf(buf, sizeof buf, "[%.*g %.*g %.*g %.*g %.*g %.*g]", digits, m.m11, digits, m.m12, digits, m.m21,
                  digits, m.m22, digits, m.tx, digits, m.ty);
    return buf;
}

}  // namespace cli
