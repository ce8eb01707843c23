// Video clips in the browser: the Motion-JPEG reader over the file the page fetched.
#include "platform/Platform.h"
#include "platform/web/MjpegClip.h"
#include "platform/web/WebInternal.h"

#include <memory>

// State holds only the MjpegClip; VideoDecoder keeps it behind state_, so isOpen just checks that
// state_ is set, and every getter answers 0 while it is not.
struct VideoDecoder::State {
    MjpegClip clip;
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::open(const char* path, std::string& error) {
    // Cleared first, so a failed open leaves the decoder closed rather than still showing the
    // previous clip.
    state_.reset();
    const std::string name = path;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!webReadFile(path, bytes, why)) {
        // The path goes in front here because webReadFile and MjpegClip give their reasons without
        // a file name.
        error = name + ": " + why;
        return false;
    }
    auto s = std::make_unique<State>();
    if (!s->clip.open(std::move(bytes), why)) {
        error = name + ": " + why;
        return false;
    }
    // The clip goes into state_ only once it has parsed.
    state_ = std::move(s);
    return true;
}

bool VideoDecoder::isOpen() const { return state_ != nullptr; }
int VideoDecoder::frameCount() const { return state_ ? state_->clip.frameCount() : 0; }
int VideoDecoder::frameDurationMs() const { return state_ ? state_->clip.frameDurationMs() : 0; }
int VideoDecoder::width() const { return state_ ? state_->clip.width() : 0; }
int VideoDecoder::height() const { return state_ ? state_->clip.height() : 0; }

bool VideoDecoder::decodeFrame(int index, uint8_t* bgr, int dstWidth, int dstHeight) {
    return state_ && state_->clip.decodeFrame(index, bgr, dstWidth, dstHeight);
}
