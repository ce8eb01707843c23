// Shared FFmpeg set-up for the music, clip and encoder code.
#include "platform/sdl/FFmpeg.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <mutex>
#include <sys/stat.h>

// Only the first call changes the level: std::call_once runs the lambda once per process, even
// when several threads call at the same time.
void ffmpegQuietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void removePartialFile(const char* path) {
    struct stat info;
    // A failed stat, such as for a path that does not exist, removes nothing.
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode)) std::remove(path);
}
