// The clips as the browser build reads them: Motion-JPEG in AVI, parsed here and each
// frame decoded with libjpeg, then scaled the way the desktop's decoder scales
// (bilinear, area-weighted when shrinking) into bottom-up BGR rows padded to 4 bytes.
// Plain C++ and libjpeg, so it is tested natively against the desktop's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MjpegClip {
public:
    // Takes the whole file. Returns false and fills `error` (without the file's name)
    // when it is no AVI, has no Motion-JPEG video stream, or no frames.
    bool open(std::vector<uint8_t> bytes, std::string& error);
    int frameCount() const { return int(frames_.size()); }
    int frameDurationMs() const { return frameDurationMs_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Frame `index` scaled to dstWidth x dstHeight; false when it does not decode.
    bool decodeFrame(int index, uint8_t* bgr, int dstWidth, int dstHeight);

private:
    struct Frame {
        size_t offset;  // of the JPEG data in bytes_
        size_t size;
    };
    bool decodeJpeg(const Frame& frame);

    std::vector<uint8_t> bytes_;
    std::vector<Frame> frames_;
    int width_ = 0;
    int height_ = 0;
    int frameDurationMs_ = 0;
    int decodedIndex_ = -1;      // the frame `rgb_` holds
    std::vector<uint8_t> rgb_;   // the decoded frame, top row first
};
