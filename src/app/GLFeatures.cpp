// What both GL back ends share of the feature check: reading the driver's version
// string and naming what is missing.
#include "app/GLFeatures.h"

#include "core/GL.h"

#include <cstdio>
#include <cstring>

bool parseGLVersion(const char* text, GLVersion& version) {
    version = GLVersion();
    if (!text) return false;
    // ES drivers name themselves first ("OpenGL ES 3.2 Mesa 22.3.6"), and a browser
    // puts its WebGL version in front of that ("OpenGL ES 3.0 (WebGL 2.0 ...)").
    const char* es = std::strstr(text, "OpenGL ES ");
    if (es) {
        version.es = true;
        text = es + std::strlen("OpenGL ES ");
    }
    return std::sscanf(text, "%d.%d", &version.major, &version.minor) == 2;
}

bool glVersionAtLeast(const GLVersion& have, int major, int minor) {
    return have.major > major || (have.major == major && have.minor >= minor);
}

bool driverVersionAtLeast(int major, int minor, bool es) {
    GLVersion have;
    if (!parseGLVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), have)) return false;
    return have.es == es && glVersionAtLeast(have, major, minor);
}

std::string missingGLFeatures(const std::vector<GLFeature>& features) {
    std::string missing;
    for (const GLFeature& feature : features) {
        if (feature.offered && feature.loaded) continue;
        if (!missing.empty()) missing += ", ";
        missing += feature.name;
    }
    return missing;
}
