// --join: movies rendered for adjoining stretches made into one, the video copied as it
// is and the music encoded once for the whole.
#include "platform/Platform.h"
#include "platform/sdl/Encoding.h"
#include "platform/sdl/FFmpeg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// Closes the demuxer when it leaves scope, so every early return in openPart's callers releases
// it.
struct InputFile {
    AVFormatContext* format = nullptr;
    ~InputFile() { avformat_close_input(&format); }
};

// What a part must agree on with the others, read from its header and its packets.
struct PartFacts {
    std::string name;
    // Parsed from the kFromTag metadata; a part starting 12.5 s into the production holds 12.5.
    double from = 0;        // demo seconds of its first frame
    AVRational rate{0, 1};  // frames per second
    int64_t frames = 0;
    AVCodecParameters* video = nullptr;  // owned copy

    // Frees the copied parameters, which readPartFacts fills so they outlive the part's InputFile.
    ~PartFacts() { avcodec_parameters_free(&video); }
};

// Opens a part and finds its video stream; `error` names the part.
bool openPart(const char* path, InputFile& input, int& videoIndex, std::string& error) {
    ffmpegQuietLogs();
    int rc = avformat_open_input(&input.format, path, nullptr, nullptr);
    // Stream info is only looked for once the open has succeeded, so one check of rc covers both
    // steps.
    if (rc >= 0) rc = avformat_find_stream_info(input.format, nullptr);
    if (rc < 0) {
        error = std::string(path) + ": cannot read the movie: " + ffmpegErrorText(rc);
        return false;
    }
    // av_find_best_stream returns a negative error code when there is no video stream, so a
    // negative index is the refusal.
    videoIndex = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) {
        error = std::string(path) + ": has no video";
        return false;
    }
    return true;
}

bool readPartFacts(const char* path, PartFacts& facts, std::string& error) {
    // The name is set first, so every later error names the part.
    facts.name = path;
    InputFile input;
    int videoIndex = -1;
    if (!openPart(path, input, videoIndex, error)) return false;
    const AVDictionaryEntry* from = av_dict_get(input.format->metadata, kFromTag, nullptr, 0);
    char* end = nullptr;
    if (from) facts.from = std::strtod(from->value, &end);
    // Rejects a missing tag, an empty value, trailing text and inf or nan. For example "12.5s"
    // fails because end stops at 's'.
    if (!from || end == from->value || *end != '\0' || !std::isfinite(facts.from)) {
        error = facts.name + ": does not say which stretch of the production it holds "
                             "(render parts with --render PART.mp4 --from A --to B)";
        return false;
    }
    const AVStream* stream = input.format->streams[videoIndex];
    // The average rate is used when the header gives one; otherwise r_frame_rate is used.
    facts.rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    facts.video = avcodec_parameters_alloc();
    if (!facts.video || avcodec_parameters_copy(facts.video, stream->codecpar) < 0) {
        error = "out of memory";
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    // Counts video packets by reading the whole part. If the packet alloc fails, frames stays 0,
    // which platformJoinMovies rejects as holding no frames.
    while (packet && av_read_frame(input.format, packet) >= 0) {
        // The comparison adds 1 for each video packet and 0 for any other stream's packet.
        facts.frames += packet->stream_index == videoIndex;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return true;
}

std::string describe(const PartFacts& part) {
    const char* codec = avcodec_get_name(part.video->codec_id);
    char text[96];
    // Gives text such as "1920x1080 at 30/1 fps, h264"; the 96-byte buffer cuts anything longer.
    std::snprintf(text, sizeof text, "%dx%d at %d/%d fps, %s", part.video->width,
                  part.video->height, part.rate.num, part.rate.den, codec);
    return text;
}

// Why `next` cannot follow `previous`; empty when it can.
std::string refusal(const PartFacts& previous, const PartFacts& next) {
    const AVCodecParameters& a = *previous.video;
    const AVCodecParameters& b = *next.video;
    // Packets are copied without re-encoding, and the output carries only the first part's codec
    // extradata, so every part's extradata must match byte for byte.
    const bool sameSettings = a.extradata_size == b.extradata_size &&
                              (a.extradata_size == 0 ||
                               std::memcmp(a.extradata, b.extradata, a.extradata_size) == 0);
    // Codec, size and rate are checked before extradata, so a size mismatch is reported as such
    // rather than as other settings.
    if (a.codec_id != b.codec_id || a.width != b.width || a.height != b.height ||
        av_cmp_q(previous.rate, next.rate) != 0)
        return next.name + ": " + describe(next) + ", but " + previous.name + " is " +
               describe(previous) + ": parts must have the same size and rate";
    if (!sameSettings)
        return next.name + ": encoded with other settings than " + previous.name +
               " (--crf must be the same for every part)";
    // The next part's first frame must be the frame after the previous part's last one.
    const double endsMs =
        previous.from * 1000.0 + previous.frames * 1000.0 * previous.rate.den / previous.rate.num;
    if (std::fabs(next.from * 1000.0 - endsMs) > 0.01) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ": starts at %.3f s, but %s ends at %.3f s: parts must adjoin, in order",
                      next.from, previous.name.c_str(), endsMs / 1000.0);
        return next.name + text;
    }
    return {};
}

bool samePath(const char* a, const char* b) {
    std::error_code failure;
    // strcmp catches an identical spelling even when the output does not exist yet. equivalent
    // catches other spellings of an existing file, and on error it sets `failure` and returns
    // false instead of throwing.
    return std::strcmp(a, b) == 0 || std::filesystem::equivalent(a, b, failure);
}

}  // namespace

bool platformJoinMovies(const char* output, const std::vector<const char*>& parts,
                        const std::vector<int16_t>& music, int64_t& frames,
                        std::string& error) {
    // `frames` is also the running count of frames written before the current part, and the offset
    // for its timestamps.
    frames = 0;
    const std::string outputName = output;
    if (parts.empty()) {
        error = outputName + ": no parts to join";
        return false;
    }
    // Every part is read and checked before the output is created, so a refused join leaves the
    // output untouched.
    std::vector<PartFacts> facts(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        if (samePath(output, parts[i])) {
            error = outputName + ": is also one of the parts";
            return false;
        }
        if (!readPartFacts(parts[i], facts[i], error)) return false;
        // A zero frame count or a non-positive rate numerator would make refusal and the timestamp
        // maths divide by zero.
        if (facts[i].frames == 0 || facts[i].rate.num <= 0) {
            error = facts[i].name + ": holds no frames at a known rate";
            return false;
        }
        if (i > 0) {
            error = refusal(facts[i - 1], facts[i]);
            if (!error.empty()) return false;
        }
    }
    const PartFacts& first = facts.front();
    // The inverse of the rate, so one tick is one frame: 30/1 fps gives a time base of 1/30.
    const AVRational frameTime{first.rate.den, first.rate.num};

    OutputFile file;
    std::string why;
    bool ok = file.create(output, nullptr, why);
    AVStream* video = ok ? avformat_new_stream(file.format, nullptr) : nullptr;
    if (ok && (!video || avcodec_parameters_copy(video->codecpar, first.video) < 0)) {
        ok = false;
        why = "out of memory";
    }
    if (ok) {
        // A zero tag lets the new container choose the tag for the copied codec.
        video->codecpar->codec_tag = 0;  // the output container picks its own
        // The muxer may replace this time base when the header is written, so packet times are
        // later rescaled to video->time_base instead of being assumed to be in frames.
        video->time_base = frameTime;
        video->avg_frame_rate = first.rate;
        tagStretch(file.format, first.from);
    }
    std::unique_ptr<AudioTrack> audio;
    if (ok && !music.empty()) {
        audio = std::make_unique<AudioTrack>();
        audio->readSamples(music);
        // llround to whole milliseconds comes before the integer scaling: a start of 12.5 s gives
        // 12500 ms, then 12500 × kMusicRate / 1000 samples.
        audio->musicStart = std::llround(first.from * 1000.0) * kMusicRate / 1000;
        ok = audio->open(file.format, why);
    }
    if (ok) ok = file.begin(output, why);

    // Each picture's time is its frame on the whole stretch's grid: the part's own time
    // rounded to its frame (Matroska keeps milliseconds) plus the frames before the
    // part. Decoding times are counted out afresh, the reorder delay before the picture
    // times, as not every container keeps them.
    AVPacket* packet = ok ? av_packet_alloc() : nullptr;
    if (ok && !packet) {
        ok = false;
        why = "out of memory";
    }
    // Errors from opening a part go to partError and write errors go to why; both reach file.end.
    std::string partError;
    for (size_t i = 0; ok && i < parts.size(); ++i) {
        InputFile input;
        int videoIndex = -1;
        if (!openPart(parts[i], input, videoIndex, partError)) {
            ok = false;
            break;
        }
        const AVStream* stream = input.format->streams[videoIndex];
        // Subtracting the stream's start time makes a part's first picture frame 0 of that part.
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const int delay = stream->codecpar->video_delay;
        int64_t copied = 0;
        while (ok && av_read_frame(input.format, packet) >= 0) {
            // A picture without a presentation time cannot be placed on the frame grid, so the
            // join stops.
            if (packet->stream_index == videoIndex && packet->pts == AV_NOPTS_VALUE) {
                ok = false;
                why = std::string(parts[i]) + ": a picture without a time";
            } else if (packet->stream_index == videoIndex) {
                // For example, a Matroska pts of 33 in a 1/1000 time base at 30 fps gives 0.99
                // frames, which rounds to frame 1. PASS_MINMAX leaves INT64_MIN and INT64_MAX
                // unchanged.
                const int64_t frame = av_rescale_q_rnd(
                    packet->pts - start, stream->time_base, frameTime,
                    AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
                packet->pts = av_rescale_q(frames + frame, frameTime, video->time_base);
                // Decoding times count packets in file order from frames − delay. With a delay of
                // 2, the first packet decodes two frames before the first picture time, which
                // keeps dts ≤ pts for reordered pictures.
                packet->dts =
                    av_rescale_q(frames + copied - delay, frameTime, video->time_base);
                packet->duration = av_rescale_q(1, frameTime, video->time_base);
                packet->stream_index = video->index;
                // The byte position in the part means nothing in the output.
                packet->pos = -1;
                const int rc = av_interleaved_write_frame(file.format, packet);
                if (rc < 0) {
                    ok = false;
                    why = "writing failed: " + ffmpegErrorText(rc);
                }
                // `copied` is counted even after a failed write; the loop ends there because ok is
                // false.
                ++copied;
                // Music is encoded up to the end of the frames copied so far, interleaving it with
                // the video. At 30/1 fps, 60 frames in total ask for 2 × kMusicRate samples.
                if (ok && audio)
                    ok = audio->encodeUntil(file.format,
                                            (frames + copied) * kMusicRate * first.rate.den /
                                                first.rate.num,
                                            false, why);
            }
            // Packets of any other stream in a part, including its own audio, are dropped here.
            av_packet_unref(packet);
        }
        frames += copied;
    }
    av_packet_free(&packet);
    if (ok && audio) {
        // The music is finished at the end of the last frame; encodeAndWrite is then given a null
        // frame to drain what the encoder still holds.
        ok = audio->encodeUntil(file.format, frames * kMusicRate * first.rate.den / first.rate.num,
                                true, why) &&
             encodeAndWrite(file.format, audio->codec, audio->stream, audio->packet, nullptr,
                            why);
    }
    return file.end(outputName, partError, ok, why, error);
}
