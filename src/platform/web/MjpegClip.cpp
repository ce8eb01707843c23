#include "platform/web/MjpegClip.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// One chunk of a RIFF file: its tag, and its data as an offset and size, clipped to
// what the file holds: a file cut short keeps the frames it has whole.
struct Chunk {
    const uint8_t* tag;
    size_t data;
    size_t size;
    bool whole;  // not clipped
};

// The chunks in [begin, end), in order.
std::vector<Chunk> chunksIn(const std::vector<uint8_t>& bytes, size_t begin, size_t end) {
    std::vector<Chunk> chunks;
    size_t at = begin;
    while (at + 8 <= end) {
        const size_t size = readLE32(&bytes[at + 4]);
        const size_t data = at + 8;
        chunks.push_back({&bytes[at], data, std::min(size, end - data), size <= end - data});
        if (size > end - data) break;
        at = data + size + (size & 1);  // chunks are padded to even sizes
    }
    return chunks;
}

// What the header says about the video stream.
struct VideoHeader {
    int stream = -1;         // its number among the streams: chunks "NNdc" / "NNdb"
    uint32_t scale = 0;      // a frame lasts scale / rate seconds
    uint32_t rate = 0;
    uint32_t microsecondsPerFrame = 0;  // the main header's, where strh has no rate
    int width = 0;
    int height = 0;
    char compression[5] = {};
};

bool isMotionJpeg(const char* fourcc) {
    char upper[5] = {};
    for (int i = 0; i < 4; ++i)
        upper[i] = char(fourcc[i] >= 'a' && fourcc[i] <= 'z' ? fourcc[i] - 32 : fourcc[i]);
    return std::strcmp(upper, "MJPG") == 0 || std::strcmp(upper, "AVRN") == 0 ||
           std::strcmp(upper, "JPEG") == 0;
}

void readHeaderList(const std::vector<uint8_t>& bytes, const Chunk& hdrl, VideoHeader& video) {
    int streamNumber = 0;
    for (const Chunk& chunk : chunksIn(bytes, hdrl.data + 4, hdrl.data + hdrl.size)) {
        if (isTag(chunk.tag, "avih") && chunk.size >= 4) {
            video.microsecondsPerFrame = readLE32(&bytes[chunk.data]);
        } else if (isTag(chunk.tag, "LIST") && chunk.size >= 4 &&
                   isTag(&bytes[chunk.data], "strl")) {
            bool isVideo = false;
            for (const Chunk& part : chunksIn(bytes, chunk.data + 4, chunk.data + chunk.size)) {
                const uint8_t* p = &bytes[part.data];
                if (isTag(part.tag, "strh") && part.size >= 32 && isTag(p, "vids")) {
                    isVideo = video.stream < 0;
                    if (isVideo) {
                        video.stream = streamNumber;
                        video.scale = readLE32(p + 20);
                        video.rate = readLE32(p + 24);
                    }
                } else if (isTag(part.tag, "strf") && isVideo && part.size >= 20) {
                    video.width = int(int32_t(readLE32(p + 4)));
                    video.height = std::abs(int(int32_t(readLE32(p + 8))));
                    std::memcpy(video.compression, p + 16, 4);
                }
            }
            ++streamNumber;
        }
    }
}

// Video chunks of stream `stream`, also inside "rec " groups.
void collectFrames(const std::vector<uint8_t>& bytes, size_t begin, size_t end, int stream,
                   std::vector<std::pair<size_t, size_t>>& frames) {
    const char tens = char('0' + stream / 10 % 10), ones = char('0' + stream % 10);
    const char data[5] = {tens, ones, 'd', 'c', 0};
    const char bitmap[5] = {tens, ones, 'd', 'b', 0};
    for (const Chunk& chunk : chunksIn(bytes, begin, end)) {
        if (isTag(chunk.tag, "LIST") && chunk.size >= 4)
            collectFrames(bytes, chunk.data + 4, chunk.data + chunk.size, stream, frames);
        else if (chunk.whole && (isTag(chunk.tag, data) || isTag(chunk.tag, bitmap)))
            frames.emplace_back(chunk.data, chunk.size);
    }
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void stayQuiet(j_common_ptr, int) {}

// Weights of a tent filter from `from` samples to `to`: as wide as one source sample
// when enlarging, as one destination sample when shrinking, centred on the sample's
// middle. `first[i]` is the first source sample of destination sample i.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // count[i] weights per destination sample, in order
};

Taps tentTaps(int from, int to) {
    Taps taps;
    const double scale = double(from) / to;
    const double radius = std::max(1.0, scale);
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int lo = int(std::ceil(centre - radius + 1e-9));
        const int hi = int(std::floor(centre + radius - 1e-9));
        std::vector<float> w;
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            const double weight = std::max(0.0, 1.0 - std::fabs(s - centre) / radius);
            w.push_back(float(weight));
            sum += weight;
        }
        // Samples beyond the edge are the edge sample again.
        const int first = std::clamp(lo, 0, from - 1);
        const int last = std::clamp(hi, 0, from - 1);
        std::vector<float> folded(size_t(last - first + 1), 0.0f);
        for (int s = lo; s <= hi; ++s)
            folded[size_t(std::clamp(s, 0, from - 1) - first)] += float(w[size_t(s - lo)] / sum);
        taps.first.push_back(first);
        taps.count.push_back(int(folded.size()));
        taps.weights.insert(taps.weights.end(), folded.begin(), folded.end());
    }
    return taps;
}

}  // namespace

bool MjpegClip::open(std::vector<uint8_t> bytes, std::string& error) {
    *this = MjpegClip();
    bytes_ = std::move(bytes);
    if (bytes_.size() < 12 || !isTag(&bytes_[0], "RIFF") || !isTag(&bytes_[8], "AVI ")) {
        error = "not an AVI file";
        return false;
    }
    VideoHeader video;
    std::vector<std::pair<size_t, size_t>> found;
    // The first RIFF holds the header; files past 1 GiB go on in "AVIX" RIFFs.
    for (const Chunk& riff : chunksIn(bytes_, 0, bytes_.size())) {
        if (!isTag(riff.tag, "RIFF") || riff.size < 4) continue;
        for (const Chunk& chunk : chunksIn(bytes_, riff.data + 4, riff.data + riff.size)) {
            if (!isTag(chunk.tag, "LIST") || chunk.size < 4) continue;
            if (isTag(&bytes_[chunk.data], "hdrl"))
                readHeaderList(bytes_, chunk, video);
            else if (isTag(&bytes_[chunk.data], "movi") && video.stream >= 0)
                collectFrames(bytes_, chunk.data + 4, chunk.data + chunk.size, video.stream, found);
        }
    }
    if (video.stream < 0) {
        error = "no video stream";
        return false;
    }
    if (!isMotionJpeg(video.compression)) {
        error = std::string("its video is ") + video.compression +
                ", not Motion-JPEG, the one kind the browser build decodes";
        return false;
    }
    if (video.width <= 0 || video.height <= 0) {
        error = "the video has no picture size";
        return false;
    }
    uint64_t num = video.rate, den = video.scale;  // frames per second
    if (num == 0 || den == 0) {
        num = 1000000;
        den = video.microsecondsPerFrame;
    }
    if (num == 0 || den == 0) {
        error = "the video has no frame rate";
        return false;
    }
    for (const auto& [offset, size] : found)
        if (size > 0) frames_.push_back({offset, size});
    if (frames_.empty()) {
        error = "the video has no frames";
        return false;
    }
    width_ = video.width;
    height_ = video.height;
    // Whole milliseconds of the whole clip, shared out per frame and truncated, as the
    // desktop's decoder counts them (a 29.97 fps clip gets 33 ms).
    const uint64_t count = frames_.size();
    const uint64_t totalMs = (count * 1000 * den + num / 2) / num;
    frameDurationMs_ = int(totalMs / count);
    return true;
}

bool MjpegClip::decodeJpeg(const Frame& frame) {
    jpeg_decompress_struct info;
    JpegError failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jumpOut;
    failure.manager.emit_message = stayQuiet;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes_.data() + frame.offset, static_cast<unsigned long>(frame.size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int width = int(info.output_width), height = int(info.output_height);
    rgb_.resize(size_t(width) * height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb_.data() + size_t(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // A frame of another size than the header's is scaled from its own size.
    width_ = width;
    height_ = height;
    return true;
}

bool MjpegClip::decodeFrame(int index, uint8_t* bgr, int dstWidth, int dstHeight) {
    if (!bgr || index < 0 || index >= frameCount() || dstWidth <= 0 || dstHeight <= 0)
        return false;
    if (index != decodedIndex_) {
        decodedIndex_ = -1;
        if (!decodeJpeg(frames_[size_t(index)])) return false;
        decodedIndex_ = index;
    }
    const Taps across = tentTaps(width_, dstWidth);
    const Taps down = tentTaps(height_, dstHeight);
    // Across first, into floats, then down into the rows the caller wants.
    std::vector<float> wide(size_t(dstWidth) * height_ * 3);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* source = rgb_.data() + size_t(y) * width_ * 3;
        float* out = wide.data() + size_t(y) * dstWidth * 3;
        size_t w = 0;
        for (int x = 0; x < dstWidth; ++x) {
            float sum[3] = {};
            for (int k = 0; k < across.count[size_t(x)]; ++k, ++w) {
                const uint8_t* p = source + size_t(across.first[size_t(x)] + k) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += across.weights[w] * p[c];
            }
            for (int c = 0; c < 3; ++c) out[x * 3 + c] = sum[c];
        }
    }
    const int stride = (dstWidth * 3 + 3) & ~3;
    size_t w = 0;
    for (int y = 0; y < dstHeight; ++y) {
        uint8_t* row = bgr + size_t(dstHeight - 1 - y) * stride;
        std::memset(row + dstWidth * 3, 0, size_t(stride - dstWidth * 3));
        const size_t tapStart = w;
        for (int x = 0; x < dstWidth; ++x) {
            float sum[3] = {};
            w = tapStart;
            for (int k = 0; k < down.count[size_t(y)]; ++k, ++w) {
                const float* p = wide.data() + (size_t(down.first[size_t(y)] + k) * dstWidth + x) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += down.weights[w] * p[c];
            }
            // RGB in, BGR out.
            for (int c = 0; c < 3; ++c)
                row[x * 3 + 2 - c] = uint8_t(std::clamp(int(std::lround(sum[c])), 0, 255));
        }
    }
    return true;
}
