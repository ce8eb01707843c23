// The start-up sequence, one frame, the window events of the main loop and the F11
// capture written at the end of a frame.
#include "app/App.h"
#include "app/DemoContext.h"
#include "app/GLFeatures.h"
#include "app/LoadingScreen.h"
#include "app/Picture.h"
#include "core/Fatal.h"
#include "core/GL.h"
#include "core/Progress.h"
#include "effects/Engine.h"
#include "effects/SceneData.h"
#include "effects/SceneState.h"
#include "effects/Stereo.h"
#include "effects/Timeline.h"
#include "platform/Platform.h"
#include "resources/ImageFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {
float previousFrameTime = 0.0f;  // demo time of the last frame, for the timeline's delta
float frameDelta = 0.0f;         // this frame's, handed to the timeline

void drawTimelineFrame(float time) { drawTimeline(time, frameDelta); }
}  // namespace

void endFrameState() {
    glDisable(GL_BLEND);
    glColor3f(0.23f, 1.0f, 1.0f);
    // The stereo passes leave a partial colour mask and scenes may leave lights on.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_LIGHTING);
    for (int light = 0; light < 8; ++light) glDisable(GL_LIGHT0 + light);
}

namespace {

bool readsBack = false;  // the offline modes' start-up: their GL features are checked too

// GL entry points and features, render state and the loading picture itself.
void openGL() {
    // Reading the music and decoding its first seconds run beside the loading steps.
    platformDecodeMusicAhead(musicFile.c_str());
    loadingStepHook = loadingStep;
    std::string error;
    if (!platformInitGL(error)) fatalError("Could not init GLEW: %s", error.c_str());
    const std::string missing = missingGLFeatures(queryGLFeatures(readsBack));
    if (!missing.empty())
        fatalErrorText(("This OpenGL driver lacks what the demo draws with: " + missing).c_str());

    demoContext.reset();
    demoContext.setPulseLength(0.4f);
    demoContext.setTempo(126.0f);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90.0, static_cast<double>(viewportWidth) / viewportHeight, 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    setLineWidth(2.0f);
    demoContext.setAspect(4.0f, 3.0f);

    engine.textures.loadTexture("loading", -1, -1);
}

struct StartUpStep {
    void (*run)();
    bool readsData;  // waits for the whole data folder where it is still arriving
};

// Each is followed by a loading frame. Only the first may run before the data folder is
// all there: a page fetches the loading picture before the program starts, and the rest
// while this one's frames are up.
const StartUpStep kStartUpSteps[] = {
    {openGL, false},
    {ModelPreload, true},
    {EffectSetup, true},
    {setupSceneData, true},
    {loadMaterials, true},
};
constexpr int kStartUpStepCount = sizeof kStartUpSteps / sizeof kStartUpSteps[0];
int nextStartUpStep = 0;

// The files' arrival weighs more than the steps: on a slow line it is most of the wait.
void showLoadingProgress(int arrived, int total) {
    const float files = total > 0 ? static_cast<float>(arrived) / total : 1.0f;
    loadingProgress = 0.75f * files + 0.25f * nextStartUpStep / kStartUpStepCount;
}

}  // namespace

bool startUpStep(bool readsFramesBack) {
    if (nextStartUpStep >= kStartUpStepCount) return false;
    readsBack = readsFramesBack;
    int arrived = 0, total = 0;
    const bool fetched = platformDataFetched(arrived, total);
    if (fetched) showLoadingProgress(arrived, total);
    const StartUpStep& step = kStartUpSteps[nextStartUpStep];
    if (step.readsData && fetched && arrived < total) {
        loadingStep();  // the picture goes on while the files arrive
        return true;
    }
    step.run();
    ++nextStartUpStep;
    if (fetched) showLoadingProgress(arrived, total);
    loadingStep();
    if (nextStartUpStep < kStartUpStepCount) return true;

    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0);
    endFrameState();
    return false;
}

bool startUp(bool readsFramesBack) {
    nextStartUpStep = 0;  // a whole start-up each call
    while (startUpStep(readsFramesBack)) {
    }
    return true;
}

void drawFrame() {
    demoContext.updateClock();
    drawFrameAt(demoContext.time);
}

void drawFrameAt(float time) {
    demoContext.time = time;
    sceneState.beatPulse = demoContext.beatPulse();
    frameDelta = time - previousFrameTime;
    previousFrameTime = time;
    stereoOutput.draw(drawTimelineFrame, endFrameState, time);
    endFrameState();
    glFlush();
    captureFrame();
}

void captureFrame() {
    ScreenCapture& capture = screenCapture;
    if (!capture.requested) return;
    // One picture is captured at 800 x 600 whatever its size on the screen; a frame of
    // eyes apart as it is drawn.
    int width = 0, height = 0;
    pictureFrameSize(width, height);
    const bool frame = stereoLayout(stereoMode, width, height).apart;
    const int captureWidth = frame ? width : screenWidth;
    const int captureHeight = frame ? height : screenHeight;
    if (!capture.allocated || capture.image.width != captureWidth ||
        capture.image.height != captureHeight) {
        if (capture.allocated) delete[] capture.image.pixels;
        make_image(capture.image, captureWidth, captureHeight, 3);
        capture.allocated = true;
    }
    Image& drawn = capture.drawn;
    const bool resized = width != captureWidth || height != captureHeight;
    if (resized && (drawn.width != width || drawn.height != height)) {
        delete[] drawn.pixels;
        make_image(drawn, width, height, 3);
    }
    Image& read = resized ? drawn : capture.image;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, read.width, read.height, GL_RGB, GL_UNSIGNED_BYTE, read.pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (resized) resample_image(drawn, capture.image);
    std::snprintf(capture.path, sizeof capture.path, "%s/shot%04d.png", capture.folder,
                  capture.counter);
    flip_image(capture.image, true, false);

    std::error_code failure;
    std::filesystem::path folder = std::filesystem::path(capture.path).parent_path();
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        std::fprintf(stderr, "Cannot create the capture folder %s: %s\n", folder.c_str(),
                     failure.message().c_str());
    }
    write_png(capture.path, capture.image);
    // A failed write still uses up its number, so later captures never overwrite it.
    ++capture.counter;
    capture.requested = false;
}

void handleEvent(const PlatformEvent& event) {
    const int key = event.virtualKey;
    switch (event.type) {
    case PlatformEventType::KeyDown:
        if (key > 0 && key <= 255) {
            engine.keys[key] = 1;
            onKeyDown(key);
        }
        break;
    case PlatformEventType::KeyUp:
        if (key > 0 && key <= 255) engine.keys[key] = 0;
        break;
    case PlatformEventType::Close:
        std::exit(0);
    case PlatformEventType::Resized:
        if (nativePicture()) {
            followDrawable();
            resizeView(viewportWidth, viewportHeight);
        } else {
            resizeView(event.width, event.height);
        }
        break;
    case PlatformEventType::Minimized:
    case PlatformEventType::None:
        break;
    }
}

void dispatchEvents() {
    PlatformEvent event;
    while (platformPollEvent(event)) handleEvent(event);
}
