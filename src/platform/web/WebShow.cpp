// The show's run on a page: the browser calls the main loop on each animation frame.
// The start-up runs there one step a frame, so its loading frames are seen while the
// data folder arrives. Then the first frame is drawn and the page waits on it until the
// viewer clicks or presses a key, since browsers refuse sound before a gesture; that
// gesture starts the music and the show. Each frame leaves the clock and the state in
// window.vornekka.
#include "platform/Platform.h"
#include "platform/web/WebInternal.h"

#include <emscripten/emscripten.h>

namespace {

PlatformShow show;
bool startingUp = true;    // the start-up's steps, one a frame
bool waiting = true;       // the first picture is up and waits for the gesture
bool firstDrawn = false;

void reportClock() {
    int ms = 0;
    bool paused = false;
    if (!webShowClock(ms, paused)) return;
    vornekkaSetTime(ms / 1000.0);
    if (!waiting) vornekkaSetState(paused ? "paused" : "playing");
}

void runFrame() {
    if (webHalted()) return;
    if (startingUp) {
        startingUp = show.startUpStep();
        if (!startingUp) webHoldMusic();
        return;
    }
    if (waiting && firstDrawn) return;  // the picture stays as it is
    show.frame();
    reportClock();
    if (waiting && !firstDrawn) {
        firstDrawn = true;
        vornekkaAwaitStart();
    }
}

}  // namespace

// The page calls this from the viewer's first click or key, inside that gesture.
extern "C" EMSCRIPTEN_KEEPALIVE void webStartShow() {
    if (!waiting || webHalted()) return;
    waiting = false;
    webDropEvents();
    webReleaseMusic();
    reportClock();
}

void platformRunMainLoop(const PlatformShow& what) {
    show = what;
    // Returns to the browser, which calls runFrame on every animation frame.
    emscripten_set_main_loop(runFrame, 0, 1);
    __builtin_unreachable();
}

void platformEndShow(PlatformShowEnd how) {
    reportClock();  // the moment it ended at
    platformShutdown();
    webHalt();
    vornekkaEndShow(how == PlatformShowEnd::Finished);
    emscripten_exit_with_live_runtime();
    __builtin_unreachable();
}
