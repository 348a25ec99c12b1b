#pragma once
#include <string>

namespace vorn {

// Name of a series derived from `path`: everything before the last "." of the whole
// path (directories included), or nothing if there is no ".", followed by `suffix`
// ("---B0.img", "---MIP.img", ...).
std::string derivedPath(const std::string& path, const std::string& suffix);

}  // namespace vorn
