// The encoders are native offline work: the page offers no way to render a movie, and
// these refuse with a reason should anything ask, so the browser build links neither
// FFmpeg nor LAME.
#include "platform/Platform.h"

namespace {
// The one reason every refusal below gives; those that know a path put it in front, as "x.avi: the
// browser build writes…".
const char* const kNoEncoders = "the browser build writes no movies, clips or MP3 files: "
                                "render with the desktop program";
}

struct AviWriter::State {};
AviWriter::AviWriter() = default;
AviWriter::~AviWriter() = default;
// Every open fails, so no state is ever made and State stays empty.
bool AviWriter::open(const char* path, int, int, int, std::string& error) {
    error = std::string(path) + ": " + kNoEncoders;
    return false;
}
bool AviWriter::open(const char* path, int, int, int, int, std::string& error) {
    // The overload with one more number refuses through the first, so both give the same message.
    return open(path, 0, 0, 0, error);
}
// Nothing is ever open, so every frame is refused.
bool AviWriter::writeFrame(const uint8_t*) { return false; }
bool AviWriter::close(std::string& error) {
    error = kNoEncoders;
    return false;
}

bool platformEncodeMp3(const char* path, const std::vector<int16_t>&, int, std::string& error) {
    error = std::string(path) + ": " + kNoEncoders;
    return false;
}

struct MovieWriter::State {};
MovieWriter::MovieWriter() = default;
MovieWriter::~MovieWriter() = default;
// Each open overload ends here, so there is one place that refuses; the file's path is the only
// argument used.
bool MovieWriter::start(const char* path, int, int, int, std::vector<int16_t>,
                        const std::vector<int16_t>*, MusicStream*, int, const MovieOptions&,
                        std::string& error) {
    error = std::string(path) + ": " + kNoEncoders;
    return false;
}
bool MovieWriter::open(const char* path, int width, int height, int fps,
                       const std::vector<int16_t>& music, int musicStartMs, std::string& error,
                       const MovieOptions& options) {
    // The samples go in by pointer, as a reference to the caller's vector, while the stream and
    // the sample vector stay empty.
    return start(path, width, height, fps, {}, &music, nullptr, musicStartMs, options, error);
}
bool MovieWriter::open(const char* path, int width, int height, int fps, const char*,
                       int musicStartMs, std::string& error, const MovieOptions& options) {
    // The music file's name is dropped, and no music source at all goes to start.
    return start(path, width, height, fps, {}, nullptr, nullptr, musicStartMs, options, error);
}
bool MovieWriter::open(const char* path, int width, int height, int fps, MusicStream& music,
                       int musicStartMs, std::string& error, const MovieOptions& options) {
    // The stream goes in by address; start never touches it, so its clock is unaffected.
    return start(path, width, height, fps, {}, nullptr, &music, musicStartMs, options, error);
}
// Frame writes of every kind fail, since start never succeeds.
bool MovieWriter::writeFrame(const uint8_t*, bool) { return false; }
bool MovieWriter::beginFrame() { return false; }
bool MovieWriter::writeRows(const uint8_t*, int, int, bool) { return false; }
bool MovieWriter::endFrame() { return false; }
bool MovieWriter::close(std::string& error) {
    error = kNoEncoders;
    return false;
}
// Always 0, since no frame is ever written.
int MovieWriter::framesWritten() const { return 0; }

bool platformJoinMovies(const char* output, const std::vector<const char*>&,
                        const std::vector<int16_t>&, int64_t& frames, std::string& error) {
    // Zeroed so a caller that reads the count after the failure sees no frames joined.
    frames = 0;
    error = std::string(output) + ": " + kNoEncoders;
    return false;
}
