// The live picture's size: chosen once at start-up, followed on every resize.
#include "app/Picture.h"

#include "app/App.h"
#include "app/Offline.h"
#include "core/GL.h"
#include "effects/Engine.h"
#include "effects/Stereo.h"
#include "effects/Timeline.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstring>

namespace {

// Set once by choosePicture; while it is false, followDrawable changes nothing.
bool native = false;
int frameWidth = 0, frameHeight = 0;  // what the screen holds at (0, 0); 0: the viewport

// Sizes the picture to the drawable: what --size of the drawable's size draws, in the
// run's stereo mode. False when nothing changed.
bool sizeToDrawable() {
    int width = 0, height = 0;
    platformDrawableSize(width, height);
    // A drawable with no area leaves every size as it was and reports no change.
    if (width <= 0 || height <= 0) return false;
    const CaptureLayout layout = captureLayout(width, height, stereoMode);
    // A resize that keeps the canvas size reports no change, so followDrawable then remakes no
    // render targets.
    if (layout.canvasWidth == frameWidth && layout.canvasHeight == frameHeight) return false;
    frameWidth = layout.canvasWidth;
    frameHeight = layout.canvasHeight;
    // The projection and the eyes' viewport take the 4:3 picture.
    viewportWidth = layout.pictureWidth;
    viewportHeight = layout.pictureHeight;
    engine.pictureScale = layout.scale;
    platformSetPictureSize(frameWidth, frameHeight);
    return true;
}

}  // namespace

bool parsePictureChoice(const char* text, PictureChoice& choice) {
    if (std::strcmp(text, "auto") == 0) choice = PictureChoice::Auto;
    else if (std::strcmp(text, "native") == 0) choice = PictureChoice::Native;
    else if (std::strcmp(text, "800x600") == 0) choice = PictureChoice::Canvas;
    else return false;
    return true;
}

bool isSoftwareRenderer(const char* renderer) {
    if (!renderer) return false;
    // A case-sensitive substring match: any renderer string that contains one of these names
    // counts as software.
    for (const char* name : {"llvmpipe", "softpipe", "SwiftShader"}) {
        if (std::strstr(renderer, name)) return true;
    }
    return false;
}

void choosePicture(PictureChoice choice) {
    // glGetString can return null; then software is false, so Auto picks the native picture.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool software = isSoftwareRenderer(renderer);
    // Eyes apart fill the screen, where a 3D screen splits it, whatever the picture.
    const bool apart = stereoLayout(stereoMode, 800, 600).apart;
    // For example, Auto on llvmpipe with eyes not apart gives the canvas, while 800x600 with a
    // side-by-side stereo mode still gives native.
    native = apart || choice == PictureChoice::Native ||
             (choice == PictureChoice::Auto && !software);
    if (!renderer) renderer = "the renderer";
    int width = 0, height = 0;
    // The drawable's size here is read only for the stderr line.
    platformDrawableSize(width, height);
    // frameWidth starts at 0, so this first sizing takes effect unless the drawable has no area;
    // its result is not needed.
    if (native) sizeToDrawable();
    char reason[256];
    if (apart)
        std::snprintf(reason, sizeof reason, "--stereo %s: the eyes fill the screen",
                      stereoModeName(stereoMode));
    else if (choice != PictureChoice::Auto)
        std::snprintf(reason, sizeof reason, "--picture %s", native ? "native" : "800x600");
    else if (native)
        std::snprintf(reason, sizeof reason, "%.200s draws in hardware", renderer);
    else
        std::snprintf(reason, sizeof reason,
                      "%.160s is a software renderer: at the screen's size it would drop frames",
                      renderer);
    if (native)
        std::fprintf(stderr, "Picture: native, %sdrawn at %dx%d for the %dx%d screen (%s)\n",
                     apart ? "each eye " : "", viewportWidth, viewportHeight, width, height,
                     reason);
    else
        std::fprintf(stderr, "Picture: 800x600, scaled to the %dx%d screen (%s)\n", width, height,
                     reason);
}

void followDrawable() {
    // The short-circuit keeps the canvas picture from being sized at all, and a native one
    // rebuilds its targets and stereo output only on a real change.
    if (!native || !sizeToDrawable()) return;
    remakeRenderTargets();
    stereoOutput.setUp(stereoMode, frameWidth, frameHeight);
}

bool nativePicture() { return native; }

void pictureFrameSize(int& width, int& height) {
    // A canvas picture leaves frameWidth at 0, so this falls back to the viewport, 800 x 600
    // unless sized otherwise.
    width = frameWidth ? frameWidth : viewportWidth;
    height = frameHeight ? frameHeight : viewportHeight;
}
