#pragma once
// Writing a file so that a failure never damages what was there before: the content
// goes to a temporary file in the target's folder, which replaces the target only
// after it was written and flushed completely.

#include <cstdio>
#include <functional>
#include <string>

#include "series/result.h"

namespace vorn {

// Calls `write` with an open FILE* on a temporary file beside `path`; if it returns
// true and every byte reached the disk, renames the temporary file over `path`.
// Otherwise removes the temporary file and leaves `path` untouched.
// The failure message names the file: "Cannot write <path>: <reason>".
Status writeFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write);

// Same, for a complete buffer.
Status writeFileAtomically(const std::string& path, const void* data, std::size_t size);

// Whether files can be written into `folder` the way writeFileAtomically writes them (a
// temporary file is made there and removed again). The failure message names the
// folder: "Cannot write into <folder>: <reason>".
Status checkFolderWritable(const std::string& folder);

}  // namespace vorn
