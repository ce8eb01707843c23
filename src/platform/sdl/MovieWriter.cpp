// The offline renderer's movies: H.264 (or MPEG-4 part 2) video and AAC music, encoded on
// a thread of their own while the caller draws the next picture.
#include "core/Letterbox.h"
#include "platform/Platform.h"
#include "platform/sdl/Encoding.h"
#include "platform/sdl/FFmpeg.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/stereo3d.h>
}

namespace {

const int kFrameSlots = 3;  // most pictures in flight between the caller and the encoder
// Pictures in flight stay within this many bytes; above 1080p there is one: a large
// frame takes far longer to draw than to encode, so more would only hold memory.
const size_t kSlotBytes = size_t(48) << 20;

// Players read the eyes' layout from the stream's stereo side data: Matroska's muxer
// turns it into StereoMode, MP4's into the st3d box, which FFmpeg writes only when
// allowed past the official standard.
bool tagStereo(AVFormatContext* format, AVStream* stream, MovieStereo layout) {
    if (layout == MovieStereo::None) return true;
    AVStereo3D* stereo = av_stereo3d_alloc();
    if (!stereo) return false;
    stereo->type =
        layout == MovieStereo::SideBySide ? AV_STEREO3D_SIDEBYSIDE : AV_STEREO3D_TOPBOTTOM;
    if (av_stream_add_side_data(stream, AV_PKT_DATA_STEREO3D, reinterpret_cast<uint8_t*>(stereo),
                                sizeof *stereo) < 0) {
        av_free(stereo);
        return false;
    }
    format->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    return true;
}

}  // namespace

struct MovieWriter::State {
    std::string path;
    int fps = 0;
    std::vector<int16_t> ownedMusic;  // music decoded from a file
    OutputFile file;
    VideoTrack video;
    std::unique_ptr<AudioTrack> audio;  // null: no audio track

    // Hand-over between writeFrame and the encoder thread, guarded by `lock`.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> slots[kFrameSlots];  // picture copies, allocated at open
    int queue[kFrameSlots] = {};  // filled slots in order, from queueHead
    int queueHead = 0;
    int queued = 0;
    int freeSlots[kFrameSlots] = {};
    int freeCount = 0;
    int slotCount = kFrameSlots;
    bool closing = false;
    bool banded = false;  // between beginFrame and endFrame
    int nextRow = 0;      // the first row the next band must bring
    std::string error;  // the first failure
    int64_t accepted = 0;  // frames taken by writeFrame

    int64_t encoded = 0;  // encoder thread: frames encoded
    std::thread worker;

    void fail(const std::string& why) {
        std::lock_guard<std::mutex> guard(lock);
        if (error.empty()) error = path + ": " + why;
        changed.notify_all();
    }
    bool failed() {
        std::lock_guard<std::mutex> guard(lock);
        return !error.empty();
    }
    void run();
    bool encodeOne(const uint8_t* rgb);
    int takeSlot();
    void queueSlot(int slot);
};

// `rgb` null: the caller has filled the encoder's picture itself.
bool MovieWriter::State::encodeOne(const uint8_t* rgb) {
    std::string why;
    if (!(rgb ? video.encode(file.format, rgb, why) : video.sendPicture(file.format, why))) {
        fail(why);
        return false;
    }
    ++encoded;
    if (audio && !audio->encodeUntil(file.format, encoded * kMusicRate / fps, false, why)) {
        fail(why);
        return false;
    }
    return true;
}

void MovieWriter::State::run() {
    bool healthy = true;
    for (;;) {
        int slot;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return queued > 0 || closing; });
            if (queued == 0) return;
            slot = queue[queueHead];
            queueHead = (queueHead + 1) % slotCount;
            --queued;
        }
        // After a failure the pictures are only taken off the queue, so no caller waits.
        if (healthy) healthy = encodeOne(slots[slot].empty() ? nullptr : slots[slot].data());
        std::lock_guard<std::mutex> guard(lock);
        freeSlots[freeCount++] = slot;
        changed.notify_all();
    }
}

MovieWriter::MovieWriter() = default;

MovieWriter::~MovieWriter() {
    std::string ignored;
    if (state_) close(ignored);
}

bool MovieWriter::open(const char* path, int width, int height, int fps,
                       const char* musicPath, int musicStartMs, std::string& error,
                       const MovieOptions& options) {
    std::vector<int16_t> music;
    std::string why;
    if (!platformDecodeAudio(musicPath, kMusicRate, 2, music, why)) {
        error = std::string(path) + ": no music for the movie: " + why;
        return false;
    }
    return start(path, width, height, fps, std::move(music), nullptr, nullptr, musicStartMs,
                 options, error);
}

bool MovieWriter::open(const char* path, int width, int height, int fps,
                       const std::vector<int16_t>& music, int musicStartMs,
                       std::string& error, const MovieOptions& options) {
    return start(path, width, height, fps, {}, &music, nullptr, musicStartMs, options, error);
}

bool MovieWriter::open(const char* path, int width, int height, int fps, MusicStream& music,
                       int musicStartMs, std::string& error, const MovieOptions& options) {
    return start(path, width, height, fps, {}, nullptr, music.decoded() ? &music : nullptr,
                 musicStartMs, options, error);
}

// `music` and `stream` null: the movie's music is `ownedMusic`.
bool MovieWriter::start(const char* path, int width, int height, int fps,
                        std::vector<int16_t> ownedMusic, const std::vector<int16_t>* music,
                        MusicStream* stream, int musicStartMs, const MovieOptions& options,
                        std::string& error) {
    if (state_) close(error);
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = path;
    s.fps = fps;
    s.ownedMusic = std::move(ownedMusic);
    if (!music && !stream) music = &s.ownedMusic;
    if (width < 2 || height < 2 || fps <= 0 || options.crf < 0 || options.crf > 51) {
        error = s.path + ": bad movie size " + std::to_string(width) + "x" +
                std::to_string(height) + " at " + std::to_string(fps) + " fps, crf " +
                std::to_string(options.crf);
        state_.reset();
        return false;
    }

    std::string why;
    // Until close() finishes it, an interrupted run must not leave it looking complete.
    platformFileUnfinished(path);
    bool ok = s.file.create(path, nullptr, why);
    if (ok && options.fromSeconds >= 0) tagStretch(s.file.format, options.fromSeconds);
    if (ok) {
        // H.264 wants even sizes; an odd row or column is scaled away.
        const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
        const bool h264 = encoder != nullptr;
        if (!h264) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        ok = encoder != nullptr;
        if (!ok) why = "no H.264 or MPEG-4 video encoder";
        if (ok)
            ok = s.video.create(s.file.format, encoder, AV_PIX_FMT_YUV420P, width, height,
                                width & ~1, height & ~1, AVRational{fps, 1}, why);
        if (ok) {
            s.video.codec->color_range = AVCOL_RANGE_MPEG;  // what players expect
            AVDictionary* settings = nullptr;
            if (h264) {
                // Quick enough to keep up with a software renderer on two cores.
                av_dict_set(&settings, "preset", "veryfast", 0);
                // One encoding thread outpaces a software renderer at every size, and
                // each further thread holds frames of its own. Above 1080p the
                // look-ahead and B-frames would hold some 450 MB of 4K frames: without
                // them files are about two thirds larger at the same crf. Whole-pixel
                // motion search there spares the three half-pixel planes kept beside
                // every reference frame (50 MB at 4K), and a constant frame rate (ours
                // is) lets x264 hold no frame back for timestamps (22 MB).
                av_dict_set(&settings, "x264-params",
                            largePicture(width, height)
                                ? "threads=1:rc-lookahead=0:bframes=0:subme=0:force-cfr=1"
                                : "threads=1",
                            0);
                av_dict_set(&settings, "crf", std::to_string(options.crf).c_str(), 0);
                // What players expect up to 3840 x 2160 at 60 fps.
                s.video.codec->level = 52;
            } else {
                s.video.codec->flags |= AV_CODEC_FLAG_QSCALE;
                s.video.codec->global_quality = FF_QP2LAMBDA * 3;
            }
            ok = s.video.finishOpen(&settings, why);
            av_dict_free(&settings);
        }
        if (ok && !tagStereo(s.file.format, s.video.stream, options.stereo)) {
            ok = false;
            why = "out of memory";
        }
    }
    if (ok && (stream || !music->empty())) {
        s.audio = std::make_unique<AudioTrack>();
        if (stream) {
            s.audio->music = [stream](int64_t first, int16_t* out, int64_t count) {
                // Before the track starts there is only silence to copy.
                const int64_t before = std::clamp<int64_t>(-first, 0, count);
                std::fill(out, out + before * 2, int16_t(0));
                if (count > before)
                    stream->copyFrames(first + before, out + before * 2, count - before);
            };
        } else {
            s.audio->readSamples(*music);
        }
        s.audio->musicStart = int64_t(musicStartMs) * kMusicRate / 1000;
        ok = s.audio->open(s.file.format, why);
    }
    if (ok) ok = s.file.begin(path, why);
    if (!ok) {
        error = s.path + ": " + why;
        state_.reset();
        removePartialFile(path);
        platformFileFinished(path);
        return false;
    }

    // A large picture has no copy of its own: the caller converts it, band by band,
    // into the encoder's picture while the encoder waits for it.
    const size_t frameBytes = size_t(width) * height * 3;
    s.slotCount = largePicture(width, height)
                      ? 1
                      : int(std::clamp<size_t>(kSlotBytes / frameBytes, 1, kFrameSlots));
    for (int i = 0; i < s.slotCount; ++i) {
        if (!largePicture(width, height)) s.slots[i].resize(frameBytes);
        s.freeSlots[i] = i;
    }
    s.freeCount = s.slotCount;
    s.worker = std::thread([&s] { s.run(); });
    return true;
}

// A free slot, waiting for the encoder to give one back; -1 after a failure.
int MovieWriter::State::takeSlot() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return freeCount > 0 || !error.empty(); });
    if (!error.empty()) return -1;
    return freeSlots[--freeCount];
}

void MovieWriter::State::queueSlot(int slot) {
    std::lock_guard<std::mutex> guard(lock);
    queue[(queueHead + queued) % slotCount] = slot;
    ++queued;
    ++accepted;
    changed.notify_all();
}

bool MovieWriter::writeFrame(const uint8_t* rgb, bool bottomUp) {
    if (!state_) return false;
    State& s = *state_;
    if (s.slots[0].empty()) {
        return beginFrame() && writeRows(rgb, 0, s.video.height, bottomUp) && endFrame();
    }
    const int slot = s.takeSlot();
    if (slot < 0) return false;
    std::vector<uint8_t>& copy = s.slots[slot];
    if (bottomUp) {
        const size_t rowBytes = copy.size() / size_t(s.video.height);
        for (int row = 0; row < s.video.height; ++row)
            std::memcpy(copy.data() + rowBytes * row,
                        rgb + rowBytes * size_t(s.video.height - 1 - row), rowBytes);
    } else {
        std::memcpy(copy.data(), rgb, copy.size());
    }
    s.queueSlot(slot);
    return true;
}

bool MovieWriter::beginFrame() {
    if (!state_ || !state_->slots[0].empty() || state_->banded) return false;
    State& s = *state_;
    if (s.takeSlot() < 0) return false;
    // The encoder is idle until endFrame: its picture is the caller's to fill.
    std::string why;
    if (!s.video.startPicture(why)) {
        s.fail(why);
        return false;
    }
    s.banded = true;
    s.nextRow = 0;
    return true;
}

bool MovieWriter::writeRows(const uint8_t* rgb, int firstRow, int rowCount, bool bottomUp) {
    if (!state_ || !state_->banded) return false;
    State& s = *state_;
    if (firstRow != s.nextRow || rowCount <= 0 || firstRow + rowCount > s.video.height)
        return false;
    s.nextRow += rowCount;
    return s.video.convertRows(rgb, firstRow, rowCount, bottomUp);
}

bool MovieWriter::endFrame() {
    if (!state_ || !state_->banded || state_->nextRow != state_->video.height) return false;
    state_->banded = false;
    state_->queueSlot(0);
    return true;
}

int MovieWriter::framesWritten() const {
    if (!state_) return 0;
    std::lock_guard<std::mutex> guard(state_->lock);
    return int(state_->accepted);
}

bool MovieWriter::close(std::string& error) {
    if (!state_) {
        error = "movie writer: close without a successful open";
        return false;
    }
    State& s = *state_;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.closing = true;
        s.changed.notify_all();
    }
    s.worker.join();

    std::string why;
    bool ok = !s.failed();
    if (ok) ok = s.video.flush(s.file.format, why);
    if (ok && s.audio) {
        ok = s.audio->encodeUntil(s.file.format, s.encoded * kMusicRate / s.fps, true, why) &&
             encodeAndWrite(s.file.format, s.audio->codec, s.audio->stream, s.audio->packet,
                            nullptr, why);
    }
    ok = s.file.end(s.path, s.error, ok, why, error);
    platformFileFinished(s.path.c_str());
    state_.reset();
    return ok;
}
