// The progress line: drawn with a carriage return over itself, at most four
// times a second, and erased by the destructor.
#include "progress.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#  include <io.h>
#else
#  include <unistd.h>
#endif

namespace cli {

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

namespace {

// How long a run goes before the line appears; ZEMPELC_PROGRESS_AFTER_MS
// changes it (tests set 0).
std::chrono::milliseconds firstShownAfter() {
    const char* v = std::getenv("ZEMPELC_PROGRESS_AFTER_MS");
    if (v && *v >= '0' && *v <= '9') return std::chrono::milliseconds(std::strtol(v, nullptr, 10));
    return std::chrono::seconds(1);
}

}  // namespace

Progress::Progress(std::string label, bool enabled)
    : label_(std::move(label)),
      enabled_(enabled),
      after_(firstShownAfter()),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

Progress::~Progress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 40, "");
}

void Progress::update(double fraction) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < after_ || (shown_ && now - last_ < std::chrono::milliseconds(250))) return;
    last_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r%s: %3.0f%% (%.0f s)", label_.c_str(), fraction * 100.0, seconds);
    std::fflush(stderr);
}

}  // namespace cli
