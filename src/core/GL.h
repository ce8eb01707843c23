// The one way into OpenGL. Include this, never a GL header. The desktop build calls the
// driver through GLEW's entry points and GLU; the OpenGL ES build (VORNEKKA_GLES) gets
// the same names from the drawing layer, which carries them out on ES 3.0 alone.
#pragma once
#if VORNEKKA_GLES
#include "gles/Compat.h"
constexpr bool kOpenGLES = true;
#else
#include <GL/glew.h>
#include <GL/glu.h>
constexpr bool kOpenGLES = false;
#endif
