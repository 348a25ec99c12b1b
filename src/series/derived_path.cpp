/*
 * Replaces everything from the path's last dot onward with the given suffix.
 */
#include "series/derived_path.h"

namespace vorn {

std::string derivedPath(const std::string& path, const std::string& suffix) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return suffix;
  return path.substr(0, dot) + suffix;
}

}  // namespace vorn
