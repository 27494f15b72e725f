// Per-channel planes through the library's image-level calls.
#include "planes.h"

#include <cstdio>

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

const char* libraryFunction(Operation operation, int depth) {
    switch (operation) {
        case Operation::Expand: return "qip_pelExpand8";
        case Operation::Transpose: return "qip_pelTranspose8";
        case Operation::Sample: return depth == 16 ? "qip_pelSample16" : "qip_pelSample8";
        case Operation::Average: return "qip_pelSpatialAvg8";
    }
    return "?";
}

namespace {

// An image record that is constructed on creation and destructed with it.
struct ImageRecord {
    qimg_image image{};
    bool constructed = false;
    ImageRecord() = default;
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;
    ~ImageRecord() {
        if (constructed) qimg_image_destruct(&image);
    }
};

void check(int32_t status, const char* function, const std::string& file) {
    if (status < 0) throw fileError(file, std::string(function) + " failed: " + describeStatus(status));
}

int32_t callOperation(Operation operation, int depth, const qimg_image* s, qimg_image* d, int32_t a, int32_t b) {
    switch (operation) {
        case Operation::Expand: return qip_pelExpand8(s, d, a, b);
        case Operation::Transpose: return qip_pelTranspose8(s, d);
        case Operation::Sample: return depth == 16 ? qip_pelSample16(s, d, a, b) : qip_pelSample8(s, d, a, b);
        case Operation::Average: return qip_pelSpatialAvg8(s, d, a, b);
    }
    return QFAM_E_ARG;
}

bool sameGeometry(const Geometry& p, const Geometry& q) {
    const qmath_xformLinear &m = p.imageFromClient, &n = q.imageFromClient;
    return p.width == q.width && p.height == q.height && p.offsetX == q.offsetX && p.offsetY == q.offsetY &&
           m.m11 == n.m11 && m.m12 == n.m12 && m.m21 == n.m21 && m.m22 == n.m22 && m.tx == n.tx && m.ty == n.ty;
}

}  // namespace

struct PlaneRun::Impl {
    Raster input;  // shape only; the samples live in the planes
    OperationRequest request;
    std::string file;
    std::vector<std::vector<uint8_t>> planes8;
    std::vector<std::vector<uint16_t>> planes16;
    ImageRecord sources[4];
    ImageRecord destinations[4];
    bool ran = false;

    qimg_window destinationWindow(int c) const {
        qimg_window w{};
        // Const images only: the records are not changed by reading them.
        check(qimg_windowConst_init(&w, &destinations[c].image), "qimg_windowConst_init", file);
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

    if (input.depth == 16 && request.operation != Operation::Sample)
        throw fileError(file, std::string("16-bit image: ") + operationName(request.operation) +
                                  " works on 8-bit images only (sample handles 16-bit ones too)");
    if (request.operation == Operation::Expand) {
        const std::string refused = imageio::checkDimensions(
            int64_t{request.a} * input.width, int64_t{request.b} * input.height, input.channels, input.depth);
        if (!refused.empty()) throw fileError(file, "the result would be too large: " + refused);
    }

    const size_t w = static_cast<size_t>(input.width), h = static_cast<size_t>(input.height);
    const size_t channels = static_cast<size_t>(input.channels);
    for (size_t c = 0; c < channels; ++c) {
        void* data = nullptr;
        if (input.depth == 8) {
            m.planes8.emplace_back(w * h);
            uint8_t* p = m.planes8.back().data();
            for (size_t i = 0; i < w * h; ++i) p[i] = input.samples8[i * channels + c];
            data = p;
        } else {
            m.planes16.emplace_back(w * h);
            uint16_t* p = m.planes16.back().data();
            for (size_t i = 0; i < w * h; ++i) p[i] = input.samples16[i * channels + c];
            data = p;
        }
        ImageRecord& s = m.sources[c];
        check(qimg_image_construct(&s.image), "qimg_image_construct", file);
        s.constructed = true;
        check(qimg_image_assignExternal(&s.image, input.depth / 8, input.width, input.height, input.width, data),
              "qimg_image_assignExternal", file);
        s.image.offsetX = request.offsetX;
        s.image.offsetY = request.offsetY;
        ImageRecord& d = m.destinations[c];
        check(qimg_image_construct(&d.image), "qimg_image_construct", file);
        d.constructed = true;
    }
}

PlaneRun::~PlaneRun() = default;

void PlaneRun::run() {
    Impl& m = *impl_;
    for (int c = 0; c < m.input.channels; ++c) {
        const int32_t status = callOperation(m.request.operation, m.input.depth, &m.sources[c].image,
                                             &m.destinations[c].image, m.request.a, m.request.b);
        check(status, libraryFunction(m.request.operation, m.input.depth), m.file);
    }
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
    Geometry g;
    for (int c = 0; c < m.input.channels; ++c) {
        const qimg_window w = m.destinationWindow(c);
        qmath_xformPtrh h{};
        check(qmath_xformPtrhConst_construct(&h), "qmath_xformPtrhConst_construct", m.file);
        qmath_xformLinear linear{};
        int32_t status = qimg_imageConst_getImageFromClientXform(&m.destinations[c].image, &h);
        if (status >= 0) status = qmath_xformPtrhConst_getLinear(&h, &linear);
        qmath_xformPtrhConst_destruct(&h);
        check(status, "qimg_imageConst_getImageFromClientXform", m.file);
        Geometry plane{w.width, w.height, w.x, w.y, linear};
        if (c == 0) {
            g = plane;
        } else if (!sameGeometry(g, plane)) {
            throw fileError(m.file, "internal error: the planes came out with different geometry");
        }
    }
    return g;
}

Raster PlaneRun::gather() const {
    const Impl& m = *impl_;
    const Geometry g = geometry();
    Raster out = imageio::makeRaster(g.width, g.height, m.input.channels, m.input.depth, m.file);
    out.maxval = m.input.maxval;
    const size_t channels = static_cast<size_t>(m.input.channels);
    const size_t w = static_cast<size_t>(g.width);
    for (size_t c = 0; c < channels; ++c) {
        const qimg_window win = m.destinationWindow(static_cast<int>(c));
        for (size_t y = 0; y < static_cast<size_t>(g.height); ++y) {
            const size_t rowStart = y * static_cast<size_t>(win.stride);
            if (m.input.depth == 8) {
                const uint8_t* row = static_cast<const uint8_t*>(win.data) + rowStart;
                uint8_t* o = out.samples8.data() + y * w * channels + c;
                for (size_t x = 0; x < w; ++x) o[x * channels] = row[x];
            } else {
                const uint16_t* row = static_cast<const uint16_t*>(win.data) + rowStart;
                uint16_t* o = out.samples16.data() + y * w * channels + c;
                for (size_t x = 0; x < w; ++x) o[x * channels] = row[x];
            }
        }
    }
    return out;
}

int64_t PlaneRun::bytesTouched() const {
    const Impl& m = *impl_;
    const Geometry g = geometry();
    const int64_t perSample = m.input.depth / 8;
    return (int64_t{m.input.width} * m.input.height + int64_t{g.width} * g.height) * m.input.channels * perSample;
}

Raster applyOperation(const Raster& input, const OperationRequest& request, const std::string& file,
                      Geometry* geometry) {
    PlaneRun run(input, request, file);
    run.run();
    if (geometry) *geometry = run.geometry();
    return run.gather();
}

std::string formatPlacement(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " at (" + std::to_string(g.offsetX) + "," +
           std::to_string(g.offsetY) + ")";
}

std::string formatTransform(const qmath_xformLinear& m, int digits) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "[%.*g %.*g %.*g %.*g %.*g %.*g]", digits, m.m11, digits, m.m12, digits, m.m21,
                  digits, m.m22, digits, m.tx, digits, m.ty);
    return buf;
}

}  // namespace cli
