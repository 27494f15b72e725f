// The error every part of the tool throws: a message for one line on
// stderr and the exit status it ends the run with, 2 for a usage error and
// 1 for everything else.
#pragma once

#include <stdexcept>
#include <string>

namespace imageio {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, int exitStatus = 1)
        : std::runtime_error(message), exitStatus_(exitStatus) {}
    int exitStatus() const { return exitStatus_; }

private:
    int exitStatus_;
};

// "FILE: problem", the form of every message about a file.
inline Error fileError(const std::string& file, const std::string& problem) { return Error(file + ": " + problem); }

inline Error usageError(const std::string& problem) { return Error(problem, 2); }

}  // namespace imageio
