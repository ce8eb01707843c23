// What the program calls beyond OpenGL 1.1, checked once at start-up: a driver without
// one of them ends the run with its name instead of a jump through a null entry point.
#pragma once

#include <string>
#include <vector>

struct GLFeature {
    const char* name;  // what it is and where it comes from, as the user reads it
    bool offered;      // the driver's version or extension string names it
    bool loaded;       // every entry point the program calls through it was found
};

// The driver's answer for every feature the program draws with; with `readsFramesBack`
// also the pixel buffer objects of the offline modes. Needs the entry points loaded.
std::vector<GLFeature> queryGLFeatures(bool readsFramesBack);

// A driver's version as its version string gives it.
struct GLVersion {
    int major = 0;
    int minor = 0;
    bool es = false;  // an OpenGL ES (or WebGL) context
};

// Reads "4.5 (Compatibility Profile) Mesa 22.3.6", "OpenGL ES 3.2 Mesa 22.3.6" or a
// browser's "OpenGL ES 3.0 (WebGL 2.0 ...)"; false when the text names no version.
bool parseGLVersion(const char* text, GLVersion& version);
bool glVersionAtLeast(const GLVersion& have, int major, int minor);
// The current context's version is at least major.minor, of the kind asked for.
bool driverVersionAtLeast(int major, int minor, bool es = false);

// The names of the features that are not both offered and loaded, joined by ", ";
// empty when nothing is missing.
std::string missingGLFeatures(const std::vector<GLFeature>& features);
