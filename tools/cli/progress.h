// A progress line on stderr for long runs: shown only when stderr is a
// terminal, first after about a second, redrawn a few times a second, and
// erased when the run ends.
#pragma once

#include <chrono>
#include <string>

namespace cli {

class Progress {
public:
    Progress(std::string label, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void update(double fraction);

private:
    std::string label_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::milliseconds after_;
    std::chrono::steady_clock::time_point start_, last_;
};

// Whether stderr is a terminal.
bool stderrIsTerminal();

}  // namespace cli
