// MP3 encoding for the data tool: interleaved stereo S16 at 44.1 kHz through libmp3lame.
#include "platform/Platform.h"
#include "platform/sdl/FFmpeg.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// lame_close runs on every return once lame_init has succeeded.
struct LameDeleter {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool platformEncodeMp3(const char* path, const std::vector<int16_t>& stereo, int kbps,
                       std::string& error) {
    // An odd count would leave half of a left-right pair at the end.
    if (stereo.size() % 2 != 0) {
        error = std::string(path) + ": odd sample count for interleaved stereo";
        return false;
    }
    std::unique_ptr<lame_global_flags, LameDeleter> lame(lame_init());
    if (!lame) {
        error = std::string(path) + ": cannot start the MP3 encoder";
        return false;
    }
    // Equal input and output rates, so the encoder does no resampling.
    lame_set_in_samplerate(lame.get(), 44100);
    lame_set_out_samplerate(lame.get(), 44100);
    lame_set_num_channels(lame.get(), 2);
    lame_set_mode(lame.get(), JOINT_STEREO);
    lame_set_brate(lame.get(), kbps);
    // LAME's quality scale runs from 0 (slowest, best) to 9; 5 is a middle setting.
    lame_set_quality(lame.get(), 5);
    // The Info/LAME tag carries encoder delay and padding, which decoders need to
    // start the audio on the first sample instead of ~25 ms late.
    lame_set_bWriteVbrTag(lame.get(), 1);
    if (lame_init_params(lame.get()) < 0) {
        error = std::string(path) + ": the MP3 encoder rejects " + std::to_string(kbps) +
                " kbps at 44100 Hz stereo";
        return false;
    }

    // The file is created only after the parameters are accepted, so a rejected bitrate leaves no
    // file behind.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) {
        error = std::string(path) + ": cannot create the file";
        return false;
    }

    const int chunkFrames = 8192;
    // Sized at 1.25 times the chunk's frames plus 7200 bytes: 8192 × 5 / 4 + 7200 = 17440 bytes.
    std::vector<unsigned char> out(chunkFrames * 5 / 4 + 7200);
    const size_t frames = stereo.size() / 2;
    bool ok = true;
    for (size_t done = 0; ok && done < frames; done += chunkFrames) {
        // The last chunk may be shorter. For example, 10000 frames are encoded as 8192 and then
        // 1808.
        const int count = static_cast<int>(std::min<size_t>(chunkFrames, frames - done));
        // lame takes a non-const pointer but does not write through it.
        short* pcm = const_cast<short*>(stereo.data() + done * 2);
        int bytes = lame_encode_buffer_interleaved(lame.get(), pcm, count, out.data(),
                                                   static_cast<int>(out.size()));
        // LAME may hold samples back and return 0 bytes, and writing 0 bytes still counts as
        // success.
        ok = bytes >= 0 && std::fwrite(out.data(), 1, bytes, file.get()) == size_t(bytes);
    }
    if (ok) {
        // Flushing writes out the frames LAME still holds, padded to a whole frame.
        int bytes = lame_encode_flush(lame.get(), out.data(), static_cast<int>(out.size()));
        ok = bytes >= 0 && std::fwrite(out.data(), 1, bytes, file.get()) == size_t(bytes);
    }
    if (ok) {
        // The tag frame replaces the first frame, which was reserved at the start of the file.
        // Rewriting it needs a file that can seek back to offset 0.
        size_t tagBytes = lame_get_lametag_frame(lame.get(), out.data(), out.size());
        if (tagBytes > 0)
            ok = std::fseek(file.get(), 0, SEEK_SET) == 0 &&
                 std::fwrite(out.data(), 1, tagBytes, file.get()) == tagBytes;
    }
    // release hands the FILE over, so the deleter does not close it a second time. A failed fclose
    // also catches buffered data that could not be written.
    if (std::fclose(file.release()) != 0) ok = false;
    if (!ok) {
        error = std::string(path) + ": writing the MP3 stream failed";
        // Only a regular file is removed; a device given as the output is kept.
        removePartialFile(path);
    }
    return ok;
}
