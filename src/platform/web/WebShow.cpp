// The show's run on a page: the browser calls the main loop on each animation frame.
// The start-up runs there one step a frame, so its loading frames are seen while the
// data folder arrives. Then the first frame is drawn and the page waits on it until the
// viewer clicks or presses a key, since browsers refuse sound before a gesture; that
// gesture starts the music and the show. Escape and "play again" come back to that
// first picture in place, with the files the page already has. Each frame leaves the
// clock and the state in window.vornekka.
#include "platform/Platform.h"
#include "platform/web/WebInternal.h"

#include <emscripten/emscripten.h>

namespace {

enum class Phase {
    StartingUp,    // the start-up's steps, one a frame
    FirstPicture,  // the next frame draws the first picture and waits on it
    Waiting,       // the first picture is up and waits for the gesture
    Playing,
    Rewinding,     // back to the start at the next frame
    Ended          // the production reached its end; "play again" rewinds
};

PlatformShow show;
Phase phase = Phase::StartingUp;
bool fromTheTop = false;  // the rewind goes to 0 s, not to ?start

void reportClock() {
    int ms = 0;
    bool paused = false;
    if (!webShowClock(ms, paused)) return;
    vornekkaSetTime(ms / 1000.0);
    if (phase == Phase::Playing) vornekkaSetState(paused ? "paused" : "playing");
}

void runFrame() {
    if (webHalted()) return;
    switch (phase) {
    case Phase::StartingUp:
        if (show.startUpStep()) return;
        webHoldMusic();
        phase = Phase::FirstPicture;
        return;
    case Phase::Rewinding:
        webDropEvents();  // keys of the show that ended are not the next one's
        show.rewind(fromTheTop);
        webHoldMusic();
        phase = Phase::FirstPicture;
        [[fallthrough]];
    case Phase::FirstPicture:
        show.frame();
        if (webHalted()) return;
        phase = Phase::Waiting;
        reportClock();
        vornekkaAwaitStart();
        return;
    case Phase::Waiting:
    case Phase::Ended:
        return;  // the picture stays as it is
    case Phase::Playing:
        show.frame();
        reportClock();
        if (phase == Phase::Ended) vornekkaShowEnded();
        return;
    }
}

}  // namespace

// The page calls this from the viewer's first click or key, inside that gesture.
extern "C" EMSCRIPTEN_KEEPALIVE void webStartShow() {
    if (phase != Phase::Waiting || webHalted()) return;
    phase = Phase::Playing;
    webDropEvents();
    webReleaseMusic();
    reportClock();
}

// The end's "play again": the first picture at 0 s, waiting for the gesture.
extern "C" EMSCRIPTEN_KEEPALIVE void webPlayAgain() {
    if (phase != Phase::Ended || webHalted()) return;
    fromTheTop = true;
    phase = Phase::Rewinding;
}

void platformRunMainLoop(const PlatformShow& what) {
    show = what;
    phase = Phase::StartingUp;
    // Returns to the browser, which calls runFrame on every animation frame.
    emscripten_set_main_loop(runFrame, 0, 1);
    __builtin_unreachable();
}

void platformEndShow(PlatformShowEnd how) {
    // A frame that draws two eyes reaches the end twice.
    if (phase != Phase::Playing) return;
    reportClock();  // the moment it ended at
    webHoldMusic();
    if (how == PlatformShowEnd::Quit) {
        fromTheTop = false;
        phase = Phase::Rewinding;
    } else {
        phase = Phase::Ended;
    }
}
