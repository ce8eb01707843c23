/*
 * Helpers that tests share: a cached, once-per-process GL context, temporary folders and
 * whole-file reads and writes, reads of GL pixels, a count of open descriptors, shell commands
 * (optionally under their own X server), and PNG comparison. The PNG path runs in order:
 * readPicture decodes into a top-row-first RGB Picture, resampled brings two pictures to one size,
 * and psnr scores them.
 */
#include "TestSupport.h"

#include "core/GL.h"
#include "platform/Platform.h"
#include "resources/ImageFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

void requireGLContext() {
    // Static, so only the first call tries to open a window; later calls repeat the first result's
    // assertion without retrying.
    static int state = 0;  // 0 untried, 1 ok, -1 failed
    if (state == 0) {
        // Overwrite flag 0 keeps any driver the caller already chose; the third variable is forced
        // to "1".
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("VORNEKKA_UNATTENDED", "1", 1);
        PlatformWindowRequest request;
        request.fullScreen = false;
        request.hidden = true;
        request.vsync = false;
        std::string error;
        state = (platformOpenWindow(request) != PlatformWindowResult::Failed &&
                 platformInitGL(error))
                    ? 1
                    : -1;
        if (state < 0) std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    }
    // ASSERT_EQ in a void function fails the test and returns from this function.
    ASSERT_EQ(state, 1) << "could not open a GL context";
}

std::string makeTempDir(const std::string& tag) {
    std::string pattern = "/tmp/vornekka-" + tag + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* dir = mkdtemp(buffer.data());
    // On failure the test is marked failed but still gets "/tmp", so callers keep a usable path.
    if (!dir) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return dir ? dir : "/tmp";
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string buildDir() { return VORNEKKA_BINARY_DIR; }
std::string buildDataDir() { return std::string(VORNEKKA_BINARY_DIR) + "/data"; }

std::vector<uint8_t> readPixelsRGB(int x, int y, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    // Pack alignment 1 keeps rows tightly packed: a 5-pixel row is 15 bytes, which alignment 4
    // would pad to 16 and overrun the buffer. It is then set back to GL's default of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

int openDescriptorCount() {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    int count = 0;
    while (const dirent* entry = readdir(fds)) {
        // Skips "." and "..".
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(fds);
    return count - 1;  // the listing's own descriptor
}

int runCommand(const std::string& command, std::string& output) {
    output.clear();
    // Stderr is merged into the same pipe, so output holds both streams in the order written.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
    int status = pclose(pipe);
    // A command killed by a signal reports 128 plus the signal, e.g. 137 for SIGKILL, as shells
    // do.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runOnOwnXServer(const std::string& screen, const std::string& command, std::string& output) {
    const std::string folder = makeTempDir("xserver");
    writeFileBytes(folder + "/run.sh", command + "\n");
    const int serverStatus =
        runCommand("xvfb-run -a -s '-screen 0 " + screen +
                       "x24' sh -c 'sh \"$0\"; echo $? > \"$0.status\"' '" + folder + "/run.sh'",
                   output);
    std::string written;
    // If the status file cannot be read, the command never ran and xvfb-run's status is returned.
    const bool ran = runCommand("cat '" + folder + "/run.sh.status'", written) == 0;
    std::string ignored;
    runCommand("rm -rf '" + folder + "'", ignored);
    return ran ? std::atoi(written.c_str()) : serverStatus;
}

Picture readPicture(const std::string& path) {
    Picture picture;
    Image image;
    if (read_png(path.c_str(), image, false) != 0) return picture;
    // Takes ownership of the decoded pixels so every return from here frees them.
    std::unique_ptr<uint8_t[]> owned(image.pixels);
    if (image.channels != 3) return picture;
    picture.width = image.width;
    picture.height = image.height;
    for (int y = 0; y < image.height; ++y) {
        // rowBytes may exceed width * 3, so rows are copied one at a time to drop any padding.
        const uint8_t* row = image.pixels + size_t(y) * image.rowBytes;
        picture.rgb.insert(picture.rgb.end(), row, row + image.width * 3);
    }
    return picture;
}

Picture resampled(const Picture& picture, int width, int height) {
    Picture result;
    result.width = width;
    result.height = height;
    result.rgb.resize(size_t(width) * height * 3);
    Image from, to;
    from.width = picture.width;
    from.height = picture.height;
    from.channels = from.bytesPerPixel = 3;
    from.rowBytes = picture.width * 3;
    from.pixels = const_cast<uint8_t*>(picture.rgb.data());
    // to inherits channels and bytesPerPixel from from, then gets its own size, stride and the
    // result's buffer.
    to = from;
    to.width = width;
    to.height = height;
    to.rowBytes = width * 3;
    to.pixels = result.rgb.data();
    resample_image(from, to);
    return result;
}

double psnr(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return -1;
    double squares = 0;
    for (size_t k = 0; k < a.rgb.size(); ++k) {
        const double d = double(a.rgb[k]) - b.rgb[k];
        squares += d * d;
    }
    const double mse = squares / double(a.rgb.size());
    // Identical pictures have mse 0 and get 99 instead of infinity; mse 1 gives 10 * log10(65025),
    // about 48.13 dB.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}
