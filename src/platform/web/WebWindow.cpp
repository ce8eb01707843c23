// The page's canvas as the demo window: a WebGL 2 context (OpenGL ES 3.0), the drawing
// buffer kept at the canvas's size in device pixels, the off-screen picture at the
// requested size that the swap scales into it between black bars, and the page's key,
// size and visibility events in the shape the handlers expect. F and a double click
// toggle full screen, which only a viewer's gesture may ask for. L first fetches the
// data folder again, so the materials it reloads are the server's of now.
// One canvas per page (#canvas); everything here runs on the browser's main thread.
#include "platform/PictureCanvas.h"
#include "platform/Platform.h"
#include "platform/web/DomKeys.h"
#include "platform/web/WebInternal.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdio>
#include <deque>

namespace {

const char* const kCanvas = "#canvas";

struct WindowState {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;  // 0 until opened
    int width = 800;       // the picture's size, as requested
    int height = 600;
    bool hidden = false;   // a fixed drawing buffer of the requested size (stills, tests)
    std::deque<PlatformEvent> events;  // from the page's callbacks, oldest first
    bool refreshing = false;           // L's fetch runs; key events wait for it
    std::deque<PlatformEvent> held;    // those events, L first
    PictureCanvas canvas;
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
    case 40: case 'L': case 'P': case 'F': case 'S': case 122:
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
    // Browsers keep F11 for their own full screen: S saves the frame instead, and the
    // page's start line says so.
    if (event.virtualKey == 'S' && plain) event.virtualKey = 122;
    if (event.virtualKey == 'F' && plain) {
        if (type == EMSCRIPTEN_EVENT_KEYDOWN && !key->repeat) vornekkaToggleFullScreen();
        return EM_TRUE;
    }
    WindowState& w = platformWindow;
    EmscriptenFullscreenChangeEvent screen;
    const bool fullScreen = emscripten_get_fullscreen_status(&screen) == EMSCRIPTEN_RESULT_SUCCESS &&
                            screen.isFullscreen;
    if (event.virtualKey == 27 && fullScreen) {
        // The browser's own way out of full screen, not the show's.
    } else if (event.virtualKey == 0) {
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

// Decides, between frames, where the next frame is drawn.
void chooseCanvas() {
    WindowState& w = platformWindow;
    fitDrawingBuffer();
    int width = 0, height = 0;
    platformDrawableSize(width, height);
    const bool wanted = width > 0 && height > 0 && (width != w.width || height != w.height);
    choosePictureCanvas(w.canvas, wanted, w.width, w.height);
}

}  // namespace

// The page's side calls this when L's fetch of the data folder is over.
// Keys and clicks that came while the page waited for its start gesture are not the
// show's.
void webDropEvents() {
    platformWindow.events.clear();
}

extern "C" EMSCRIPTEN_KEEPALIVE void webDataRefreshed() {
    WindowState& w = platformWindow;
    w.refreshing = false;
    for (const PlatformEvent& event : w.held) queue(event);
    w.held.clear();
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
    // The drawing layer's last batch, before the browser takes the picture.
    vglSubmit();
    chooseCanvas();
}

void platformSetPictureSize(int width, int height) {
    WindowState& w = platformWindow;
    if (width == w.width && height == w.height) return;
    w.width = width;
    w.height = height;
    releasePictureCanvas(w.canvas);
    if (w.context) chooseCanvas();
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
