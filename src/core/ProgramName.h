// The name a program was started by, for its usage and messages: installed, the
// programs carry the package's prefix ("vornekka-make-data"), in the build tree not.
#pragma once

#include <cstring>

inline const char* programName(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}
