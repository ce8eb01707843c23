// A page that runs the browser's platform on its own, for the tests that drive it in
// Chromium: the music clock and its keys, the virtual keys, the canvas scaled between
// bars, the clips, and the fatal error. Arguments (from the page's query): --start
// SECONDS, --mute, --contract (the music clock's contract, the one the desktop's tests
// run, takes a reading a frame and leaves its failures in window.probe.contract; keys
// then leave the clock alone). Right/Left seek by a second, P pauses, E stops on a
// fatal error as a missing texture would, W shows a message the show goes on after, T
// traps, L reads data/note.txt into window.probe.note, F11 (S on a page) writes a
// capture; every key's virtual-key code is kept in window.probe.keys.
#include "ClockContract.h"
#include "core/Fatal.h"
#include "core/GL.h"
#include "platform/Platform.h"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Probe {
    MusicStream music;
    VideoDecoder clip;
    bool contractAsked = false;
    int startMs = 0;
    std::unique_ptr<ClockContract> contract;
} probe;

double pageMs() { return emscripten_get_now(); }

void stepContract() {
    ClockContract& contract = *probe.contract;
    if (contract.done() || contract.step()) return;
    std::string failures;
    for (const std::string& line : contract.failures()) failures += line + "\n";
    EM_ASM({ window.probe.contract = UTF8ToString($0); }, failures.c_str());
}

// data/note.txt as the program reads it now, into window.probe.note.
void readNote() {
    char text[256] = {};
    if (FILE* file = std::fopen("data/note.txt", "r")) {
        const size_t got = std::fread(text, 1, sizeof text - 1, file);
        text[got] = 0;
        std::fclose(file);
    }
    EM_ASM({ window.probe.note = UTF8ToString($0); }, text);
}

// A capture as F11 writes one, by the platform's rules for files being written.
void writeShot() {
    std::filesystem::create_directories("w:/shots");
    const char* path = "w:/shots/shot0000.png";
    platformFileUnfinished(path);
    if (FILE* file = std::fopen(path, "wb")) {
        std::fputs("a capture of the probe", file);
        std::fclose(file);
    }
    platformFileFinished(path);
}

void frame() {
    PlatformEvent event;
    while (platformPollEvent(event)) {
        if (event.type != PlatformEventType::KeyDown) continue;
        EM_ASM({ window.probe.keys.push($0); }, event.virtualKey);
        if (probe.contractAsked) continue;
        const int now = probe.music.positionMs();
        if (event.virtualKey == 39) probe.music.setPositionMs(now + 1000);
        if (event.virtualKey == 37) probe.music.setPositionMs(now - 1000);
        if (event.virtualKey == 'P') probe.music.setPaused(!probe.music.paused());
        if (event.virtualKey == 'E') fatalError("Could not find file: \"%s\"!", "data/risti.{png jpg }");
        if (event.virtualKey == 'T') __builtin_trap();
        if (event.virtualKey == 'L') readNote();
        if (event.virtualKey == 122) writeShot();
        if (event.virtualKey == 'W') platformShowError("Failed To Open The AVI Stream\ndata/dance.avi: a warning");
    }
    // The contract begins once the clock runs: before that the page waits for the
    // audio element to start, which the clock may do.
    if (probe.contractAsked && !probe.contract && probe.music.positionMs() > probe.startMs)
        probe.contract = std::make_unique<ClockContract>(probe.music, pageMs);
    if (probe.contract) stepContract();
    // With the moment it was read, so a test compares the clock with the page's own
    // wall clock and not with when its question arrived.
    EM_ASM({
        window.vornekka.time = $0 / 1000;
        window.vornekka.state = $1 ? 'paused' : 'playing';
        window.probe.readAt = performance.now() / 1000;
        window.probe.frames = (window.probe.frames || 0) + 1;
    }, probe.music.positionMs(), probe.music.paused());
    // The picture: red, with a white square in its top-left corner.
    glBindFramebuffer(GL_FRAMEBUFFER, platformScreenFramebuffer());
    glViewport(0, 0, 800, 600);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 500, 100, 100);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    platformSwapBuffers();
}

}  // namespace

int main(int argc, char** argv) {
    EM_ASM({ window.probe = {}; window.probe.keys = []; });
    double start = -1;
    bool mute = false;
    bool contract = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--start") == 0 && i + 1 < argc) start = std::atof(argv[++i]);
        if (std::strcmp(argv[i], "--mute") == 0) mute = true;
        if (std::strcmp(argv[i], "--contract") == 0) contract = true;
    }
    PlatformWindowRequest request;
    request.fullScreen = false;
    if (platformOpenWindow(request) == PlatformWindowResult::Failed)
        fatalError("Error creating window!");
    std::string error;
    platformInitGL(error);

    std::string clipError;
    const bool clipOpen = probe.clip.open("data/dance.avi", clipError);
    std::vector<uint8_t> pixels(size_t(256 * 3) * 128);
    const bool clipDecoded = clipOpen && probe.clip.decodeFrame(50, pixels.data(), 256, 128);
    double sum = 0;
    for (uint8_t value : pixels) sum += value;
    // (EM_ASM takes no commas outside parentheses: one assignment a statement.)
    EM_ASM({
        window.probe.clipFrames = $0;
        window.probe.clipFrameMs = $1;
        window.probe.clipDecoded = !!$2;
        window.probe.clipSum = $3;
    }, probe.clip.frameCount(), probe.clip.frameDurationMs(), clipDecoded, sum);

    readNote();
    EM_ASM({ window.probe.musicDecoded = !!$0; },
           probe.music.open("data/sorvan.mp3", mute) && probe.music.decoded());
    probe.music.play();
    if (start >= 0) probe.music.setPositionMs(int(start * 1000));
    probe.startMs = probe.music.positionMs();
    probe.contractAsked = contract;
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
