// IN opened for reading, closed with the object; a file that cannot be
// opened is refused naming it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "imageio/error.h"

namespace cli {

struct FileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

inline InputFile openInput(const std::string& path) {
    errno = 0;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) throw imageio::fileError(path, std::string("cannot open: ") + std::strerror(errno));
    return InputFile(fp);
}

}  // namespace cli
