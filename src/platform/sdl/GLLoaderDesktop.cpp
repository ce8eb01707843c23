// Desktop GL: every entry point through GLEW.
#include "core/GL.h"
#include "platform/sdl/PlatformInternal.h"

bool loadGLEntryPoints(std::string& error) {
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    // Debian's GLEW is built for GLX only: on EGL (no X display) it loads every GL
    // entry point and then reports the missing GLX display, which costs us nothing.
    if (result == GLEW_ERROR_NO_GLX_DISPLAY && GLEW_VERSION_1_1 &&
        glGetString(GL_VERSION) != nullptr)
        result = GLEW_OK;
    if (result != GLEW_OK) {
        const GLubyte* text = glewGetErrorString(result);
        error = text ? reinterpret_cast<const char*>(text) : "unknown error";
        return false;
    }
    return true;
}

void finishGLFrame() {}
