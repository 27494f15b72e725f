/*
 * Draws a single status line on stderr, with label, percentage and elapsed seconds, rewritten in
 * place by carriage returns and blanked when the object is destroyed.
 */
#include "progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

Progress::Progress(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled), start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 40, "");
}

void Progress::update(double fraction) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // Nothing appears during the first second, so short jobs stay silent; after the first draw,
    // calls less than 250 ms apart are dropped.
    if (now - start_ < std::chrono::seconds(1) || (shown_ && now - last_ < std::chrono::milliseconds(250))) return;
    last_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r%s: %3.0f%% (%.0f s)", label_.c_str(), fraction * 100.0, seconds);
    std::fflush(stderr);
}

}  // namespace cli
