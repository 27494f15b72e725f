// zempelc._core: the four operations on numpy arrays. Arguments are checked
// and the library's records are set up here, from the C headers' own
// declarations; the GIL is released while pixels move.
//
// Geometry is kept in numpy's axis order (rows, columns) until a call is
// made: the library's x is a column, its y a row. A plane the library can
// address as it is lies in one of two orientations: rows apart by a whole
// number of pixels with adjacent pixels in a row ("rows"), or the same with
// the axes exchanged ("columns", a Fortran-ordered or transposed view). The
// second is run as the transposed window with exchanged factors and offsets.
#include <nanobind/nanobind.h>

// Has to come before arrayobject.h, which uses it to name the table of numpy's C API pointers. The
// table is empty until _import_array runs in the module's init function, so no PyArray_ call may
// run earlier.
#define PY_ARRAY_UNIQUE_SYMBOL zempelc_ARRAY_API
#include <numpy/arrayobject.h>

#include <zempelc/zempelc.h>
#include <zempelc/zempelc_colour.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace nb = nanobind;

namespace {

// The 32-bit limits are held as int64_t so that sizes, offsets and strides are compared in 64
// bits, before bind and call narrow them to the library's int32_t.
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();

enum class Op { Expand, Transpose, Sample, Average };

const char* op_name(Op op) {
    switch (op) {
        case Op::Expand: return "expand";
        case Op::Transpose: return "transpose";
        case Op::Sample: return "sample";
        case Op::Average: return "average";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new Op is left out.
    return "";
}

struct Status {
    int32_t value;
    const char* name;
};
// The # operator takes the argument unexpanded, so the name is the identifier as spelled in the C
// header even if that identifier is itself a macro for a number.
#define ZEMPELC_STATUS(s) \
  { s, #s }
// One table feeds both the exception text (status_name) and the module's STATUSES dict. A status
// left out still raises, but under its hexadecimal form. If two entries had one value, status_name
// would give the first.
const Status kStatuses[] = {
    ZEMPELC_STATUS(QIP_E_UNBOUND),       ZEMPELC_STATUS(QIP_E_TRANSPOSE_OVERLAP),
    ZEMPELC_STATUS(QIP_E_TRANSPOSE_ARG), ZEMPELC_STATUS(QIP_E_EXPAND_ARG),
    ZEMPELC_STATUS(QIP_E_SAMPLE_ARG),    ZEMPELC_STATUS(QIP_E_SPATIALAVG_ARG),
    ZEMPELC_STATUS(QIP_E_NO_ACCEL),      ZEMPELC_STATUS(QFAM_E_ARG),
    ZEMPELC_STATUS(QFAM_E_UNBOUND),      ZEMPELC_STATUS(QFAM_E_NOMEM),
    ZEMPELC_STATUS(QFAM_E_OVERLAP),      ZEMPELC_STATUS(QFAM_E_PELSIZE),
    ZEMPELC_STATUS(QFAM_E_RANGE),
};
#undef ZEMPELC_STATUS

std::string status_name(int32_t status) {
    for (const Status& s : kStatuses)
        if (s.value == status) return s.name;
    // The cast to unsigned prints a negative status as its 32-bit pattern, -1 as "status
    // 0xFFFFFFFF". That is 17 characters and a terminator, well inside the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "status 0x%08X", static_cast<uint32_t>(status));
    return text;
}

// Set at import from zempelc._types.
PyObject* g_error = nullptr;
// Called by placement() with (offset, shape, transform), so the Python class has to accept those
// three in that order.
PyObject* g_placement = nullptr;

// Sets Python's error indicator and then throws python_error, which takes the pending error along
// and lets nanobind hand it back to the interpreter. The GIL must be held.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw nb::python_error();
}

// Builds the exception instance by calling the class with (status, status name, operation name).
// If that call itself fails, nanobind throws and the constructor's own error reaches the caller
// instead.
[[noreturn]] void raise_status(int32_t status, Op op) {
    nb::object error = nb::borrow(g_error)(status, status_name(status).c_str(), op_name(op));
    PyErr_SetObject(g_error, error.ptr());
    throw nb::python_error();
}

// Only negative values count as failure; zero and positive statuses pass. call and run_plane test
// by the same rule. Since it may raise, it must not be used while the GIL is released.
void check(int32_t status, Op op) {
    if (status < 0) raise_status(status, op);
}

const char* type_name(PyObject* o) { return Py_TYPE(o)->tp_name; }

// An integer argument: Python and numpy integers, not bools, inside [low, high].
int64_t integer(PyObject* o, const char* what, int64_t low, int64_t high) {
    // bool is a subclass of int and would pass PyIndex_Check, so it is turned away by name, before
    // any conversion.
    if (PyBool_Check(o) || PyArray_IsScalar(o, Bool) || !PyIndex_Check(o) || PyFloat_Check(o))
        raise(PyExc_TypeError, std::string(what) + " must be an integer, not " + type_name(o));
    int overflow = 0;
    long long value;
    if (PyLong_CheckExact(o)) {
        value = PyLong_AsLongLongAndOverflow(o, &overflow);
    } else {
        // Integers that are not exactly int, numpy's for instance, are converted through
        // __index__. This yields a new reference, which steal takes over, or an error that is
        // passed on as it is.
        nb::object index = nb::steal(PyNumber_Index(o));
        if (!index.is_valid()) throw nb::python_error();
        value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    }
    // -1 is both a legitimate value and the error return, and the pending error tells them apart.
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    // The overflow flag needs its own test: for 2**70 the conversion returns -1 with no error set,
    // and -1 lies inside the range allowed for offsets.
    if (overflow != 0 || value < low || value > high) {
        nb::object text = nb::steal(PyObject_Str(o));
        std::string shown = text.is_valid() ? PyUnicode_AsUTF8(text.ptr()) : "?";
        // A lower bound of 1 belongs to the factors, where 0 gives "factors must be at least 1,
        // not 0". Overflow is excluded because its -1 would otherwise draw this message for a huge
        // positive number.
        if (low == 1 && !overflow && value < low)
            raise(PyExc_ValueError, std::string(what) + " must be at least 1, not " + shown);
        raise(PyExc_ValueError, std::string(what) + " " + shown + " is outside [" + std::to_string(low) + ", " +
                                    std::to_string(high) + "], the range the library addresses");
    }
    return value;
}

// Serves for factors and for offsets alike. The exchange to the library's column-first order
// happens only in result_rect, bind and call.
struct Pair {
    int64_t row, col;
};

// (rows, columns) from an int (both axes) or a pair, or a pair only.
Pair pair(PyObject* o, const char* what, int64_t low, int64_t high, bool scalar) {
    // Factors are read with scalar true and offsets with false, so offset=3 is a TypeError while
    // factors=3 means (3, 3).
    if (scalar && !PyTuple_Check(o) && !PyList_Check(o)) {
        if (!PyIndex_Check(o) || PyBool_Check(o) || PyArray_IsScalar(o, Bool))
            raise(PyExc_TypeError,
                  std::string(what) + " must be an integer or a pair (rows, columns), not " + type_name(o));
        int64_t v = integer(o, what, low, high);
        return {v, v};
    }
    // The type test must stay first: the PySequence_Fast macros read the object directly as a list
    // or tuple and are valid for nothing else.
    if (!(PyTuple_Check(o) || PyList_Check(o)) || PySequence_Fast_GET_SIZE(o) != 2)
        raise(PyExc_TypeError,
              std::string(what) + " must be a pair (rows, columns), not " +
                  (PyTuple_Check(o) || PyList_Check(o) ? "a sequence of " + std::to_string(PySequence_Fast_GET_SIZE(o))
                                                       : std::string(type_name(o))));
    PyObject** items = PySequence_Fast_ITEMS(o);
    // A braced list is evaluated left to right, so when both items are bad the error is about the
    // row.
    return {integer(items[0], what, low, high), integer(items[1], what, low, high)};
}

// A rectangle in numpy order; extents may be negative (no whole block).
struct Rect {
    int64_t row, col, rows, cols;
};

// A 2-D view of pixels; strides in bytes. A pixel holds `channels` items
// of `itemsize` bytes, `chanStride` apart.
struct Plane {
    // Address of pixel (0, 0), which is not the lowest address of the plane when a stride is
    // negative. The plane does not own the memory.
    char* data;
    int64_t rows, cols, rowStride, colStride, chanStride;
};

struct Pixel {
    int64_t channels, itemsize;
    // The library's unit of addressing: three uint16 channels make pixels of 6 bytes, and strides
    // are counted in those.
    int64_t bytes() const { return channels * itemsize; }
};

// None sends run_plane to a mirrored call or to a copy.
enum class Orient { Rows, Cols, None };

// Decides whether a plane can be bound without a copy. Every fast path depends on it, and bind
// relies on it having checked that the strides divide evenly and fit 32 bits.
Orient orient(const Plane& p, Pixel px) {
    int64_t pel = px.bytes();
    // The channels of a pixel must lie side by side; a view with channels reversed or held in
    // separate planes fails here.
    if (px.channels > 1 && p.chanStride != px.itemsize) return Orient::None;
    // Tests the step from one line to the next: whole pixels, at least a line long so that lines
    // do not overlap, and within int32. The sign is free. With 3-byte pixels and lines of 5, a
    // stride of 18 passes (6 pixels) and 16 fails. With one line or none the stride is never used,
    // so whatever it is passes.
    auto steps = [pel](int64_t stride, int64_t count, int64_t across) {
        return count <= 1 || (stride % pel == 0 && std::max(-stride, stride) / pel >= across &&
                              std::max(-stride, stride) / pel <= kMax32);
    };
    // Rows is tried first, so a plane that fits both ways counts as Rows. One row cut from a
    // Fortran-ordered array of 10 rows has pixels 10 apart: it fails here and passes below as
    // Cols, a column of width 1.
    if ((p.cols <= 1 || p.colStride == pel) && steps(p.rowStride, p.rows, p.cols)) return Orient::Rows;
    if ((p.rows <= 1 || p.rowStride == pel) && steps(p.colStride, p.cols, p.rows)) return Orient::Cols;
    return Orient::None;
}

// An image record over a plane, seen in the orientation given, at the
// image coordinates of its first pixel.
struct Record {
    // Each construct is matched by one destruct, also when a check throws in between. Copying is
    // deleted because two records would then destruct the same image.
    qimg_image image{};
    Record() { qimg_image_construct(&image); }
    ~Record() { qimg_image_destruct(&image); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // For Cols the axes are exchanged: a Fortran-ordered 5 x 4 uint8 plane has strides 1 and 5 and
    // is bound as width 5, height 4, stride 5. The sizes must already fit int32, which array_of
    // and integer see to.
    int32_t bind(const Plane& p, Pair at, Orient o, int64_t pel) {
        bool rows = o != Orient::Cols;
        int64_t width = rows ? p.cols : p.rows, height = rows ? p.rows : p.cols;
        int64_t step = rows ? p.rowStride : p.colStride;
        // orient accepts a single line with an arbitrary stride, so that stride is replaced here
        // by the width, or by 1 for an empty line.
        int64_t stride = height > 1 ? step / pel : std::max<int64_t>(width, 1);
        int32_t status = qimg_image_assignExternal(&image, static_cast<int32_t>(pel), static_cast<int32_t>(width),
                                                   static_cast<int32_t>(height), static_cast<int32_t>(stride), p.data);
        image.offsetX = static_cast<int32_t>(rows ? at.col : at.row);
        image.offsetY = static_cast<int32_t>(rows ? at.row : at.col);
        return status;
    }
};

// The rectangle the operation gives a source of this size at this offset:
// the library's own query (Transpose: the source's rectangle exchanged).
Rect result_rect(Op op, int64_t rows, int64_t cols, Pair f, Pair at) {
    // This byte stands in for the plane's memory. The record claims rows x cols pixels over it, so
    // it may be used for geometry queries only and never for a call that reads pixels.
    static char pixel;
    Record source, unbound;
    check(source.bind({&pixel, rows, cols, std::max<int64_t>(cols, 1), 1, 1}, at, Orient::Rows, 1), op);
    qimg_window window;
    // The window is not used afterwards; the call is made for its status. For Transpose, which has
    // no query of its own here, it and bind are the only checks before the rectangle is returned.
    check(qimg_windowConst_init(&window, &source.image), op);
    // A 3 x 4 source at (2, 5) gives a 4 x 3 result at (5, 2).
    if (op == Op::Transpose) return {at.col, at.row, cols, rows};
    // The library takes the column factor first.
    auto a = static_cast<int32_t>(f.col), b = static_cast<int32_t>(f.row);
    qstd_rect32 r{};
    int32_t status = op == Op::Expand ? qip_pelExpand_getOneSourceDestRect(&source.image, &unbound.image, a, b, &r)
                     : op == Op::Sample
                         ? qip_pelSample_getOneSourceDestRect(&source.image, &unbound.image, a, b, &r)
                         : qip_pelSpatialAvg_getOneSourceDestRect(&source.image, &unbound.image, a, b, &r);
    check(status, op);
    return {r.y, r.x, r.height, r.width};
}

template <int64_t Item>
void copy_items(const Plane& s, const Plane& d, int64_t channels) {
    // True when the bytes of a pixel are adjacent in both planes, so that a pixel can be copied in
    // one piece. With one channel the channel stride is irrelevant.
    bool pixels = channels == 1 || (s.chanStride == Item && d.chanStride == Item);
    int64_t pel = channels * Item;
    for (int64_t i = 0; i < s.rows; ++i) {
        const char* sp = s.data + i * s.rowStride;
        char* dp = d.data + i * d.rowStride;
        // Three speeds, from fast to slow: whole rows, single pixels, single channel items.
        // Addresses are computed from each plane's strides, so negative ones work. The planes must
        // not share memory, as memcpy forbids it; in run_plane one side is a scratch buffer.
        if (pixels && s.colStride == pel && d.colStride == pel) {
            std::memcpy(dp, sp, static_cast<size_t>(s.cols * pel));
        } else if (pixels) {
            for (int64_t j = 0; j < s.cols; ++j) std::memcpy(dp + j * d.colStride, sp + j * s.colStride, pel);
        } else {
            for (int64_t j = 0; j < s.cols; ++j)
                for (int64_t c = 0; c < channels; ++c)
                    std::memcpy(dp + j * d.colStride + c * d.chanStride, sp + j * s.colStride + c * s.chanStride,
                                Item);
        }
    }
}

// Copies the pixels of one plane into another of the same shape.
void copy_plane(const Plane& s, const Plane& d, Pixel px) {
    // The item size is 1 or 2 because array_of admits only uint8 and uint16. A further dtype would
    // need its own branch here.
    if (px.itemsize == 1)
        copy_items<1>(s, d, px.channels);
    else
        copy_items<2>(s, d, px.channels);
}

// A buffer of its own holding a plane's shape in the orientation given.
size_t scratch_bytes(int64_t rows, int64_t cols, Pixel px) {
    // Broadcast views may describe more pixels than memory can hold.
    uint64_t size = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(rows), static_cast<uint64_t>(cols), &size) ||
        __builtin_mul_overflow(size, static_cast<uint64_t>(px.bytes()), &size) || size > PTRDIFF_MAX)
        throw std::bad_alloc();
    // At least one byte, so that an empty plane still has a buffer with an address.
    return static_cast<size_t>(std::max<uint64_t>(size, 1));
}

char* scratch_buffer(int64_t rows, int64_t cols, Pixel px) {
    // The memory is left uninitialised: whoever makes a scratch plane has to fill it before
    // reading. A failure surfaces as bad_alloc, a C++ exception that needs no GIL when it is
    // thrown.
    char* bytes = new (std::nothrow) char[scratch_bytes(rows, cols, px)];
    if (!bytes) throw std::bad_alloc();
    return bytes;
}

struct Scratch {
    // Must be declared before plane: members are initialised in order of declaration, and plane's
    // initialiser reads bytes.get().
    std::unique_ptr<char[]> bytes;
    Plane plane;
    // Tightly packed in either orientation: for 2 x 3 one-byte pixels the row and column strides
    // are 3 and 1 for Rows, 1 and 2 for Cols.
    Scratch(int64_t rows, int64_t cols, Pixel px, Orient o)
        : bytes(scratch_buffer(rows, cols, px)),
          plane{bytes.get(),
                rows,
                cols,
                o == Orient::Cols ? px.bytes() : cols * px.bytes(),
                o == Orient::Cols ? rows * px.bytes() : px.bytes(),
                px.itemsize} {}
};

// One library call between two planes seen in one orientation: the
// single-channel calls for one 8-bit channel, the colour calls otherwise.
int32_t call(Op op, const Plane& src, Pair srcAt, const Plane& dst, Pair dstAt, Orient o, Pair f, Pixel px) {
    // Runs without the GIL, so errors go back as a status and nothing here may raise a Python
    // exception. Both planes have to be addressable in the orientation o.
    Record s, d;
    int32_t status = s.bind(src, srcAt, o, px.bytes());
    if (status >= 0) status = d.bind(dst, dstAt, o, px.bytes());
    if (status < 0) return status;
    bool rows = o != Orient::Cols;
    // Factors follow the axes: (2, 3) is passed as 3, 2 for Rows and as 2, 3 for Cols. Transpose
    // needs no such change, since exchanging the axes of both planes leaves the relation between
    // them the same.
    auto a = static_cast<int32_t>(rows ? f.col : f.row), b = static_cast<int32_t>(rows ? f.row : f.col);
    auto c = static_cast<int32_t>(px.channels);
    qimg_window sw, dw;
    if ((status = qimg_windowConst_init(&sw, &s.image)) < 0) return status;
    if ((status = qimg_window_init(&dw, &d.image)) < 0) return status;
    // The operation need not be tested: array_of lets uint16 through for Sample alone.
    if (px.itemsize == 2) return qipc_pelSampleWindow16(&sw, &dw, c, a, b);
    bool grey = c == 1;
    switch (op) {
        case Op::Expand: return grey ? qip_pelExpandWindow8(&sw, &dw, a, b) : qipc_pelExpandWindow8(&sw, &dw, c, a, b);
        case Op::Transpose: return grey ? qip_pelTransposeWindow8(&sw, &dw) : qipc_pelTransposeWindow8(&sw, &dw, c);
        case Op::Sample: return grey ? qip_pelSampleWindow8(&sw, &dw, a, b) : qipc_pelSampleWindow8(&sw, &dw, c, a, b);
        case Op::Average:
            return grey ? qip_pelSpatialAvgWindow8(&sw, &dw, a, b) : qipc_pelSpatialAvgWindow8(&sw, &dw, c, a, b);
    }
    return QFAM_E_ARG;
}

// row and col are indices into the plane, not image coordinates. The strides are kept, so the part
// shares the memory and layout of the whole.
Plane sub(const Plane& p, int64_t row, int64_t col, int64_t rows, int64_t cols) {
    return {p.data + row * p.rowStride + col * p.colStride, rows, cols, p.rowStride, p.colStride, p.chanStride};
}

// The operation from one plane into the part `region` of another. A layout
// the library cannot address goes through one copy: the source into the
// destination's orientation, or the region through a scratch plane.
// A plane read backward along numpy axis `axis` (0 rows, 1 columns), and
// its offset along that axis in the mirrored image coordinates -1 - x. The
// mirror keeps every block grid (block k becomes block -1 - k), so Expand,
// Spatial average, Transpose and Sample with an odd step along that axis
// give the same pixels on mirrored planes: a view whose pixels run
// backward in memory is run mirrored rather than copied.
Plane flip(const Plane& p, int axis) {
    // Moves the origin to the last line and negates the stride: 4 rows at stride -10 start 30
    // bytes lower and run at +10. The axis must hold at least one line, or the origin would move
    // off the plane.
    Plane q = p;
    int64_t n = axis == 0 ? p.rows : p.cols;
    int64_t& stride = axis == 0 ? q.rowStride : q.colStride;
    q.data += (n - 1) * stride;
    stride = -stride;
    return q;
}

Pair flip(Pair at, int axis, const Plane& p) {
    // Rows 3 to 6 (offset 3, 4 rows) become -7 to -4 under -1 - x, so the new offset is -3 - 4 =
    // -7.
    if (axis == 0) return {-at.row - p.rows, at.col};
    return {at.row, -at.col - p.cols};
}

// The axis along which a source the library cannot address becomes
// addressable once mirrored, or -1; Transpose mirrors the other axis of
// its destination.
int mirror_axis(Op op, const Plane& src, Pixel px, Pair f) {
    // A plane that is addressable already is never mirrored, even if its rows run upward in
    // memory, because orient accepts a negative step between lines.
    if (orient(src, px) != Orient::None) return -1;
    for (int axis = 0; axis < 2; ++axis) {
        // An even Sample step has no middle pixel. Step 2 takes index 0 of a block, which would be
        // index 1 seen from the other end, whereas step 3 takes index 1 from either side.
        bool even = (axis == 0 ? f.row : f.col) % 2 == 0;
        // One mirrored axis is enough for a C-ordered array reversed both ways: mirroring axis 0
        // leaves the pixels within a row backward and fails, mirroring axis 1 leaves only the row
        // step negative, so 1 is returned.
        if ((axis == 0 ? src.rows : src.cols) > 1 && !(op == Op::Sample && even) &&
            orient(flip(src, axis), px) != Orient::None)
            return axis;
    }
    return -1;
}

int32_t run_plane(Op op, const Plane& src, Pair srcAt, const Plane& dst, Pair dstAt, const Rect& region, Pair f,
                  Pixel px) {
    // Tries the cheapest way first: both planes as they are, then both mirrored, then a copy of
    // the source, then a scratch plane for the result. Runs without the GIL on plain planes and
    // touches no Python object. region must not be empty.
    Orient so = orient(src, px), dor = orient(dst, px);
    if (so != Orient::None && so == dor) return call(op, src, srcAt, dst, dstAt, so, f, px);
    int axis = mirror_axis(op, src, px, f);
    if (axis >= 0) {
        // Source rows become result columns under Transpose, so the mirrored axis changes over
        // with them.
        int dstAxis = op == Op::Transpose ? 1 - axis : axis;
        Plane ms = flip(src, axis), md = flip(dst, dstAxis);
        Orient mo = orient(ms, px);
        // Mirroring pays only if it makes the destination addressable in the same orientation. For
        // a source a[:, ::-1] and an ordinary C-ordered out it does the opposite, and the source
        // is copied below instead.
        if (mo == orient(md, px))
            return call(op, ms, flip(srcAt, axis, src), md, flip(dstAt, dstAxis, dst), mo, f, px);
    }
    // The destination can be written in place, so only the source is copied, whole, into the
    // destination's orientation.
    if (dor != Orient::None) {
        Scratch copy(src.rows, src.cols, px, dor);
        copy_plane(src, copy.plane, px);
        return call(op, copy.plane, srcAt, dst, dstAt, dor, f, px);
    }
    // Here the destination is not addressable. The scratch result takes the source's orientation,
    // so that the source itself is copied only when it is not addressable either.
    Orient o = so == Orient::None ? Orient::Rows : so;
    // When no copy is needed this is a 0 x 0 plane, which costs one byte and is not used.
    Scratch copy(so == Orient::None ? src.rows : 0, so == Orient::None ? src.cols : 0, px, o);
    if (so == Orient::None) copy_plane(src, copy.plane, px);
    // Only as large as the region and placed at its image coordinates, so the call fills it
    // completely and no uninitialised byte is copied back.
    Scratch stage(region.rows, region.cols, px, o);
    int32_t status = call(op, so == Orient::None ? copy.plane : src, srcAt, stage.plane, {region.row, region.col}, o,
                          f, px);
    // The result is copied only on success, so on this path a failed call leaves the destination
    // as it was. Subtracting dstAt turns image coordinates into indices: region row 4 in a plane
    // at row 1 is index 3.
    if (status >= 0)
        copy_plane(stage.plane, sub(dst, region.row - dstAt.row, region.col - dstAt.col, region.rows, region.cols),
                   px);
    return status;
}

struct Array {
    // A borrowed pointer: the caller must keep the array alive for as long as this record or its
    // plane is used.
    PyArrayObject* array;
    Plane plane;
    Pixel pixel;
    // A 3-D array whose last axis is empty gives 0 as well, so the number of dimensions has to be
    // looked at to tell the two apart.
    int64_t channels;  // 0 for a 2-D array
};

// The one gate from numpy to Plane, used for a, for out and for a result made here. The limits it
// enforces (item size 1 or 2, at most 4 channels, sizes within int32) are what the casts and
// branches further on rely on.
Array array_of(PyObject* o, Op op, const char* what) {
    if (!PyArray_Check(o)) raise(PyExc_TypeError, std::string(what) + " must be a numpy.ndarray, not " + type_name(o));
    auto* a = reinterpret_cast<PyArrayObject*>(o);
    int type = PyArray_TYPE(a);
    // Matters for uint16 only, as single bytes have no order.
    bool native = PyArray_ISNOTSWAPPED(a);
    if (!((type == NPY_UINT8) || (type == NPY_UINT16 && op == Op::Sample && native))) {
        nb::object dtype = nb::steal(PyObject_Str(reinterpret_cast<PyObject*>(PyArray_DESCR(a))));
        raise(PyExc_TypeError, std::string(what) + " is " + PyUnicode_AsUTF8(dtype.ptr()) + "; " + op_name(op) +
                                   " takes " + (op == Op::Sample ? "uint8 or uint16" : "uint8") +
                                   " arrays in native byte order");
    }
    int nd = PyArray_NDIM(a);
    if (nd != 2 && nd != 3)
        raise(PyExc_ValueError, std::string(what) +
                                    " must be 2-D (rows, columns) or 3-D (rows, columns, channels), not " +
                                    std::to_string(nd) + "-D");
    const npy_intp* shape = PyArray_DIMS(a);
    const npy_intp* strides = PyArray_STRIDES(a);
    if (shape[0] > kMax32 || shape[1] > kMax32)
        raise(PyExc_ValueError, std::string(what) + " has " + std::to_string(shape[0]) + " x " +
                                    std::to_string(shape[1]) +
                                    " pixels; the library addresses at most 2147483647 "
                                    "rows and 2147483647 columns");
    if (nd == 3 && shape[2] > 4)
        raise(PyExc_ValueError,
              std::string(what) + " has " + std::to_string(shape[2]) + " channels; 1 to 4 are handled");
    Array r;
    r.array = a;
    int64_t itemsize = PyArray_ITEMSIZE(a);
    r.channels = nd == 3 ? shape[2] : 0;
    // At least one channel, even for an empty last axis, so that bytes() is never 0 when orient
    // divides by it.
    r.pixel = {std::max<int64_t>(r.channels, 1), itemsize};
    r.plane = {static_cast<char*>(PyArray_DATA(a)), shape[0], shape[1], strides[0], strides[1],
               nd == 3 ? strides[2] : itemsize};
    return r;
}

// A new array of the result's shape, laid out like a source of the given
// orientation (a transposed source gives a transposed result).
PyArrayObject* new_result(const Array& like, int64_t rows, int64_t cols, Orient o) {
    // For Cols the array is allocated with its axes exchanged and returned as a transposed view: a
    // 2 x 3 result is a 3 x 2 C-ordered array seen with strides 1 and 2. Rows and None both give
    // the ordinary C order. The pixels are uninitialised until the call writes them.
    int nd = PyArray_NDIM(like.array);
    bool swap = o == Orient::Cols;
    npy_intp dims[3] = {swap ? cols : rows, swap ? rows : cols, like.channels};
    PyObject* made = PyArray_New(&PyArray_Type, nd, dims, PyArray_TYPE(like.array), nullptr, nullptr, 0, 0, nullptr);
    if (!made) throw nb::python_error();
    if (!swap) return reinterpret_cast<PyArrayObject*>(made);
    // The third entry keeps the channels last; for a 2-D array only the first two are read.
    npy_intp order[3] = {1, 0, 2};
    PyArray_Dims perm{order, nd};
    PyObject* view = PyArray_Transpose(reinterpret_cast<PyArrayObject*>(made), &perm);
    // The view holds its own reference to the array it looks into, so this one can go, also when
    // making the view failed.
    Py_DECREF(made);
    if (!view) throw nb::python_error();
    return reinterpret_cast<PyArrayObject*>(view);
}

Pair factors_of(Op op, PyObject* factors) {
    // The factors object is not looked at for Transpose, so the None passed by its binding and any
    // value given to placement are accepted.
    if (op == Op::Transpose) return {1, 1};
    return pair(factors, "factors", 1, kMax32, true);
}

// Common path of the four operations: check the arguments, ask for the result's rectangle, make or
// check the destination, intersect the two, and call with the GIL released. The rectangle comes
// before the destination because a new array takes its size and offset from it.
nb::object run(Op op, nb::handle a, nb::handle factors, nb::handle offset, nb::handle out, nb::handle outOffset) {
    Array src = array_of(a.ptr(), op, "a");
    Pair f = factors_of(op, factors.ptr());
    Pair at = pair(offset.ptr(), "offset", kMin32, kMax32, false);
    Rect rect = result_rect(op, src.plane.rows, src.plane.cols, f, at);
    Array dst;
    Pair dstAt;
    nb::object result;
    if (out.is_none()) {
        // Laid out like the source: a mirrored source (above) gives a result
        // mirrored along the same axis (Transpose: the other axis, which
        // needs no mirror), so that the call runs on both as they are.
        int axis = mirror_axis(op, src.plane, src.pixel, f);
        Orient o = axis >= 0 ? orient(flip(src.plane, axis), src.pixel) : orient(src.plane, src.pixel);
        // A source without a whole block may give negative extents, which become an empty array.
        PyArrayObject* made = new_result(src, std::max<int64_t>(rect.rows, 0), std::max<int64_t>(rect.cols, 0), o);
        result = nb::steal(reinterpret_cast<PyObject*>(made));
        // Reversing the new array gives it the backward strides of the source, so run_plane's
        // mirrored branch fits both planes and nothing is copied. The two-item key leaves a
        // channel axis untouched. What is returned is then a view with a negative stride.
        if (axis >= 0 && op != Op::Transpose) {
            nb::object all = nb::steal(PySlice_New(nullptr, nullptr, nullptr));
            nb::object back = nb::steal(PySlice_New(nullptr, nullptr, nb::int_(-1).ptr()));
            nb::object key = axis == 0 ? nb::make_tuple(back, all) : nb::make_tuple(all, back);
            result = nb::steal(PyObject_GetItem(result.ptr(), key.ptr()));
            if (!result.is_valid()) throw nb::python_error();
        }
        // Read again from the object, since the slice above has changed its data pointer and
        // strides.
        dst = array_of(result.ptr(), op, "out");
        // With the new array placed exactly on the rectangle, the region below is the whole of it
        // and every pixel gets written.
        dstAt = {rect.row, rect.col};
    } else {
        dst = array_of(out.ptr(), op, "out");
        if (PyArray_TYPE(dst.array) != PyArray_TYPE(src.array)) raise(PyExc_TypeError, "out must have the dtype of a");
        // Both comparisons are needed: a 2-D array and a 3-D one with an empty last axis both have
        // channels 0.
        if (dst.channels != src.channels || PyArray_NDIM(dst.array) != PyArray_NDIM(src.array))
            raise(PyExc_ValueError, "out must have a's number of dimensions and channels");
        if (!PyArray_ISWRITEABLE(dst.array)) raise(PyExc_ValueError, "out is read-only");
        dstAt = pair(outOffset.ptr(), "out_offset", kMin32, kMax32, false);
        result = nb::borrow(out);
    }
    // The part of the destination the call writes.
    int64_t row0 = std::max(rect.row, dstAt.row), col0 = std::max(rect.col, dstAt.col);
    // Ends are exclusive, and the sums are 64-bit so that offset plus size cannot overflow. A 4 x
    // 6 result at (0, 0) and a 3 x 3 out at (2, 1) meet in rows 2 to 3 and columns 1 to 3.
    int64_t row1 = std::min(rect.row + rect.rows, dstAt.row + dst.plane.rows);
    int64_t col1 = std::min(rect.col + rect.cols, dstAt.col + dst.plane.cols);
    // Nothing to write is a success, not an error: out is returned unchanged. Arrays with an empty
    // channel axis must stop here too, because their Pixel claims one channel that has no memory
    // behind it.
    if (row1 <= row0 || col1 <= col0 || (src.channels == 0 && PyArray_NDIM(src.array) == 3)) return result;
    Rect region{row0, col0, row1 - row0, col1 - col0};
    int32_t status = 0;
    {
        // The braces end the release before check runs, which needs the GIL to build an exception.
        // They also restore it when run_plane throws bad_alloc.
        nb::gil_scoped_release released;
        status = run_plane(op, src.plane, at, dst.plane, dstAt, region, f, src.pixel);
    }
    check(status, op);
    return result;
}

// Fixes the operation at compile time, so that each one is a plain function pointer of the type
// Entry holds.
template <Op op>
nb::object run_with(nb::handle a, nb::handle factors, nb::handle offset, nb::handle out, nb::handle outOffset) {
    return run(op, a, factors, offset, out, outOffset);
}

// The transform (numpy order) from source image coordinates to the
// result's: row' = t[0][0]*row + t[0][1]*col + t[0][2], col' likewise.
nb::object transform_of(Op op, Pair f) {
    // Keeps pixel centres on pixel centres. With step 2, result pixel u is source pixel 2u, whose
    // centre 2u + 0.5 scales to u + 0.25, so 0.25 is added. With step 3 it is 3u + 1, whose centre
    // 3u + 1.5 scales to u + 0.5 without a shift.
    auto sampled = [](int64_t step) { return step % 2 == 0 ? 0.5 / static_cast<double>(step) : 0.0; };
    double fy = static_cast<double>(f.row), fx = static_cast<double>(f.col);
    switch (op) {
        case Op::Expand: return nb::make_tuple(nb::make_tuple(fy, 0.0, 0.0), nb::make_tuple(0.0, fx, 0.0));
        case Op::Transpose: return nb::make_tuple(nb::make_tuple(0.0, 1.0, 0.0), nb::make_tuple(1.0, 0.0, 0.0));
        case Op::Sample:
            return nb::make_tuple(nb::make_tuple(1.0 / fy, 0.0, sampled(f.row)),
                                  nb::make_tuple(0.0, 1.0 / fx, sampled(f.col)));
        case Op::Average:
            // Unlike Sample, the shift is there for odd factors too: factor 2 gives 0.25, factor 3
            // about 0.167.
            return nb::make_tuple(nb::make_tuple(1.0 / fy, 0.0, 0.5 / fy), nb::make_tuple(0.0, 1.0 / fx, 0.5 / fx));
    }
    return nb::none();
}

Op op_of(nb::handle name) {
    if (PyUnicode_Check(name.ptr())) {
        std::string s = PyUnicode_AsUTF8(name.ptr());
        // Matches against op_name, so the names accepted here are those shown in errors. The
        // comparison is exact and case-sensitive; anything else, strings or not, ends in the error
        // below with its repr.
        for (Op op : {Op::Expand, Op::Transpose, Op::Sample, Op::Average})
            if (s == op_name(op)) return op;
    }
    nb::object shown = nb::steal(PyObject_Repr(name.ptr()));
    raise(PyExc_ValueError, std::string("operation must be 'expand', 'transpose', 'sample' or 'average', not ") +
                                PyUnicode_AsUTF8(shown.ptr()));
}

// Works from the shape alone, through the same result_rect that run uses, so its answer agrees
// with where run puts a new result.
nb::object placement(nb::handle operation, nb::handle shape, nb::handle factors, nb::handle offset) {
    Op op = op_of(operation);
    if (!(PyTuple_Check(shape.ptr()) || PyList_Check(shape.ptr())) ||
        (PySequence_Fast_GET_SIZE(shape.ptr()) != 2 && PySequence_Fast_GET_SIZE(shape.ptr()) != 3))
        raise(PyExc_TypeError, "shape must be (rows, columns) or (rows, columns, channels)");
    PyObject** dims = PySequence_Fast_ITEMS(shape.ptr());
    int64_t rows = integer(dims[0], "shape", 0, kMax32), cols = integer(dims[1], "shape", 0, kMax32);
    Pair f = factors_of(op, factors.ptr());
    Pair at = pair(offset.ptr(), "offset", kMin32, kMax32, false);
    Rect r = result_rect(op, rows, cols, f, at);
    nb::object spatial = nb::make_tuple(std::max<int64_t>(r.rows, 0), std::max<int64_t>(r.cols, 0));
    // The channel count is checked and carried over unchanged; it has no part in the geometry.
    if (PySequence_Fast_GET_SIZE(shape.ptr()) == 3)
        spatial = nb::make_tuple(spatial[0], spatial[1], integer(dims[2], "shape", 0, 4));
    return nb::borrow(g_placement)(nb::make_tuple(r.row, r.col), spatial, transform_of(op, f));
}

// The image-from-client transform the library's image-level call gives, in
// the library's order (m11, m12, m21, m22, tx, ty), from a source of one
// block of zeros: what the tests hold the placement's transform against.
nb::object library_transform(nb::handle operation, int64_t fy, int64_t fx) {
    Op op = op_of(operation);
    bool blocks = op == Op::Sample || op == Op::Average;
    // One whole block is the smallest source for which Sample and Average have a result pixel; the
    // other two need a single pixel.
    int64_t rows = blocks ? fy : 1, cols = blocks ? fx : 1;
    // Declared before the records so that it is destroyed after them: s points into this memory.
    std::vector<char> zeros(static_cast<size_t>(rows * cols));
    Record s, d;
    check(s.bind({zeros.data(), rows, cols, cols, 1, 1}, {0, 0}, Orient::Rows, 1), op);
    auto a = static_cast<int32_t>(fx), b = static_cast<int32_t>(fy);
    int32_t status = op == Op::Expand      ? qip_pelExpand8(&s.image, &d.image, a, b)
                     : op == Op::Transpose ? qip_pelTranspose8(&s.image, &d.image)
                     : op == Op::Sample    ? qip_pelSample8(&s.image, &d.image, a, b)
                                           : qip_pelSpatialAvg8(&s.image, &d.image, a, b);
    check(status, op);
    // A reference into d, so the tuple has to be built before d is destructed on return.
    const qmath_xformLinear& m = d.image.imageFromClient;
    return nb::make_tuple(m.m11, m.m12, m.m21, m.m22, m.tx, m.ty);
}

const char* kExpandDoc = R"(Pixel replication: each pixel of `a` becomes a block of factors pixels.

Parameters
----------
a : numpy.ndarray
    uint8, 2-D (rows, columns) or 3-D (rows, columns, channels), any strides.
factors : int or (int, int)
    Block height and width (rows, columns), at least 1; an int for both.
offset : (int, int), optional
    Image coordinates (row, column) of ``a[0, 0]``.
out : numpy.ndarray, optional
    Array to write into, of a's dtype and channels; only the part the
    enlarged `a` covers is written, the rest keeps its values.
out_offset : (int, int), optional
    Image coordinates (row, column) of ``out[0, 0]``.

Returns
-------
numpy.ndarray
    The result, whose first pixel lies at (factors[0] * offset[0],
    factors[1] * offset[1]) (see `placement`), or `out`.

Raises
------
TypeError, ValueError
    A wrong type, dtype, shape or value, before any call.
ZempelcError
    A status of the library, for instance a result beyond 2**31 - 1 columns.

Examples
--------
>>> import numpy as np, zempelc
>>> zempelc.expand(np.array([[1, 2]], np.uint8), (2, 3))
array([[1, 1, 1, 2, 2, 2],
       [1, 1, 1, 2, 2, 2]], dtype=uint8)
)";

const char* kTransposeDoc = R"(Transposition: result pixel (i, j) is pixel (j, i) of `a`.

Parameters
----------
a : numpy.ndarray
    uint8, 2-D or 3-D (rows, columns, channels), any strides.
offset : (int, int), optional
    Image coordinates (row, column) of ``a[0, 0]``; the result's first pixel
    lies at (offset[1], offset[0]).
out, out_offset : optional
    As for `expand`: only the pixels whose source pixel lies in `a` are
    written.

Returns
-------
numpy.ndarray
    The transposed pixels in an array of their own, or `out`.

Examples
--------
>>> import numpy as np, zempelc
>>> zempelc.transpose(np.arange(6, dtype=np.uint8).reshape(2, 3))
array([[0, 3],
       [1, 4],
       [2, 5]], dtype=uint8)
)";

// In the second example the array covers image rows and columns 1 to 4, so the only whole block is
// 2 to 3. Its chosen pixel, image (2, 2), is a[1, 1], which is 5.
const char* kSampleDoc = R"(Decimation: one pixel of each whole block of factors pixels.

Blocks are aligned to multiples of the factors in image coordinates; only
blocks lying wholly inside `a` take part. Result pixel (u, v) is pixel
(u * fy + (fy - 1) // 2, v * fx + (fx - 1) // 2) in image coordinates.

Parameters
----------
a : numpy.ndarray
    uint8 or uint16, 2-D or 3-D (rows, columns, channels), any strides.
factors : int or (int, int)
    Block height and width (rows, columns), at least 1.
offset, out, out_offset : optional
    As for `expand`.

Returns
-------
numpy.ndarray
    One pixel per whole block (empty when `a` holds no whole block), or
    `out`.

Examples
--------
>>> import numpy as np, zempelc
>>> zempelc.sample(np.arange(16, dtype=np.uint8).reshape(4, 4), 2)
array([[ 0,  2],
       [ 8, 10]], dtype=uint8)
>>> zempelc.sample(np.arange(16, dtype=np.uint8).reshape(4, 4), 2, offset=(1, 1))
array([[5]], dtype=uint8)
)";

// The example's blocks sum to 3 and 35; divided by 4 and truncated they give 0 and 8. In the
// second, columns 1 to 5 hold the whole blocks 2-3 and 4-5, hence 2 columns.
const char* kAverageDoc = R"(Block averaging: the truncated mean of each whole block of factors pixels.

The blocks are those of `sample`; each mean is exact and rounded down (no
rounding term). `a` is uint8; the other parameters and the result are as
for `sample`.

Examples
--------
>>> import numpy as np, zempelc
>>> zempelc.average(np.array([[0, 1, 9, 9], [1, 1, 9, 8]], np.uint8), 2)
array([[0, 8]], dtype=uint8)
>>> zempelc.average(np.zeros((3, 5, 3), np.uint8), (1, 2), offset=(0, 1)).shape
(3, 2, 3)
)";

// In the example the source covers rows 1 to 5 and columns 0 to 6. Whole blocks of 2 are rows 2-3
// and 4-5, the first being block 1, and three column blocks from 0, which gives offset (1, 0) and
// shape (2, 3).
const char* kPlacementDoc = R"(Where the result of an operation on an array of this shape lies.

Parameters
----------
operation : {'expand', 'transpose', 'sample', 'average'}
shape : (int, int) or (int, int, int)
    The source's shape, (rows, columns) or (rows, columns, channels).
factors : int or (int, int), optional
    As for the operation (ignored by 'transpose').
offset : (int, int), optional
    Image coordinates (row, column) of the source's first pixel.

Returns
-------
Placement
    ``offset``: image coordinates (row, column) of the result's first pixel;
    ``shape``: the result's shape; ``transform``: the map from source image
    coordinates to result image coordinates, in numpy order, as two rows
    ``((a, b, c), (d, e, f))``: row' = a*row + b*col + c, col' = d*row + e*col
    + f (pixel (i, j) covers [i, i + 1) x [j, j + 1)).

Examples
--------
>>> import zempelc
>>> zempelc.placement("average", (5, 7), 2, offset=(1, 0))
Placement(offset=(1, 0), shape=(2, 3), transform=((0.5, 0.0, 0.25), (0.0, 0.5, 0.25)))
)";

}  // namespace

NB_MODULE(_core, m) {
    // Returns a negative value with a Python error set when numpy cannot be loaded. It must stay
    // ahead of everything else that uses numpy's C API.
    if (_import_array() < 0) throw nb::python_error();
    // Runs while _core is still being initialised, so that module must not need anything from
    // _core when it is imported.
    nb::module_ types = nb::module_::import_("zempelc._types");
    // release() gives the reference to the plain global pointer, which is never decremented, so
    // the class stays alive even if the module attribute is replaced.
    g_error = nb::object(types.attr("ZempelcError")).release().ptr();
    g_placement = nb::object(types.attr("Placement")).release().ptr();

    using namespace nb::literals;
    auto zero = nb::make_tuple(0, 0);
    // The three operations with factors share one signature.
    struct Entry {
        const char* name;
        nb::object (*fn)(nb::handle, nb::handle, nb::handle, nb::handle, nb::handle);
        const char* doc;
        // Only the text shown to users. The real argument names, defaults and keyword-only rule
        // come from the m.def call below, so a change to either has to be made in both.
        const char* sig;
    };
    const Entry entries[] = {
        {"expand", &run_with<Op::Expand>, kExpandDoc,
         "def expand(a: numpy.ndarray, factors: int | tuple[int, int], *, offset: tuple[int, int] = (0, 0), "
         "out: numpy.ndarray | None = None, out_offset: tuple[int, int] = (0, 0)) -> numpy.ndarray"},
        {"sample", &run_with<Op::Sample>, kSampleDoc,
         "def sample(a: numpy.ndarray, factors: int | tuple[int, int], *, offset: tuple[int, int] = (0, 0), "
         "out: numpy.ndarray | None = None, out_offset: tuple[int, int] = (0, 0)) -> numpy.ndarray"},
        {"average", &run_with<Op::Average>, kAverageDoc,
         "def average(a: numpy.ndarray, factors: int | tuple[int, int], *, offset: tuple[int, int] = (0, 0), "
         "out: numpy.ndarray | None = None, out_offset: tuple[int, int] = (0, 0)) -> numpy.ndarray"},
    };
    for (const Entry& e : entries)
        m.def(e.name, e.fn, "a"_a, "factors"_a, nb::kw_only(), "offset"_a = zero, "out"_a = nb::none(),
              "out_offset"_a = zero, nb::sig(e.sig), e.doc);
    m.def(
        "transpose",
        [](nb::handle a, nb::handle offset, nb::handle out, nb::handle outOffset) {
            // None fills the factors slot, which factors_of ignores for Transpose.
            return run(Op::Transpose, a, nb::none(), offset, out, outOffset);
        },
        "a"_a, nb::kw_only(), "offset"_a = zero, "out"_a = nb::none(), "out_offset"_a = zero,
        nb::sig("def transpose(a: numpy.ndarray, *, offset: tuple[int, int] = (0, 0), "
                "out: numpy.ndarray | None = None, out_offset: tuple[int, int] = (0, 0)) -> numpy.ndarray"),
        kTransposeDoc);
    m.def("placement", &placement, "operation"_a, "shape"_a, "factors"_a = 1, nb::kw_only(), "offset"_a = zero,
          nb::sig("def placement(operation: str, shape: tuple[int, ...], factors: int | tuple[int, int] = 1, *, "
                  "offset: tuple[int, int] = (0, 0)) -> zempelc.Placement"),
          kPlacementDoc);
    m.def("_library_transform", &library_transform, "operation"_a, "fy"_a, "fx"_a);
    nb::dict statuses;
    // Built from the same table as the names in exceptions, so a name found there can be looked up
    // here.
    for (const Status& s : kStatuses) statuses[s.name] = s.value;
    m.attr("STATUSES") = statuses;
}
