// The music in the browser: the fetched MP3 plays in an <audio> element, and its
// currentTime, read once a frame, is the demo clock. Without a playable track (missing,
// undecodable, muted) the clock runs on the wall clock, with the same seeking and
// pausing. The browser decodes the track itself, so no samples reach the program.
//
// The clock has three ways to run. Following: the element plays, and its position is
// the clock. Waiting: after play, a seek or a resume, until the element plays again,
// the clock holds where it was put. On its own: the element has not played for a
// second (the browser refused to start it before a click, or it stalls), or the track
// has ended: the wall clock runs on from the clock's value; when the element plays again
// it is moved to the clock's position first. `floorMs` keeps the value from running
// backwards between seeks (right after play() the element may read a frame ahead).
#include "platform/Platform.h"
#include "platform/web/WebInternal.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdio>

namespace {

const double kWaitLimitMs = 1000;  // how long the clock holds for a silent element

// The element made ahead of the music's open, while the loading steps run.
struct AheadTrack {
    std::string path;
    int audio = 0;
    bool read = false;  // the file was there
} ahead;

enum class Run { Following, Waiting, OnItsOwn };

// The stream opened last: the show's clock, which the page reports and holds.
MusicStream* showStream = nullptr;
bool musicHeld = false;  // the page waits for the viewer's gesture

}  // namespace

struct MusicStream::State {
    int audio = 0;              // the <audio> element's handle; 0: the silent wall clock
    bool hasTrack = false;      // the file was read
    std::string path;
    bool started = false;       // play() was called
    bool paused = false;        // setPaused(true) in force
    Run run = Run::OnItsOwn;
    double waitingSince = 0;    // Waiting: when it began
    int64_t anchorMs = 0;       // OnItsOwn: the clock's value at anchorAt
    double anchorAt = 0;
    int64_t floorMs = 0;        // lowest value positionMs may give now

    int64_t wallClockMs() const {
        return anchorMs + int64_t(emscripten_get_now() - anchorAt);
    }
    void runOnItsOwn(int64_t fromMs) {
        run = Run::OnItsOwn;
        anchorMs = fromMs;
        anchorAt = emscripten_get_now();
    }
    void wait() {
        run = Run::Waiting;
        waitingSince = emscripten_get_now();
    }
    int64_t readClockMs();
    void setClockMs(int64_t ms);
    void close() {
        if (audio) vornekkaAudioClose(audio);
        audio = 0;
    }
};

int64_t MusicStream::State::readClockMs() {
    if (!started || paused) return floorMs;
    if (!audio) return std::max(wallClockMs(), floorMs);
    const double position = vornekkaAudioPosition(audio);
    if (position == -3) {
        char why[256];
        vornekkaAudioFailure(audio, why, sizeof why);
        std::fprintf(stderr, "Music file %s cannot be played (%s); the clock runs silent.\n",
                     path.c_str(), why);
        close();
        runOnItsOwn(floorMs);
        return floorMs;
    }
    int64_t ms = floorMs;
    if (position >= 0) {
        if (run == Run::OnItsOwn) {
            // Playing again, from wherever it was: it joins the clock, not the other way.
            ms = wallClockMs();
            vornekkaAudioSeek(audio, double(ms));
            wait();
        } else {
            run = Run::Following;
            ms = int64_t(position);
        }
    } else if (position == -2 && run != Run::OnItsOwn) {
        // Past the end of the track the clock runs on through silence.
        runOnItsOwn(floorMs);
    } else if (run == Run::Following) {
        wait();  // buffering, or paused by the browser
    } else if (run == Run::Waiting && emscripten_get_now() - waitingSince > kWaitLimitMs) {
        runOnItsOwn(floorMs);
    } else if (run == Run::OnItsOwn) {
        ms = wallClockMs();
    }
    return std::max(ms, floorMs);
}

void MusicStream::State::setClockMs(int64_t ms) {
    floorMs = ms;
    runOnItsOwn(ms);
    if (audio) {
        vornekkaAudioSeek(audio, double(ms));
        wait();
    }
}

MusicStream::MusicStream(int64_t ringFrames)
    : state_(std::make_unique<State>()), ringFrames_(ringFrames) {
    (void)ringFrames_;  // the browser buffers the track its own way
}

MusicStream::~MusicStream() {
    if (showStream == this) showStream = nullptr;
    state_->close();
}

bool MusicStream::open(const char* path, bool mute) {
    state_->close();
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = path;
    showStream = this;
    std::vector<uint8_t> bytes;
    std::string error;
    if (ahead.path == path) {
        s.audio = ahead.audio;
        s.hasTrack = ahead.read;
        ahead = AheadTrack();
    } else if (webReadFile(path, bytes, error)) {
        s.hasTrack = true;
    }
    if (!s.hasTrack) {
        std::fprintf(stderr, "Music file %s cannot be played (%s); the clock runs silent.\n",
                     path, error.empty() ? "not in the data folder" : error.c_str());
        return false;
    }
    if (mute) {
        s.close();
        return true;
    }
    if (!s.audio) s.audio = vornekkaAudioOpen(bytes.data(), int(bytes.size()));
    return true;
}

void MusicStream::play() {
    State& s = *state_;
    if (s.started) return;
    s.started = true;
    s.setClockMs(s.floorMs);
    if (s.audio && !s.paused) vornekkaAudioPlay(s.audio);
}

int MusicStream::positionMs() const {
    State& s = *state_;
    s.floorMs = s.readClockMs();
    return int(s.floorMs);
}

void MusicStream::setPositionMs(int ms) { state_->setClockMs(std::max(ms, 0)); }

void MusicStream::setPaused(bool paused) {
    State& s = *state_;
    if (paused == s.paused) return;
    if (paused) {
        s.floorMs = s.readClockMs();
        if (s.audio) vornekkaAudioPause(s.audio);
        s.paused = true;
    } else {
        s.paused = false;
        // On from exactly where it stopped: the element's pause froze the same moment.
        s.setClockMs(s.floorMs);
        if (s.audio && s.started) vornekkaAudioPlay(s.audio);
    }
}

bool MusicStream::paused() const { return state_->paused; }

bool MusicStream::audible() const { return state_->audio != 0; }

bool MusicStream::decoded() const { return state_->hasTrack; }

// The browser keeps the decoded samples to itself.
bool MusicStream::copyFrames(int64_t, int16_t*, int64_t) { return false; }

// A track that has not arrived yet is left to the open, which comes after the files.
void platformDecodeMusicAhead(const char* path) {
    if (!ahead.path.empty()) return;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!webReadFile(path, bytes, error)) return;
    ahead.path = path;
    ahead.read = true;
    ahead.audio = vornekkaAudioOpen(bytes.data(), int(bytes.size()));
}

bool platformTakeMusic(const char* path, std::vector<int16_t>&, std::string& error) {
    error = std::string(path) + ": the browser build decodes no music itself";
    return false;
}

bool platformDecodeAudio(const char* path, int, int, std::vector<int16_t>&, std::string& error) {
    error = std::string(path) + ": the browser build decodes no audio itself";
    return false;
}

bool webShowClock(int& ms, bool& paused) {
    if (!showStream) return false;
    ms = showStream->positionMs();
    paused = showStream->paused();
    return true;
}

// A pause of the show's stream, as P gives one: the clock holds exactly and the element
// waits; released inside the viewer's gesture, the browser lets it play.
void webHoldMusic() {
    if (!showStream || showStream->paused()) return;
    showStream->setPaused(true);
    musicHeld = true;
}

void webReleaseMusic() {
    if (showStream && musicHeld) showStream->setPaused(false);
    musicHeld = false;
}
