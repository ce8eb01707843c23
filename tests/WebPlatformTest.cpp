// The browser build's platform parts that are plain C++, run natively: the keys in the
// virtual-key numbering, and the Motion-JPEG clip reader against the desktop's decoder
// (the same frames at every index, the same counts and timing, the same failures).
#include "TestSupport.h"
#include "platform/Platform.h"
#include "platform/web/DomKeys.h"
#include "platform/web/MjpegClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(WebKeys, BrowserKeysGetTheVirtualKeyCodesTheHandlersUse) {
    struct Case {
        const char* key;
        const char* code;
        int keyCode;
        int expected;
    };
    // Named keys (arrows, paging, Escape, F11, Space, keypad keys) give their `keyCode`. A Latin
    // letter is taken from `key` and upper-cased. Digits, non-Latin letters and punctuation are
    // taken from `code`, the key's position. The rows with "ö", "Unidentified" and keyCode 300
    // show that `keyCode` alone neither overrides a known `code` nor yields a key with empty
    // names.
    const Case cases[] = {
        {"Escape", "Escape", 27, 27},
        {"PageUp", "PageUp", 33, 33},
        {"PageDown", "PageDown", 34, 34},
        {"ArrowLeft", "ArrowLeft", 37, 37},
        {"ArrowUp", "ArrowUp", 38, 38},
        {"ArrowRight", "ArrowRight", 39, 39},
        {"ArrowDown", "ArrowDown", 40, 40},
        {"F11", "F11", 122, 122},
        {" ", "Space", 32, 32},
        {"l", "KeyL", 76, 'L'},
        {"P", "KeyP", 80, 'P'},               // Shift does not change the code
        {"a", "KeyQ", 65, 'A'},               // AZERTY: the symbol decides
        {"&", "Digit1", 49, '1'},             // French digit row: the position
        {"!", "Digit1", 49, '1'},
        {"д", "KeyL", 0, 'L'},                // Cyrillic: the position
        {"ArrowLeft", "Numpad4", 37, 37},     // keypad, Num Lock off
        {"4", "Numpad4", 100, 100},           // keypad, Num Lock on
        {"PageUp", "Numpad9", 33, 33},
        {"+", "NumpadAdd", 107, 107},
        {"Enter", "NumpadEnter", 13, 13},
        {";", "Semicolon", 186, 186},
        {"ö", "Semicolon", 192, 186},         // the key, not the layout's symbol
        {"Unidentified", "", 0, 0},
        {"AudioVolumeUp", "AudioVolumeUp", 175, 175},
        {"", "", 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.code);
        EXPECT_EQ(virtualKeyFromDom(c.key, c.code, c.keyCode), c.expected);
    }
    // Null names give 0 rather than being read.
    EXPECT_EQ(virtualKeyFromDom(nullptr, nullptr, 0), 0);
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    const std::string text = readFileBytes(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Peak signal-to-noise over bytes, assuming both vectors are the same size. Identical vectors
// return 99 instead of dividing by zero. A mean squared error of 1 gives 10 * log10(65025), about
// 48.1 dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

// Each row is padded up to a multiple of 4 bytes. Width 1 needs 3 bytes, padded to 4. Width 256
// needs 768 bytes, already a multiple of 4.
int paddedBytes(int width, int height) { return ((width * 3 + 3) & ~3) * height; }

// Both readers on one data-folder clip.
struct ClipPair {
    VideoDecoder desktop;
    MjpegClip web;

    // Both opens use `EXPECT`, so a failure is reported and the test carries on with that reader.
    explicit ClipPair(const std::string& name) {
        const std::string path = buildDataDir() + "/" + name;
        std::string error;
        EXPECT_TRUE(desktop.open(path.c_str(), error)) << error;
        EXPECT_TRUE(web.open(fileBytes(path), error)) << error;
    }
    std::vector<uint8_t> desktopFrame(int index, int width, int height) {
        // Both buffers start filled with 7, so bytes that neither decoder writes compare equal.
        std::vector<uint8_t> bgr(size_t(paddedBytes(width, height)), 7);
        EXPECT_TRUE(desktop.decodeFrame(index, bgr.data(), width, height)) << index;
        return bgr;
    }
    std::vector<uint8_t> webFrame(int index, int width, int height) {
        std::vector<uint8_t> bgr(size_t(paddedBytes(width, height)), 7);
        EXPECT_TRUE(web.decodeFrame(index, bgr.data(), width, height)) << index;
        return bgr;
    }
};

class WebClip : public testing::TestWithParam<const char*> {};

TEST_P(WebClip, CountsAndTimingAreTheDesktopDecodersOwn) {
    ClipPair clip(GetParam());
    EXPECT_EQ(clip.web.frameCount(), clip.desktop.frameCount());
    EXPECT_EQ(clip.web.frameDurationMs(), clip.desktop.frameDurationMs());
    EXPECT_EQ(clip.web.width(), clip.desktop.width());
    EXPECT_EQ(clip.web.height(), clip.desktop.height());
}

// Each index gives the desktop's frame of that index: far closer to it than to its
// neighbours, in any order of access, at the texture's size and at the clip's own.
TEST_P(WebClip, EveryIndexGivesTheDesktopsFrameOfThatIndex) {
    ClipPair clip(GetParam());
    const int last = clip.desktop.frameCount() - 1;
    // More than five frames keeps indices 0, 1, 2, 3, the middle one and the last apart.
    ASSERT_GT(last, 4);
    const struct {
        int width, height;
    } sizes[] = {{256, 128}, {320, 240}, {64, 64}};
    for (const auto& size : sizes) {
        // The order jumps to the end and then back to 3 and 2, so each frame must not depend on
        // the one read before it.
        for (int index : {0, 1, last / 2, last, 3, 2}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         " frame " + std::to_string(index));
            const std::vector<uint8_t> web = clip.webFrame(index, size.width, size.height);
            const double same = psnr(web, clip.desktopFrame(index, size.width, size.height));
            // 38 dB is the closeness required between the two decoders on the same frame.
            EXPECT_GE(same, 38.0);
            for (int other : {index - 1, index + 1}) {
                // The first and last frames have only one neighbour. Indices outside the clip are
                // skipped.
                if (other < 0 || other > last) continue;
                // Against a neighbour, the web frame must be at least 3 dB closer to its own
                // index.
                EXPECT_GT(same, psnr(web, clip.desktopFrame(other, size.width, size.height)) + 3)
                    << "frame " << other << " looks as much like it";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DataFolder, WebClip, testing::Values("dance.avi", "heilu.avi", "vispi.avi"));

TEST(WebClipFailures, FilesThatAreNoMotionJpegClipAreRefusedWithTheReason) {
    const std::vector<uint8_t> good = fileBytes(buildDataDir() + "/dance.avi");
    // Every `from` in the header (the frames start at 5640) becomes `to`.
    auto patched = [&](const char* from, const char* to) {
        std::vector<uint8_t> bytes = good;
        const auto end = bytes.begin() + 5640;
        int count = 0;
        for (auto at = std::search(bytes.begin(), end, from, from + 4); at != end;
             at = std::search(at + 4, end, from, from + 4), ++count)
            std::memcpy(&*at, to, 4);
        // A count of zero would mean the header never held `from`, and the case would test
        // nothing.
        EXPECT_GT(count, 0) << from;
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"empty", {}, "not an AVI file"},
        {"a PNG", fileBytes(buildDataDir() + "/risti.png"), "not an AVI file"},
        {"only the RIFF header", std::vector<uint8_t>(good.begin(), good.begin() + 12),
         "no video stream"},
        {"an audio stream only", patched("vids", "auds"), "no video stream"},
        {"another codec", patched("MJPG", "XVID"), "its video is XVID, not Motion-JPEG"},
        {"no frames", std::vector<uint8_t>(good.begin(), good.begin() + 5700),
         "the video has no frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MjpegClip clip;
        std::string error;
        EXPECT_FALSE(clip.open(c.bytes, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(WebClipFailures, ACutFileKeepsItsWholeFramesAndABrokenFrameFailsAlone) {
    std::vector<uint8_t> bytes = fileBytes(buildDataDir() + "/dance.avi");
    MjpegClip whole;
    std::string error;
    ASSERT_TRUE(whole.open(bytes, error)) << error;
    std::vector<uint8_t> bgr(size_t(paddedBytes(256, 128)));

    MjpegClip cut;
    // Half the file ends inside the frame data. `open` must still succeed, with a smaller frame
    // count.
    ASSERT_TRUE(cut.open(std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2),
                         error)) << error;
    EXPECT_GT(cut.frameCount(), 10);
    EXPECT_LT(cut.frameCount(), whole.frameCount());
    // The second-to-last whole frame kept by the cut file must still decode.
    EXPECT_TRUE(cut.decodeFrame(cut.frameCount() - 2, bgr.data(), 256, 128));

    // Frame 1's JPEG start marker destroyed: it fails, its neighbours decode.
    const uint8_t soi[] = {0xFF, 0xD8, 0xFF};
    auto at = std::search(bytes.begin(), bytes.end(), soi, soi + 3);
    // The second start marker in the file is taken as frame 1's. The first marker belongs to frame
    // 0.
    at = std::search(at + 3, bytes.end(), soi, soi + 3);
    ASSERT_NE(at, bytes.end());
    // Zeroing the first two bytes removes the marker while keeping the file's length and layout.
    at[0] = at[1] = 0;
    MjpegClip broken;
    ASSERT_TRUE(broken.open(bytes, error)) << error;
    EXPECT_TRUE(broken.decodeFrame(0, bgr.data(), 256, 128));
    EXPECT_FALSE(broken.decodeFrame(1, bgr.data(), 256, 128));
    EXPECT_TRUE(broken.decodeFrame(2, bgr.data(), 256, 128));
    // An index equal to the frame count is one past the end and must fail.
    EXPECT_FALSE(broken.decodeFrame(broken.frameCount(), bgr.data(), 256, 128));
    // A null output buffer must fail rather than be written.
    EXPECT_FALSE(broken.decodeFrame(0, nullptr, 256, 128));
}

}  // namespace
