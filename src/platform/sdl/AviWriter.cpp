// The data tool's clips: MJPEG in AVI, bit-exact, so the same pictures always give the
// same bytes.
#include "platform/Platform.h"
#include "platform/sdl/Encoding.h"
#include "platform/sdl/FFmpeg.h"

#include <memory>

struct AviWriter::State {
    std::string path;
    OutputFile file;
    VideoTrack video;
    std::string error;  // the first failure; reported by close()
};

AviWriter::AviWriter() = default;
// A writer dropped without close still finishes its file, but any failure is lost.
AviWriter::~AviWriter() {
    std::string ignored;
    if (state_) close(ignored);
}

// A whole-number rate becomes the fraction fps / 1, so 25 fps gives the codec a time base of 1/25
// and one tick per frame.
bool AviWriter::open(const char* path, int width, int height, int fps, std::string& error) {
    return open(path, width, height, fps, 1, error);
}

bool AviWriter::open(const char* path, int width, int height, int rateNum, int rateDen,
                     std::string& error) {
    // The state lives from a successful open until close; a null state_ means no clip is open,
    // which writeFrame and close both check.
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = path;
    if (width <= 0 || height <= 0 || rateNum <= 0 || rateDen <= 0) {
        error = s.path + ": bad clip size " + std::to_string(width) + "x" +
                std::to_string(height) + " at " + std::to_string(rateNum) + "/" +
                std::to_string(rateDen) + " fps";
        state_.reset();
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    std::string why;
    bool ok = encoder != nullptr;
    if (!ok) why = "no MJPEG encoder";
    // Each step runs only while the ones before it succeeded, and the first failure's reason stays
    // in `why`.
    if (ok) ok = s.file.create(path, "avi", why);
    if (ok) {
        // Bit-exact output, so the same pictures always give the same bytes.
        s.file.format->flags |= AVFMT_FLAG_BITEXACT;
        ok = s.video.create(s.file.format, encoder, AV_PIX_FMT_YUV420P, width, height,
                            width, height, AVRational{rateNum, rateDen}, why);
        if (ok) {
            // Fixed fine quantiser: the clips are small and keep their sharp shapes.
            s.video.codec->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
            // FF_QP2LAMBDA converts a quantiser into FFmpeg's lambda scale, so this asks for
            // quantiser 3 on every frame.
            s.video.codec->global_quality = FF_QP2LAMBDA * 3;
            ok = s.video.finishOpen(nullptr, why);
        }
    }
    if (ok) ok = s.file.begin(path, why);
    if (!ok) {
        error = s.path + ": " + why;
        // The state is dropped before the removal so that the half-made file is closed first.
        state_.reset();
        removePartialFile(path);
        return false;
    }
    return true;
}

bool AviWriter::writeFrame(const uint8_t* rgb) {
    // Once a frame has failed, later ones are refused without encoding, and close reports that
    // first failure.
    if (!state_ || !state_->error.empty()) return false;
    State& s = *state_;
    std::string why;
    if (!s.video.encode(s.file.format, rgb, why)) {
        s.error = s.path + ": " + why;
        return false;
    }
    return true;
}

bool AviWriter::close(std::string& error) {
    if (!state_) {
        error = "AVI writer: close without a successful open";
        return false;
    }
    State& s = *state_;
    std::string why;
    bool ok = s.error.empty();
    if (ok) ok = s.video.flush(s.file.format, why);
    // With an earlier failure the encoder is not drained; end still closes the file, reports the
    // first reason and removes the file.
    ok = s.file.end(s.path, s.error, ok, why, error);
    platformFileFinished(s.path.c_str());
    state_.reset();
    return ok;
}
