// What the encoders share, inside src/platform/sdl: the output file, its video and AAC
// music tracks, and the tag that says which stretch of the production a movie holds.
// Pictures handed in are RGB24, top row first; music is interleaved stereo S16.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

const int kMusicRate = 44100;

// The tag that tells which stretch of the production a movie holds: the demo time of
// its first frame, exact.
const char* const kFromTag = "vornekka_from";

void tagStretch(AVFormatContext* format, double fromSeconds);

// Hands one frame (null: the end) to an encoder and writes the packets it has ready.
bool encodeAndWrite(AVFormatContext* format, AVCodecContext* codec, AVStream* stream,
                    AVPacket* packet, const AVFrame* input, std::string& error);

// One video stream of an output file: encoder, RGB-to-YUV conversion and the
// reused frame and packet. Everything is allocated when it opens.
// What a movie's video and audio tracks each hold: a stream, its encoder, one frame to
// fill and one packet to write.
struct EncoderTrack {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~EncoderTrack();
    // Adds the stream and the encoder's context for `encoder` (whose parameters the
    // caller sets next); false with `error` filled when they cannot be had.
    bool begin(AVFormatContext* format, const AVCodec* encoder, std::string& error);
    // Opens the encoder with the parameters set and hands them to the stream.
    bool openEncoder(AVDictionary** options, std::string& error);
};

struct VideoTrack : EncoderTrack {
    SwsContext* convert = nullptr;
    int width = 0;          // of the RGB pictures handed in
    int height = 0;
    int64_t nextPts = 0;

    ~VideoTrack();

    // Sets up the encoder's parameters; the caller may adjust `codec` before finishOpen.
    // The encoded size may differ from the pictures' (codecs that need even sizes).
    bool create(AVFormatContext* format, const AVCodec* encoder, AVPixelFormat pixels,
                int w, int h, int codedWidth, int codedHeight, AVRational rate,
                std::string& error);

    bool finishOpen(AVDictionary** options, std::string& error);

    // Hands one RGB picture to the encoder and writes whatever packets are ready.
    bool encode(AVFormatContext* format, const uint8_t* rgb, std::string& error);

    // The encoder's picture, filled by convertRows and handed over by sendPicture.
    bool startPicture(std::string& error);

    // Rows [firstRow, firstRow + rowCount) of the picture, top first; `bottomUp`: the
    // rows lie bottom first in `rgb`. Bands must come in order, top band first.
    bool convertRows(const uint8_t* rgb, int firstRow, int rowCount, bool bottomUp);
    bool sendPicture(AVFormatContext* format, std::string& error);
    bool flush(AVFormatContext* format, std::string& error);
    bool send(AVFormatContext* format, AVFrame* input, std::string& error);
};

struct OutputFile {
    AVFormatContext* format = nullptr;
    bool headerWritten = false;

    ~OutputFile() { closeFile(); }

    // Returns avio_closep's result: closing flushes, so a full disk shows up here.
    int closeFile();
    bool create(const char* path, const char* container, std::string& error);
    bool begin(const char* path, std::string& error);
    bool finish(std::string& error);

    // The writers' last step: finishes the file after their encoders, whose outcome is
    // `ok` and `why`. On any failure `error` gets the first thing that went wrong
    // (`earlier`, when something did before close) and the cut-off file is removed, so
    // that it cannot pass for output.
    bool end(const std::string& path, const std::string& earlier, bool ok, std::string why,
             std::string& error);
};

// The music as an AAC track, encoded in step with the video so the muxer interleaves
// them closely. Samples before the music's start or after its end are silence.
struct AudioTrack : EncoderTrack {
    // Fills `count` frames of interleaved stereo S16 from music frame `first` on, with
    // silence where the track does not reach.
    std::function<void(int64_t first, int16_t* out, int64_t count)> music;
    std::vector<int16_t> chunk;  // one encoder frame of it
    int64_t musicStart = 0;  // music frame heard with the first video frame
    int64_t written = 0;     // frames handed to the encoder so far

    // The music from decoded samples, which must outlive the track.
    void readSamples(const std::vector<int16_t>& samples);
    bool open(AVFormatContext* format, std::string& error);

    // Encodes the music up to movie frame `until`; `last` lets a final short frame out.
    bool encodeUntil(AVFormatContext* format, int64_t until, bool last, std::string& error);
};
