// The page's canvas as the demo window: a WebGL 2 context (OpenGL ES 3.0), the drawing
// buffer kept at the canvas's size in device pixels, the off-screen picture at the
// requested size that the swap scales into it between black bars, and the page's key,
// size and visibility events in the shape the handlers expect. F and a double click
// toggle full screen, which only a viewer's gesture may ask for. L first fetches the
// data folder again, so the materials it reloads are the server's of now.
// One canvas per page (#canvas); everything here runs on the browser's main thread.
#include "core/Letterbox.h"
#include "platform/Platform.h"
#include "platform/web/DomKeys.h"
#include "platform/web/WebInternal.h"

#include <GLES3/gl3.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdio>
#include <deque>

namespace {

const char* const kCanvas = "#canvas";

// Off-screen picture at the requested size, used while the drawing buffer has another.
struct Canvas {
    GLuint framebuffer = 0;  // 0: not made yet
    GLuint colour = 0;       // a texture: the presentation draws it
    GLuint depth = 0;
    bool failed = false;     // could not be made: the picture goes to the page as it is
    bool active = false;     // this frame draws into it
};

// The presentation's program and the empty vertex array it draws from (its corners
// come from gl_VertexID).
struct Presenter {
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLint picture = -1;   // the sampler's location
    bool tried = false;
};

struct WindowState {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;  // 0 until opened
    int width = 800;       // the picture's size, as requested
    int height = 600;
    bool hidden = false;   // a fixed drawing buffer of the requested size (stills, tests)
    std::deque<PlatformEvent> events;  // from the page's callbacks, oldest first
    bool refreshing = false;           // L's fetch runs; key events wait for it
    std::deque<PlatformEvent> held;    // those events, L first
    Canvas canvas;
    Presenter presenter;
};

WindowState platformWindow;

void queue(const PlatformEvent& event) {
    if (!webHalted()) platformWindow.events.push_back(event);
}

// Keys the page keeps from the browser: the demo's own, so arrows and Page Up/Down do
// not scroll and Space does not click. Anything with Ctrl, Alt or Meta stays the
// browser's, and so do keys the demo does not use (F5, F12, Tab).
bool keptFromBrowser(int virtualKey, const EmscriptenKeyboardEvent& key) {
    if (key.ctrlKey || key.altKey || key.metaKey) return false;
    switch (virtualKey) {
    case 27: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39:
    case 40: case 'L': case 'P': case 'F': case 122:
        return true;
    default:
        return false;
    }
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* key, void*) {
    PlatformEvent event;
    event.type = type == EMSCRIPTEN_EVENT_KEYDOWN ? PlatformEventType::KeyDown
                                                  : PlatformEventType::KeyUp;
    event.virtualKey = virtualKeyFromDom(key->key, key->code, int(key->keyCode));
    event.repeat = key->repeat;
    const bool plain = !key->ctrlKey && !key->altKey && !key->metaKey;
    if (event.virtualKey == 'F' && plain) {
        if (type == EMSCRIPTEN_EVENT_KEYDOWN && !key->repeat) vornekkaToggleFullScreen();
        return EM_TRUE;
    }
    WindowState& w = platformWindow;
    if (event.virtualKey == 0) {
        // not a key the handlers know
    } else if (w.refreshing) {
        w.held.push_back(event);  // after the L that waits, in order
    } else if (event.virtualKey == 'L' && type == EMSCRIPTEN_EVENT_KEYDOWN && !key->repeat) {
        // L goes to the handlers once the files are there.
        w.held.push_back(event);
        w.refreshing = true;
        vornekkaRefreshData();
    } else {
        queue(event);
    }
    return keptFromBrowser(event.virtualKey, *key) ? EM_TRUE : EM_FALSE;
}

EM_BOOL onDoubleClick(int, const EmscriptenMouseEvent*, void*) {
    vornekkaToggleFullScreen();
    return EM_TRUE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent*, void*) {
    PlatformEvent event;
    event.type = PlatformEventType::Resized;
    // The handlers see the picture's size; any other is the swap's business.
    event.width = platformWindow.width;
    event.height = platformWindow.height;
    queue(event);
    return EM_FALSE;
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* change, void*) {
    if (change->hidden) {
        PlatformEvent event;
        event.type = PlatformEventType::Minimized;
        queue(event);
    } else {
        onResize(0, nullptr, nullptr);
    }
    return EM_FALSE;
}

// The drawing buffer follows the canvas's size on the page, in device pixels, so a
// high-density screen shows the picture with all its pixels.
void fitDrawingBuffer() {
    WindowState& w = platformWindow;
    int width = w.width, height = w.height;
    if (!w.hidden) {
        double cssWidth = 0, cssHeight = 0;
        emscripten_get_element_css_size(kCanvas, &cssWidth, &cssHeight);
        const double ratio = emscripten_get_device_pixel_ratio();
        if (cssWidth > 0 && cssHeight > 0) {
            width = int(std::lround(cssWidth * ratio));
            height = int(std::lround(cssHeight * ratio));
        }
    }
    int now = 0, nowHeight = 0;
    emscripten_get_canvas_element_size(kCanvas, &now, &nowHeight);
    if (now != width || nowHeight != height) emscripten_set_canvas_element_size(kCanvas, width, height);
}

bool makeCanvas(Canvas& canvas, int width, int height) {
    GLint boundTexture = 0, boundRenderbuffer = 0, boundFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &boundRenderbuffer);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    glGenFramebuffers(1, &canvas.framebuffer);
    glGenTextures(1, &canvas.colour);
    glGenRenderbuffers(1, &canvas.depth);
    glBindTexture(GL_TEXTURE_2D, canvas.colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindRenderbuffer(GL_RENDERBUFFER, canvas.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, canvas.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, canvas.colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, canvas.depth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(boundFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(boundRenderbuffer));
    glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
    if (!complete) {
        std::fprintf(stderr, "No off-screen canvas for a %dx%d picture; the page shows it "
                             "unscaled.\n", width, height);
        glDeleteFramebuffers(1, &canvas.framebuffer);
        glDeleteTextures(1, &canvas.colour);
        glDeleteRenderbuffers(1, &canvas.depth);
        canvas = Canvas();
        canvas.failed = true;
    }
    return complete;
}

// Decides, between frames, where the next frame is drawn.
void chooseCanvas() {
    WindowState& w = platformWindow;
    fitDrawingBuffer();
    int width = 0, height = 0;
    platformDrawableSize(width, height);
    const bool wanted = width > 0 && height > 0 && (width != w.width || height != w.height);
    if (wanted && !w.canvas.framebuffer && !w.canvas.failed) makeCanvas(w.canvas, w.width, w.height);
    const bool active = wanted && w.canvas.framebuffer != 0;
    if (active) {
        glBindFramebuffer(GL_FRAMEBUFFER, w.canvas.framebuffer);
    } else if (w.canvas.active) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    w.canvas.active = active;
}

GLuint compileShader(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "The page's presentation shader does not compile: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void makePresenter(Presenter& p) {
    p.tried = true;
    static const char* const kVertex =
        "#version 300 es\n"
        "out vec2 place;\n"
        "void main() {\n"
        "    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
        "    place = corner;\n"
        "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    static const char* const kFragment =
        "#version 300 es\n"
        "precision mediump float;\n"
        "uniform sampler2D picture;\n"
        "in vec2 place;\n"
        "out vec4 colour;\n"
        "void main() { colour = vec4(texture(picture, place).rgb, 1.0); }\n";
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, kVertex);
    const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, kFragment);
    if (!vertex || !fragment) return;
    p.program = glCreateProgram();
    glAttachShader(p.program, vertex);
    glAttachShader(p.program, fragment);
    glLinkProgram(p.program);
    glDeleteShader(vertex);  // freed with the program
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::fprintf(stderr, "The page's presentation shader does not link.\n");
        glDeleteProgram(p.program);
        p.program = 0;
        return;
    }
    p.picture = glGetUniformLocation(p.program, "picture");
    glGenVertexArrays(1, &p.vertexArray);
}

// What the presentation changes, saved around it: the drawing layer above keeps its
// own idea of the GL state and must find it as it left it.
struct SavedState {
    GLint program, vertexArray, activeTexture, texture, sampler, framebuffer;
    GLint viewport[4], scissorBox[4];
    GLfloat clearColour[4];
    GLboolean colourMask[4];
    GLboolean blend, depthTest, cullFace, stencilTest, scissorTest;

    SavedState() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
        glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
        blend = glIsEnabled(GL_BLEND);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        cullFace = glIsEnabled(GL_CULL_FACE);
        stencilTest = glIsEnabled(GL_STENCIL_TEST);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    }
    static void set(GLenum capability, GLboolean on) {
        if (on) glEnable(capability); else glDisable(capability);
    }
    ~SavedState() {
        set(GL_BLEND, blend);
        set(GL_DEPTH_TEST, depthTest);
        set(GL_CULL_FACE, cullFace);
        set(GL_STENCIL_TEST, stencilTest);
        set(GL_SCISSOR_TEST, scissorTest);
        glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
        glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
        glBindSampler(0, GLuint(sampler));
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glActiveTexture(GLenum(activeTexture));
        glBindVertexArray(GLuint(vertexArray));
        glUseProgram(GLuint(program));
    }
};

}  // namespace

// The page's side calls this when L's fetch of the data folder is over.
extern "C" EMSCRIPTEN_KEEPALIVE void webDataRefreshed() {
    WindowState& w = platformWindow;
    w.refreshing = false;
    for (const PlatformEvent& event : w.held) queue(event);
    w.held.clear();
}

void platformPresentScaled(unsigned canvasTexture, int canvasWidth, int canvasHeight,
                           unsigned targetFramebuffer, int targetWidth, int targetHeight) {
    Presenter& p = platformWindow.presenter;
    if (!p.tried) makePresenter(p);
    const LetterboxRect r = letterbox(canvasWidth, canvasHeight, targetWidth, targetHeight);
    SavedState saved;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFramebuffer);
    for (GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_STENCIL_TEST})
        glDisable(capability);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Only the bars are cleared: the picture covers the rest.
    glEnable(GL_SCISSOR_TEST);
    for (const LetterboxRect& bar : letterboxBars(r, targetWidth, targetHeight).bars) {
        if (bar.width <= 0 || bar.height <= 0) continue;
        glScissor(bar.x, bar.y, bar.width, bar.height);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    if (!p.program) return;  // bars only: the console has the shader's complaint
    glViewport(r.x, r.y, r.width, r.height);
    glUseProgram(p.program);
    glUniform1i(p.picture, 0);
    glBindVertexArray(p.vertexArray);
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, canvasTexture);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

PlatformWindowResult platformOpenWindow(const PlatformWindowRequest& request) {
    WindowState& w = platformWindow;
    if (w.context) return PlatformWindowResult::Ok;
    w.width = request.width;
    w.height = request.height;
    w.hidden = request.hidden;
    fitDrawingBuffer();

    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_FALSE;
    attributes.enableExtensionsByDefault = EM_TRUE;
    w.context = emscripten_webgl_create_context(kCanvas, &attributes);
    if (w.context <= 0 || emscripten_webgl_make_context_current(w.context) != EMSCRIPTEN_RESULT_SUCCESS) {
        std::fprintf(stderr, "Cannot create a WebGL 2 context on the page's canvas.\n");
        w.context = 0;
        return PlatformWindowResult::Failed;
    }

    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    emscripten_set_dblclick_callback(kCanvas, nullptr, EM_FALSE, onDoubleClick);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onResize);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibility);
    // A page is always a window the viewer sizes: full screen is theirs to ask for.
    return request.fullScreen && !request.desktop && !request.hidden
               ? PlatformWindowResult::ModeSwitchFailed
               : PlatformWindowResult::Ok;
}

// WebGL 2 has every entry point the program uses; there is nothing to load.
bool platformInitGL(std::string&) {
    if (platformWindow.context) chooseCanvas();
    return true;
}

// The browser shows the drawing buffer when the frame's callback returns; the swap only
// scales the picture into it and chooses the next frame's target.
void platformSwapBuffers() {
    WindowState& w = platformWindow;
    if (!w.context) return;
    if (w.canvas.active) {
        int width = 0, height = 0;
        platformDrawableSize(width, height);
        platformPresentScaled(w.canvas.colour, w.width, w.height, 0, width, height);
    }
    chooseCanvas();
}

unsigned platformScreenFramebuffer() {
    return platformWindow.canvas.active ? platformWindow.canvas.framebuffer : 0;
}

void platformDrawableSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (platformWindow.context) emscripten_get_canvas_element_size(kCanvas, &width, &height);
}

bool platformPollEvent(PlatformEvent& event) {
    std::deque<PlatformEvent>& events = platformWindow.events;
    if (events.empty()) return false;
    event = events.front();
    events.pop_front();
    return true;
}
