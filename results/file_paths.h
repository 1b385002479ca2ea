// Small helpers on path texts, shared by the safe file writing and the
// front ends: no file is touched here.
#pragma once

#include <string>

namespace pellanor {

// The folder part of a path: everything before its last name, without the
// slashes that end it; "." when the path has no folder part, "/" when the
// folder is the root. "out/a.csv" gives "out", "a.csv" gives ".", "/a"
// gives "/", "out//a.csv" gives "out".
inline std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    std::size_t end = slash;
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return "/";
    return path.substr(0, end);
}

}  // namespace pellanor
