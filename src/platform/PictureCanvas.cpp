// The picture canvas and its presentation, shared by the platform implementations.
#include "platform/PictureCanvas.h"

#include "core/Letterbox.h"
#include "core/TexturedQuad.h"
#include "platform/Platform.h"

#include <cstdio>
#include <utility>

namespace {

// The presentation's shader: a texture read and nothing else, the one shape of
// fragment program for which llvmpipe fills an axis-aligned rectangle on its fast
// span path (fixed-function texturing never takes it).
struct PresentProgram {
    GLhandleARB handle = 0;
    bool tried = false;
};
PresentProgram presentProgram;

GLhandleARB compilePresentProgram() {
    // The coordinate must be two components of a four-component input: llvmpipe's
    // analysis accepts no other texture coordinate.
    static const char* const kVertex =
        "varying vec4 place;\n"
        "void main() { gl_Position = gl_Vertex; place = gl_MultiTexCoord0; }\n";
    static const char* const kFragment =
        "uniform sampler2D picture;\n"
        "varying vec4 place;\n"
        "void main() { gl_FragColor = texture2D(picture, place.xy); }\n";
    const GLhandleARB program = glCreateProgramObjectARB();
    GLint compiled = 1;
    for (const auto& [type, source] :
         {std::pair<GLenum, const char*>{GL_VERTEX_SHADER_ARB, kVertex},
          {GL_FRAGMENT_SHADER_ARB, kFragment}}) {
        const GLhandleARB shader = glCreateShaderObjectARB(type);
        const GLcharARB* text = source;
        glShaderSourceARB(shader, 1, &text, nullptr);
        glCompileShaderARB(shader);
        GLint ok = 0;
        glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
        compiled = compiled && ok;
        glAttachObjectARB(program, shader);
        glDeleteObjectARB(shader);  // freed with the program
    }
    GLint linked = 0;
    if (compiled) {
        glLinkProgramARB(program);
        glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    }
    if (!linked) {
        // Fixed-function texturing draws the same picture, only more slowly.
        glDeleteObjectARB(program);
        return 0;
    }
    return program;
}

}  // namespace

void forgetPresentProgram() { presentProgram = PresentProgram(); }

// The canvas has the window's depth buffer (a depthless desktop window's frames get the
// depth a window's visual offers in practice), so a frame drawn into it is the frame the
// window would have shown at the requested size.
bool makePictureCanvas(PictureCanvas& canvas, int width, int height) {
    GLint depthBits = 0;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    const GLenum depthFormat = depthBits > 24                      ? GL_DEPTH_COMPONENT32
                               : depthBits > 16 || depthBits == 0 ? GL_DEPTH_COMPONENT24
                                                                   : GL_DEPTH_COMPONENT16;
    glGenFramebuffersEXT(1, &canvas.framebuffer);
    glGenTextures(1, &canvas.colour);
    glGenRenderbuffersEXT(1, &canvas.depth);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, canvas.colour);
    // Four bytes a pixel in the window's order: an unsized format given as BGRA is
    // stored as BGRA, the only texture llvmpipe's fast path reads. Nothing the frame
    // draws reads the destination's alpha, so a window without alpha shows the same.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, canvas.depth);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, depthFormat, width, height);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, canvas.framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                              canvas.colour, 0);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                 GL_RENDERBUFFER_EXT, canvas.depth);
    const bool complete =
        glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (!complete) {
        std::fprintf(stderr, "No off-screen canvas for a %dx%d picture; the picture goes "
                             "out unscaled.\n", width, height);
        glDeleteFramebuffersEXT(1, &canvas.framebuffer);
        glDeleteTextures(1, &canvas.colour);
        glDeleteRenderbuffersEXT(1, &canvas.depth);
        canvas = PictureCanvas();
        canvas.failed = true;
    }
    return complete;
}

void choosePictureCanvas(PictureCanvas& canvas, bool wanted, int width, int height) {
    if (wanted && !canvas.framebuffer && !canvas.failed) makePictureCanvas(canvas, width, height);
    const bool active = wanted && canvas.framebuffer != 0;
    if (active) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, canvas.framebuffer);
    } else if (canvas.active) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    canvas.active = active;
}

void releasePictureCanvas(PictureCanvas& canvas) {
    if (canvas.framebuffer) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDeleteFramebuffersEXT(1, &canvas.framebuffer);
        glDeleteTextures(1, &canvas.colour);
        glDeleteRenderbuffersEXT(1, &canvas.depth);
    }
    canvas = PictureCanvas();
}

// A textured quad rather than a framebuffer blit: llvmpipe scales a blit on one thread,
// twenty times slower. Whatever state the frame left is saved around it.
void platformPresentScaled(unsigned canvasTexture, int canvasWidth, int canvasHeight,
                           unsigned targetFramebuffer, int targetWidth, int targetHeight) {
    const LetterboxRect r = letterbox(canvasWidth, canvasHeight, targetWidth, targetHeight);
    // The shader objects the materials use are the ARB ones.
    const GLhandleARB program = glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    GLint activeTexture = 0, boundTexture = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    if (!presentProgram.tried) {
        presentProgram.tried = true;
        presentProgram.handle = compilePresentProgram();
    }
    glUseProgramObjectARB(presentProgram.handle);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, targetFramebuffer);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
        glMatrixMode(mode);
        glPushMatrix();
        glLoadIdentity();
    }
    for (GLenum capability : {GL_DEPTH_TEST, GL_BLEND, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST,
                              GL_CULL_FACE, GL_STENCIL_TEST, GL_COLOR_LOGIC_OP, GL_TEXTURE_1D,
                              GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_GEN_S,
                              GL_TEXTURE_GEN_T, GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE})
        glDisable(capability);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Only the bars are cleared: the picture covers the rest.
    glEnable(GL_SCISSOR_TEST);
    for (const LetterboxRect& bar : letterboxBars(r, targetWidth, targetHeight).bars) {
        if (bar.width <= 0 || bar.height <= 0) continue;
        glScissor(bar.x, bar.y, bar.width, bar.height);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glViewport(r.x, r.y, r.width, r.height);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, canvasTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    drawTexturedQuad();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    for (GLenum mode : {GL_TEXTURE, GL_MODELVIEW, GL_PROJECTION}) {
        glMatrixMode(mode);
        glPopMatrix();
    }
    glPopAttrib();
    glActiveTexture(static_cast<GLenum>(activeTexture));
    glUseProgramObjectARB(program);
}

