// The viewer page written beside a Deep Zoom pyramid.
#pragma once

#include <string>

namespace cli {

// Writes DIRECTORY/index.html showing NAME.dzi, with the viewer script, its
// button images and its licence copied into DIRECTORY/openseadragon/. When
// the script was not fetched at build time the page is written all the same
// and a note on stderr says how to get the script.
void writeViewer(const std::string& directory, const std::string& name);

}  // namespace cli
