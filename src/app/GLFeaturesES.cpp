// The OpenGL ES table: the drawing layer asks ES 3.0 for nothing beyond its core, so
// the version is the whole of it; frames are read back through the core's pixel calls.
#include "app/GLFeatures.h"

std::vector<GLFeature> queryGLFeatures(bool) {
    return {{"OpenGL ES 3.0", driverVersionAtLeast(3, 0, true), true}};
}
