// OpenGL ES: the program links the ES library itself, so there is nothing to load; the
// drawing layer's last batch is drawn before the swap.
#include "core/GL.h"
#include "platform/sdl/PlatformInternal.h"

bool loadGLEntryPoints(std::string& error) {
    if (glGetString(GL_VERSION) != nullptr) return true;
    error = "no OpenGL ES context is current";
    return false;
}

void finishGLFrame() { vglSubmit(); }
