// The desktop table of GL features the program uses and the entry points it calls
// through each. GLEW's own flags cannot tell: loaded experimentally they follow the
// entry points, which Mesa hands out for any name, so the driver's strings decide.
#include "app/GLFeatures.h"

#include "core/GL.h"

namespace {

// Asks GLEW whether the named extension is in the context's extension list, not whether its
// pointers resolved.
bool extension(const char* name) { return glewGetExtension(name) == GL_TRUE; }

// Entry points are GLEW's function pointers, null where the driver gave none.
template <typename... Functions>
bool loaded(Functions... functions) {
    // A fold over &&: the result is true only when every pointer is non-null. For example,
    // loaded(glActiveTexture, glClientActiveTexture) is false if either pointer is null. With no
    // arguments it yields true.
    return ((functions != nullptr) && ...);
}

}  // namespace

// Each row's offered flag comes from the driver's version or extension strings and its loaded flag
// from GLEW's pointers. Rows with a literal true for loaded are decided by offered alone.
// missingGLFeatures names every row where either flag is false.
std::vector<GLFeature> queryGLFeatures(bool readsFramesBack) {
    // Rows that join an extension and a version with && need both. The buffer row also lists the
    // ARB and core entry points together, so a null in either set makes it missing.
    std::vector<GLFeature> features = {
        {"framebuffer objects (GL_EXT_framebuffer_object)",
         extension("GL_EXT_framebuffer_object"),
         loaded(glGenFramebuffersEXT, glBindFramebufferEXT, glDeleteFramebuffersEXT,
                glFramebufferTexture2DEXT, glCheckFramebufferStatusEXT, glGenRenderbuffersEXT,
                glBindRenderbufferEXT, glRenderbufferStorageEXT, glFramebufferRenderbufferEXT)},
        {"buffer objects (GL_ARB_vertex_buffer_object and OpenGL 1.5)",
         extension("GL_ARB_vertex_buffer_object") && driverVersionAtLeast(1, 5),
         loaded(glGenBuffersARB, glBindBufferARB, glBufferDataARB, glDeleteBuffersARB,
                glMapBufferARB, glUnmapBufferARB, glGenBuffers, glBindBuffer, glBufferData)},
        {"range draws (GL_EXT_draw_range_elements and OpenGL 1.2)",
         extension("GL_EXT_draw_range_elements") && driverVersionAtLeast(1, 2),
         loaded(glDrawRangeElementsEXT, glDrawRangeElements)},
        {"BGR pixel data (OpenGL 1.2)", driverVersionAtLeast(1, 2), true},
        {"multitexture and cube maps (OpenGL 1.3)", driverVersionAtLeast(1, 3),
         loaded(glActiveTexture, glClientActiveTexture)},
        {"secondary colour arrays (OpenGL 1.4)", driverVersionAtLeast(1, 4),
         loaded(glSecondaryColorPointer)},
        {"generic vertex attributes (OpenGL 2.0)", driverVersionAtLeast(2, 0),
         loaded(glGetAttribLocation, glEnableVertexAttribArray, glDisableVertexAttribArray,
                glVertexAttribPointer)},
        {"shading language (GL_ARB_shading_language_100)",
         extension("GL_ARB_shading_language_100"), true},
        {"shader objects (GL_ARB_shader_objects)", extension("GL_ARB_shader_objects"),
         loaded(glCreateShaderObjectARB, glShaderSourceARB, glCompileShaderARB,
                glCreateProgramObjectARB, glAttachObjectARB, glLinkProgramARB,
                glUseProgramObjectARB, glGetObjectParameterivARB, glGetInfoLogARB,
                glGetUniformLocationARB, glUniform1iARB)},
        {"vertex and fragment shaders (GL_ARB_vertex_shader, GL_ARB_fragment_shader)",
         extension("GL_ARB_vertex_shader") && extension("GL_ARB_fragment_shader"), true},
        {"blend colour (GL_EXT_blend_color)", extension("GL_EXT_blend_color"),
         loaded(glBlendColorEXT)},
    };
    // Only the offline modes read frames back, so only they get this twelfth row. Otherwise the
    // table keeps its eleven rows.
    if (readsFramesBack) {
        features.push_back({"pixel buffer objects (GL_ARB_pixel_buffer_object)",
                            extension("GL_ARB_pixel_buffer_object"), true});
    }
    return features;
}
