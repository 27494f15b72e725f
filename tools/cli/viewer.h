// The viewer page written beside a Deep Zoom pyramid.
#pragma once

#include <string>

namespace cli {

// Writes DIRECTORY/index.html showing NAME.dzi, with the viewer script, its
// button images and its licence copied into DIRECTORY/openseadragon/, and
// returns true. When the script is not to be had (see viewerMissingNote())
// nothing is written and it returns false: a page without its script shows
// nothing.
bool writeViewer(const std::string& directory, const std::string& name);

// What `pyramid` says, for OUTDIR, when it wrote no page: why, and the ways
// to get the script.
std::string viewerMissingNote(const std::string& outdir);

}  // namespace cli
