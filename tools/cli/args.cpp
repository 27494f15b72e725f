// The shared argument parser.
#include "args.h"

#include <cstdint>
#include <utility>

#include "imageio/pngio.h"
#include "imageio/tiffio.h"

namespace cli {

using imageio::usageError;

// Each entry gives name, alias, takesValue and optionally twoValues. Only --tile sets the last, so
// only it consumes a second argument.
const std::vector<Option> kOutputOptions = {
    {"--force", "-f", false},        {"--quiet", "-q", false},      {"--compression", nullptr, true},
    {"--png-filter", nullptr, true}, {"--threads", nullptr, true},  {"--tile", nullptr, true, true},
    {"--quality", nullptr, true},    {"--bigtiff", nullptr, false}, {"--format", nullptr, true},
    {"--max-output", nullptr, true},
};

const std::vector<Option> kInputOptions = {{"--page", nullptr, true}};

namespace {

// Looks at the second character only: "-5" and "-5,3" both count as positional, while "-.5" goes
// on to the option lookup.
bool looksLikeNumber(const std::string& s) { return s.size() > 1 && s[0] == '-' && s[1] >= '0' && s[1] <= '9'; }

// The result points into `accepted`, so it is good only while that vector lives unchanged.
const Option* find(const std::vector<Option>& accepted, const std::string& name) {
    for (const Option& o : accepted)
        if (name == o.name || (o.alias && name == o.alias)) return &o;
    return nullptr;
}

}  // namespace

Arguments::Arguments(std::string command, const std::vector<std::string>& args, const std::vector<Option>& accepted)
    : command_(std::move(command)) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The emptiness test must precede a[0]. Once options have ended, even "--help" or a second
        // "--" lands here as positional.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-" || looksLikeNumber(a)) {
            positional_.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Parsing goes on after this, so a bad option later in the line still throws although help
        // was asked for.
        if (a == "--help" || a == "-h") {
            help_ = true;
            continue;
        }
        const size_t eq = a.find('=');
        // Without "=", eq is npos and substr takes the whole argument; "--threads=4" is looked up
        // as "--threads".
        const Option* o = find(accepted, a.substr(0, eq));
        // A flag takes no "=value".
        if (!o || (!o->takesValue && eq != std::string::npos))
            throw usageError(command_ + ": unknown option '" + a + "'");
        std::string v;
        if (o->takesValue) {
            if (eq != std::string::npos) {
                v = a.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, so a value may start with
                // "-", as in `--offset -5,3`.
                v = args[++i];
            }
            if (v.empty()) throw usageError(command_ + ": " + o->name + " needs a value");
            if (o->twoValues) {
                if (i + 1 >= args.size() || args[i + 1].empty())
                    throw usageError(command_ + ": " + o->name + " needs two values");
                // The joining space is what tiffOutput splits on: `--tile 256 128` and `--tile=256
                // 128` both become "256 128".
                v += " " + args[++i];
            }
        }
        // Stores the table's name, not the spelling used, so "-f" is found by given("--force").
        // Repeats are all kept, in order.
        given_.emplace_back(o->name, v);
    }
}

void Arguments::expectCount(size_t low, size_t high, const char* shape) const {
    if (positional_.size() < low || positional_.size() > high)
        throw usageError(command_ + ": expects " + shape + " (see zempelc " + command_ + " --help)");
}

bool Arguments::given(const char* name) const {
    for (const auto& g : given_)
        if (g.first == name) return true;
    return false;
}

// The last one given counts.
std::string Arguments::value(const char* name) const {
    std::string v;
    for (const auto& g : given_)
        if (g.first == name) v = g.second;
    return v;
}

// The bounds must lie within int32, because parseInt narrows after checking against them. The
// fallback is returned without a range check.
int32_t Arguments::integer(const char* name, int64_t low, int64_t high, int32_t fallback) const {
    if (!given(name)) return fallback;
    const std::string v = value(name);
    int32_t n = 0;
    if (!parseInt(v, low, high, &n))
        throw usageError(command_ + ": bad " + name + " '" + v + "': must be an integer from " + std::to_string(low) +
                         " to " + std::to_string(high));
    return n;
}

void Arguments::offset(int32_t* x, int32_t* y) const {
    if (!given("--offset")) return;
    const std::string s = value("--offset");
    const size_t comma = s.find(',');
    // "3,-4" gives x = 3 and y = -4. The split is at the first comma, so "1,2,3" fails on "2,3". x
    // is already written if y is then refused.
    if (comma == std::string::npos || !parseInt(s.substr(0, comma), INT32_MIN, INT32_MAX, x) ||
        !parseInt(s.substr(comma + 1), INT32_MIN, INT32_MAX, y))
        throw usageError(command_ + ": bad --offset '" + s + "': must be X,Y with 32-bit integers");
}

int64_t Arguments::maxOutput(int64_t fallback) const {
    if (!given("--max-output")) return fallback;
    const std::string v = value("--max-output");
    int64_t n = 0;
    size_t i = 0;
    // Testing n before each multiplication keeps it far below the int64 limit. A longer number
    // stops the loop with digits left over, which the check on i below refuses.
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && n < (int64_t{1} << 50); ++i) n = n * 10 + (v[i] - '0');
    int shift = 0;
    // A unit counts only as the single last character: "2G" leaves i at the G, shift becomes 30
    // and the result is 2147483648. "2GB" has two characters left and is refused.
    if (i + 1 == v.size()) {
        const char* const units = "KMGT";
        for (int k = 0; k < 4; ++k)
            if (v[i] == units[k] || v[i] == units[k] + ('a' - 'A')) shift = 10 * (k + 1);
        if (shift) ++i;
    }
    // The limit is compared before shifting so that n << shift cannot overflow; with T the shift
    // is 40 and n may be at most 8388607.
    if (i == 0 || i != v.size() || n > (INT64_MAX >> shift))
        throw usageError(command_ + ": bad --max-output '" + v +
                         "': must be a size in bytes, with an optional K, M, G or T, or 0 for no limit");
    return n << shift;
}

int Arguments::pngFilter() const {
    if (!given("--png-filter")) return imageio::kPngFilterUp;
    const std::string v = value("--png-filter");
    const int filter = imageio::pngFilterNamed(v);
    // A negative result marks a name that was not recognised.
    if (filter < 0)
        throw usageError(command_ + ": bad --png-filter '" + v +
                         "': must be none, sub, up, average, paeth or adaptive");
    return filter;
}

imageio::TiffOutput Arguments::tiffOutput(bool outputIsTiff) const {
    imageio::TiffOutput t;
    if (!outputIsTiff) {
        // --quality is JPEG output's as well, read where that is written.
        for (const char* tiffOnly : {"--tile", "--bigtiff"})
            if (given(tiffOnly)) throw usageError(command_ + ": " + tiffOnly + " is for TIFF output only");
        return t;
    }
    if (given("--compression")) {
        const std::string v = value("--compression");
        int32_t level = 0;
        // A number is tried before a name: "6" selects Deflate at level 6, while "12" is out of
        // range and goes on to the name lookup.
        if (parseInt(v, 0, 9, &level)) {
            t.compression = imageio::TiffCompression::Deflate;
            t.level = level;
        } else if (!imageio::tiffCompressionNamed(v, &t.compression)) {
            throw usageError(command_ + ": bad --compression '" + v +
                             "': must be none, deflate, lzw, zstd, jpeg or a deflate level 0-9 for TIFF output");
        }
    }
    t.quality = integer("--quality", 1, 100, t.quality);
    // Must follow the --compression block, since it tests the compression chosen there.
    if (given("--quality") && t.compression != imageio::TiffCompression::Jpeg)
        throw usageError(command_ + ": --quality needs --compression jpeg for TIFF output");
    t.bigtiff = given("--bigtiff");
    if (given("--tile")) {
        const std::string v = value("--tile");
        const size_t space = v.find(' ');
        // Range first, then divisibility: "100 256" parses but is refused because 100 % 16 is 4.
        if (!parseInt(v.substr(0, space), 16, 65536, &t.tileWidth) ||
            !parseInt(v.substr(space + 1), 16, 65536, &t.tileHeight) || t.tileWidth % 16 || t.tileHeight % 16)
            throw usageError(command_ + ": bad --tile '" + v + "': must be W H, multiples of 16 from 16 to 65536");
    }
    return t;
}

bool parseInt(const std::string& s, int64_t low, int64_t high, int32_t* out) {
    // Twelve characters keep v below 10^12, so the int64 sum cannot overflow. Leading zeros count
    // towards the length.
    if (s.empty() || s.size() > 12) return false;
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    // Negating in 64 bits lets -2147483648 through, whose magnitude does not fit in int32.
    if (s[0] == '-') v = -v;
    // *out is written only after this check, so a refused string leaves the caller's value as it
    // was.
    if (v < low || v > high) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Starts at 1 because factors are used as divisors, for example in the band plans.
int32_t parseFactor(const std::string& command, const std::string& s) {
    int32_t v = 0;
    if (!parseInt(s, 1, INT32_MAX, &v))
        throw usageError(command + ": bad factor '" + s + "': must be an integer from 1 to 2147483647");
    return v;
}

}  // namespace cli
