// The encoders' shared pieces: packets out of an encoder into the file, the video and
// music tracks, and the file from its header to its trailer.
#include "platform/sdl/Encoding.h"
#include "platform/sdl/FFmpeg.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>

bool encodeAndWrite(AVFormatContext* format, AVCodecContext* codec, AVStream* stream,
                    AVPacket* packet, const AVFrame* input, std::string& error) {
    int rc = avcodec_send_frame(codec, input);
    if (rc < 0) {
        error = "encoding failed: " + ffmpegErrorText(rc);
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants more input and EOF that a drain (null input) is complete;
        // both count as success.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            error = "encoding failed: " + ffmpegErrorText(rc);
            return false;
        }
        // Packets come in the codec's time base and are moved to the stream's, which the muxer may
        // have changed when it wrote the header.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(format, packet);
        if (rc < 0) {
            error = "writing failed: " + ffmpegErrorText(rc);
            return false;
        }
    }
}

void tagStretch(AVFormatContext* format, double fromSeconds) {
    char text[32];
    // %.17g prints enough digits for the double to read back exactly, so joined parts line up on
    // the same demo time.
    std::snprintf(text, sizeof text, "%.17g", fromSeconds);
    av_dict_set(&format->metadata, kFromTag, text, 0);
    // MP4 keeps only its own few tags unless told to keep any key.
    if (format->priv_data && av_opt_find(format->priv_data, "movflags", nullptr, 0, 0))
        av_opt_set(format->priv_data, "movflags", "+use_metadata_tags", 0);
}

// ---- EncoderTrack ------------------------------------------------------------------

EncoderTrack::~EncoderTrack() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
}

bool EncoderTrack::begin(AVFormatContext* format, const AVCodec* encoder, std::string& error) {
    stream = avformat_new_stream(format, nullptr);
    codec = avcodec_alloc_context3(encoder);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    // On a partial allocation the pieces already made stay in the members and the destructor frees
    // them.
    if (!stream || !codec || !frame || !packet) {
        error = "out of memory";
        return false;
    }
    // Containers that want codec headers once, in the stream description, get them through the
    // codec's extradata instead of in-band.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

bool EncoderTrack::openEncoder(AVDictionary** options, std::string& error) {
    int rc = avcodec_open2(codec, codec->codec, options);
    if (rc < 0) {
        error = std::string("cannot open the ") + codec->codec->name +
                " encoder: " + ffmpegErrorText(rc);
        return false;
    }
    rc = avcodec_parameters_from_context(stream->codecpar, codec);
    if (rc < 0) {
        error = ffmpegErrorText(rc);
        return false;
    }
    // The stream starts in the codec's time base; the muxer may still replace it when the header
    // is written.
    stream->time_base = codec->time_base;
    return true;
}

// ---- VideoTrack --------------------------------------------------------------------

VideoTrack::~VideoTrack() { sws_freeContext(convert); }

bool VideoTrack::create(AVFormatContext* format, const AVCodec* encoder, AVPixelFormat pixels,
                        int w, int h, int codedWidth, int codedHeight, AVRational rate,
                        std::string& error) {
    width = w;
    height = h;
    if (!begin(format, encoder, error)) return false;
    codec->width = codedWidth;
    codec->height = codedHeight;
    codec->pix_fmt = pixels;
    // The converter set up in finishOpen follows this setting and writes full-range values.
    codec->color_range = AVCOL_RANGE_JPEG;
    // The time base is one frame long: 30000/1001 fps gives 1001/30000 s, so nextPts counts
    // frames.
    codec->time_base = AVRational{rate.den, rate.num};
    codec->framerate = rate;
    return true;
}

bool VideoTrack::finishOpen(AVDictionary** options, std::string& error) {
    if (!openEncoder(options, error)) return false;
    stream->avg_frame_rate = codec->framerate;
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    frame->color_range = codec->color_range;
    // The frame is allocated once at the coded size and refilled for every picture.
    const int rc = av_frame_get_buffer(frame, 0);
    if (rc < 0) {
        error = ffmpegErrorText(rc);
        return false;
    }
    // The converter takes RGB at the pictures' size and scales to the coded size when the two
    // differ.
    convert = sws_getContext(width, height, AV_PIX_FMT_RGB24, codec->width,
                             codec->height, codec->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!convert) {
        error = "cannot convert RGB pictures for the encoder";
        return false;
    }
    const int* matrix = sws_getCoefficients(SWS_CS_ITU601);
    const bool fullRange = codec->color_range == AVCOL_RANGE_JPEG;
    // RGB input is full range; the output range follows the codec, and brightness 0 with contrast
    // and saturation at 1.0 in 16.16 fixed point leave the colours unchanged.
    sws_setColorspaceDetails(convert, matrix, 1, matrix, fullRange ? 1 : 0, 0, 1 << 16,
                             1 << 16);
    return true;
}

bool VideoTrack::encode(AVFormatContext* format, const uint8_t* rgb, std::string& error) {
    return startPicture(error) && convertRows(rgb, 0, height, false) &&
           sendPicture(format, error);
}

bool VideoTrack::startPicture(std::string& error) {
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    const int rc = av_frame_make_writable(frame);
    if (rc < 0) error = ffmpegErrorText(rc);
    return rc >= 0;
}

bool VideoTrack::convertRows(const uint8_t* rgb, int firstRow, int rowCount, bool bottomUp) {
    const int rowBytes = width * 3;
    // Bottom-up bands start at their last row and step back: a width of 4 gives 12-byte rows, so a
    // band of 3 rows starts 24 bytes in with a stride of -12.
    const uint8_t* source[1] = {bottomUp ? rgb + size_t(rowBytes) * (rowCount - 1) : rgb};
    const int sourceStride[1] = {bottomUp ? -rowBytes : rowBytes};
    // swscale needs slices in order from the top, which is why bands must come top band first.
    sws_scale(convert, source, sourceStride, firstRow, rowCount, frame->data,
              frame->linesize);
    return true;
}

bool VideoTrack::sendPicture(AVFormatContext* format, std::string& error) {
    // Each picture's pts is one tick after the last, one frame in the codec's time base.
    frame->pts = nextPts++;
    return send(format, frame, error);
}

bool VideoTrack::flush(AVFormatContext* format, std::string& error) {
    // A null frame drains the encoder; after it the encoder takes no more pictures.
    return send(format, nullptr, error);
}

bool VideoTrack::send(AVFormatContext* format, AVFrame* input, std::string& error) {
    return encodeAndWrite(format, codec, stream, packet, input, error);
}

// ---- OutputFile --------------------------------------------------------------------

int OutputFile::closeFile() {
    int rc = 0;
    // Muxers flagged AVFMT_NOFILE have no I/O context to close. A null format gives 0, so a second
    // call after finish does nothing.
    if (format && !(format->oformat->flags & AVFMT_NOFILE)) rc = avio_closep(&format->pb);
    avformat_free_context(format);
    format = nullptr;
    return rc;
}

bool OutputFile::create(const char* path, const char* container, std::string& error) {
    ffmpegQuietLogs();
    int rc = avformat_alloc_output_context2(&format, nullptr, container, path);
    if (rc < 0 || !format) {
        error = "no muxer for this file: " + ffmpegErrorText(rc);
        return false;
    }
    return true;
}

bool OutputFile::begin(const char* path, std::string& error) {
    if (!(format->oformat->flags & AVFMT_NOFILE)) {
        int rc = avio_open(&format->pb, path, AVIO_FLAG_WRITE);
        if (rc < 0) {
            error = "cannot create the file: " + ffmpegErrorText(rc);
            return false;
        }
    }
    // Must come after every stream is set up; it may change their time bases.
    int rc = avformat_write_header(format, nullptr);
    if (rc < 0) {
        error = "cannot write the header: " + ffmpegErrorText(rc);
        return false;
    }
    headerWritten = true;
    return true;
}

bool OutputFile::finish(std::string& error) {
    bool ok = true;
    // Only a file whose header went out gets a trailer.
    if (headerWritten) {
        int rc = av_write_trailer(format);
        if (rc < 0) {
            error = "cannot finish the file: " + ffmpegErrorText(rc);
            ok = false;
        }
    }
    // A write error recorded in the I/O context counts even when the trailer call itself
    // succeeded.
    if (format && format->pb && format->pb->error < 0 && ok) {
        error = "writing failed: " + ffmpegErrorText(format->pb->error);
        ok = false;
    }
    // The file is closed whatever happened before, keeping only the first error message.
    const int rc = closeFile();
    if (rc < 0 && ok) {
        error = "writing failed: " + ffmpegErrorText(rc);
        ok = false;
    }
    return ok;
}

bool OutputFile::end(const std::string& path, const std::string& earlier, bool ok, std::string why,
                     std::string& error) {
    std::string finishWhy;
    // A finishing failure replaces `why` only when the encoders had succeeded, so the earliest
    // reason is kept.
    if (!finish(finishWhy) && ok) {
        ok = false;
        why = finishWhy;
    }
    if (!ok) {
        error = earlier.empty() ? path + ": " + why : earlier;
        // The file is removed only after finish has closed it.
        removePartialFile(path.c_str());
    }
    return ok;
}

// ---- AudioTrack --------------------------------------------------------------------

void AudioTrack::readSamples(const std::vector<int16_t>& samples) {
    // The lambda keeps a reference to `samples`, which is why they must outlive the track. Frames
    // outside the vector are silence: with 10 samples (5 frames), first = -2 and count 3 give two
    // silent frames and then frame 0.
    music = [&samples](int64_t first, int16_t* out, int64_t count) {
        const int64_t frames = int64_t(samples.size() / 2);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t at = first + i;
            const bool inside = at >= 0 && at < frames;
            out[i * 2] = inside ? samples[size_t(at) * 2] : int16_t(0);
            out[i * 2 + 1] = inside ? samples[size_t(at) * 2 + 1] : int16_t(0);
        }
    };
}

bool AudioTrack::open(AVFormatContext* format, std::string& error) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) {
        error = "no AAC encoder";
        return false;
    }
    if (!begin(format, encoder, error)) return false;
    // Planar float: left and right land in data[0] and data[1], as encodeUntil writes them.
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = kMusicRate;
    av_channel_layout_default(&codec->ch_layout, 2);
    codec->bit_rate = 192000;
    // One tick per sample, so a frame's pts is the number of stereo frames before it.
    codec->time_base = AVRational{1, kMusicRate};
    if (!openEncoder(nullptr, error)) return false;
    frame->format = codec->sample_fmt;
    frame->sample_rate = kMusicRate;
    frame->nb_samples = codec->frame_size;
    // Chunk holds one encoder frame of stereo frames, two values each.
    chunk.resize(size_t(codec->frame_size) * 2);
    av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    const int rc = av_frame_get_buffer(frame, 0);
    if (rc < 0) {
        error = ffmpegErrorText(rc);
        return false;
    }
    return true;
}

bool AudioTrack::encodeUntil(AVFormatContext* format, int64_t until, bool last, std::string& error) {
    while (written < until) {
        const int64_t count = std::min<int64_t>(codec->frame_size, until - written);
        // Only whole encoder frames go out unless `last`: with a frame size of 1024, written 0 and
        // until 2500, two frames are sent and 452 wait for the next call, or go out as one short
        // frame when `last` is set.
        if (count < codec->frame_size && !last) break;
        int rc = av_frame_make_writable(frame);
        if (rc < 0) {
            error = ffmpegErrorText(rc);
            return false;
        }
        // Set on every pass because the final frame may be short.
        frame->nb_samples = int(count);
        float* left = reinterpret_cast<float*>(frame->data[0]);
        float* right = reinterpret_cast<float*>(frame->data[1]);
        // Reads from musicStart on, so the first video frame hears music frame musicStart.
        music(musicStart + written, chunk.data(), count);
        for (int64_t i = 0; i < count; ++i) {
            // Dividing by 32768 maps the S16 range onto [-1, 1).
            left[i] = chunk[size_t(i) * 2] * (1.0f / 32768);
            right[i] = chunk[size_t(i) * 2 + 1] * (1.0f / 32768);
        }
        frame->pts = written;
        written += count;
        if (!encodeAndWrite(format, codec, stream, packet, frame, error)) return false;
    }
    return true;
}
