// The stereo modes: where each puts the eyes in a frame, and the real program's stills
// and movies in every mode against the eyes drawn alone.
#include "TestSupport.h"
#include "effects/Stereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/stereo3d.h>
}

namespace {

// Runs one program to write a single still at `seconds` with the given options into `path`. It
// returns `path` so a call can feed `readPicture` directly. A nonzero exit status is reported
// together with the options and the program's output, but it does not stop the test.
std::string still(const std::string& program, const char* seconds, const std::string& options,
                  const std::string& path) {
    std::string output;
    EXPECT_EQ(runCommand(buildDir() + "/" + program + " --frame " + seconds + " " + options +
                             " --output " + path,
                         output),
              0)
        << options << "\n" << output;
    return path;
}

// The part of `p` at (x, y), top row first.
Picture crop(const Picture& p, int x, int y, int width, int height) {
    Picture part;
    part.width = width;
    part.height = height;
    // Row `row` starts at byte (row * p.width + x) * 3. For example, `crop(sideBySide, 800, 0,
    // 800, 600)` on a 1600-wide picture starts row r at (r * 1600 + 800) * 3. Rows past `p.height`
    // are left out, so `rgb` can hold fewer rows than `height` says.
    for (int row = y; row < y + height && row < p.height; ++row) {
        const auto begin = p.rgb.begin() + (size_t(row) * p.width + x) * 3;
        part.rgb.insert(part.rgb.end(), begin, begin + size_t(width) * 3);
    }
    return part;
}

// Gives the largest difference between any one stored byte of `a` and the same byte of `b`. It
// returns 256 when the sizes differ or `a` is empty. That is one above any real byte difference,
// so every `EXPECT_LE(..., 1)` fails in that case.
int largestDifference(const Picture& a, const Picture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 256;
    int largest = 0;
    for (size_t k = 0; k < a.rgb.size(); ++k)
        largest = std::max(largest, std::abs(a.rgb[k] - b.rgb[k]));
    return largest;
}

// Dubois' matrices applied to the two eyes' stored values, rounded and clamped.
Picture duboisMix(const Picture& left, const Picture& right) {
    // Each row gives one output channel (red, green, blue), and each column is the weight of that
    // input channel. The output is the left eye times `kLeft` plus the right eye times `kRight`.
    static const double kLeft[3][3] = {
        {0.456, 0.500, 0.176}, {-0.040, -0.038, -0.016}, {-0.015, -0.021, -0.005}};
    static const double kRight[3][3] = {
        {-0.043, -0.088, -0.002}, {0.378, 0.734, -0.018}, {-0.072, -0.113, 1.226}};
    // Copying `left` keeps its width and height. The loop below then overwrites every whole pixel.
    Picture mixed = left;
    // `p + 2 < size` stops before a trailing partial pixel, so `p + c` never runs past the buffer.
    for (size_t p = 0; p + 2 < left.rgb.size(); p += 3) {
        for (int row = 0; row < 3; ++row) {
            double value = 0;
            for (int c = 0; c < 3; ++c)
                value += kLeft[row][c] * left.rgb[p + c] + kRight[row][c] * right.rgb[p + c];
            // Values outside a byte are clamped after rounding: -3.2 rounds to -3 and becomes 0,
            // and 300.6 rounds to 301 and becomes 255.
            mixed.rgb[p + row] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return mixed;
}

}  // namespace

TEST(StereoLayout, EachModePlacesItsEyesInTheFrame) {
    // One row per mode and frame size. `left` and `right` are the expected `draws[0]` and
    // `draws[1]`. The picture size and `scale` are per eye, and `place` is where each eye goes in
    // the frame. Take Dubois in 1920 x 1080: the 4:3 picture is 1440 x 1080, centred at x = (1920
    // - 1440) / 2 = 240, and the scale is 1080 / 600 = 1.8. For HalfSideBySide, each 960-wide half
    // centres a 720-wide eye at 120, so the right eye sits at 960 + 120 = 1080.
    const struct {
        StereoMode mode;
        int width, height;
        bool separate, left, right;
        int pictureWidth, pictureHeight;
        float scale;
        LetterboxRect place[2];
    } cases[] = {
        {StereoMode::RedCyan, 800, 600, false, true, true, 800, 600, 1.0f,
         {{0, 0, 800, 600}, {0, 0, 800, 600}}},
        {StereoMode::Dubois, 1920, 1080, true, true, true, 1440, 1080, 1.8f,
         {{240, 0, 1440, 1080}, {240, 0, 1440, 1080}}},
        {StereoMode::SideBySide, 1600, 600, true, true, true, 800, 600, 1.0f,
         {{0, 0, 800, 600}, {800, 0, 800, 600}}},
        {StereoMode::SideBySide, 3840, 1080, true, true, true, 1440, 1080, 1.8f,
         {{240, 0, 1440, 1080}, {2160, 0, 1440, 1080}}},
        {StereoMode::TopBottom, 800, 1200, true, true, true, 800, 600, 1.0f,
         {{0, 600, 800, 600}, {0, 0, 800, 600}}},
        {StereoMode::HalfSideBySide, 1920, 1080, true, true, true, 1440, 1080, 1.8f,
         {{120, 0, 720, 1080}, {1080, 0, 720, 1080}}},
        {StereoMode::HalfTopBottom, 800, 600, true, true, true, 800, 600, 1.0f,
         {{0, 300, 800, 300}, {0, 0, 800, 300}}},
        {StereoMode::Left, 1200, 900, true, true, false, 1200, 900, 1.5f,
         {{0, 0, 1200, 900}, {0, 0, 1200, 900}}},
        {StereoMode::Right, 800, 600, true, false, true, 800, 600, 1.0f,
         {{0, 0, 800, 600}, {0, 0, 800, 600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(stereoModeName(c.mode)) + " in " + std::to_string(c.width) +
                     "x" + std::to_string(c.height));
        const StereoLayout layout = stereoLayout(c.mode, c.width, c.height);
        EXPECT_EQ(layout.separate, c.separate);
        EXPECT_EQ(layout.draws[0], c.left);
        EXPECT_EQ(layout.draws[1], c.right);
        EXPECT_EQ(layout.pictureWidth, c.pictureWidth);
        EXPECT_EQ(layout.pictureHeight, c.pictureHeight);
        EXPECT_FLOAT_EQ(layout.scale, c.scale);
        for (int eye = 0; eye < 2; ++eye) {
            // An eye the mode does not draw has an unspecified rectangle, so only drawn eyes are
            // compared.
            if (!layout.draws[eye]) continue;
            const LetterboxRect& r = layout.place[eye];
            const LetterboxRect& e = c.place[eye];
            EXPECT_EQ(r.x, e.x) << "eye " << eye;
            EXPECT_EQ(r.y, e.y) << "eye " << eye;
            EXPECT_EQ(r.width, e.width) << "eye " << eye;
            EXPECT_EQ(r.height, e.height) << "eye " << eye;
        }
    }
}

TEST(StereoLayout, NamesReadBackAndGiveTheFrameSizes) {
    const struct {
        const char* name;
        int width, height;
    } modes[] = {{"red-cyan", 800, 600},          {"dubois", 800, 600},
                 {"side-by-side", 1600, 600},     {"top-bottom", 800, 1200},
                 {"half-side-by-side", 800, 600}, {"half-top-bottom", 800, 600},
                 {"left", 800, 600},              {"right", 800, 600}};
    for (const auto& m : modes) {
        // The starting value is overwritten by a successful parse.
        StereoMode mode = StereoMode::RedCyan;
        ASSERT_TRUE(parseStereoMode(m.name, mode)) << m.name;
        EXPECT_STREQ(stereoModeName(mode), m.name);
        // `stereoModeNames()` is one string. This only checks that each name appears somewhere in
        // it.
        EXPECT_NE(std::string(stereoModeNames()).find(m.name), std::string::npos) << m.name;
        int width = 0, height = 0;
        // Only the full side-by-side and top-bottom modes double a side of the 800 x 600 frame.
        // The squeezed and single-eye modes keep it.
        stereoFrameSize(mode, width, height);
        EXPECT_EQ(width, m.width) << m.name;
        EXPECT_EQ(height, m.height) << m.name;
    }
    StereoMode mode = StereoMode::Left;
    // The match is exact: an empty name, a different case and a trailing space are all refused.
    for (const char* bad : {"", "anaglyph", "Left", "side-by-side "})
        EXPECT_FALSE(parseStereoMode(bad, mode)) << bad;
    // A refused name must leave `mode` as it was.
    EXPECT_EQ(mode, StereoMode::Left);
}

// Each mode is made of the eyes `left` and `right` draw alone at the same moment: a
// stereo scene, the laser scene (which draws its eyes itself) and the flag's tiles; in
// the desktop program and in the OpenGL ES one.
class StereoStills : public ::testing::TestWithParam<const char*> {};

TEST_P(StereoStills, EveryModeIsMadeOfTheEyesDrawnAlone) {
    const std::string program = GetParam();
    const std::string folder = makeTempDir("stereo-stills");
    for (const char* seconds : {"42.4", "95.6", "67"}) {
        SCOPED_TRACE(std::string("at ") + seconds + " s");
        // The lambda's own `program` parameter lets one shot use another build ("demo-2d"). The
        // static counter runs across every call, time and program in the process, so no still
        // overwrites an earlier one.
        auto shot = [&](const std::string& program, const std::string& options) {
            static int n = 0;
            return readPicture(
                still(program, seconds, options, folder + "/" + std::to_string(n++) + ".png"));
        };
        const Picture plain = shot(program, "");
        // Red-cyan must match the plain picture byte for byte.
        EXPECT_EQ(shot(program, "--stereo red-cyan").rgb, plain.rgb) << "red-cyan";
        const Picture left = shot(program, "--stereo left"), right = shot(program, "--stereo right");
        ASSERT_EQ(left.width, 800);
        ASSERT_EQ(right.width, 800);
        // Below 40 dB: the two eyes must really differ, or the side-by-side checks below would
        // prove nothing.
        EXPECT_LT(psnr(left, right), 40) << "the eyes do not differ by their offset";

        const Picture sideBySide = shot(program, "--stereo side-by-side");
        ASSERT_EQ(sideBySide.width, 1600);
        EXPECT_EQ(crop(sideBySide, 0, 0, 800, 600).rgb, left.rgb) << "side-by-side, left half";
        EXPECT_EQ(crop(sideBySide, 800, 0, 800, 600).rgb, right.rgb) << "side-by-side, right half";
        const Picture topBottom = shot(program, "--stereo top-bottom");
        ASSERT_EQ(topBottom.height, 1200);
        EXPECT_EQ(crop(topBottom, 0, 0, 800, 600).rgb, left.rgb) << "top-bottom, top";
        EXPECT_EQ(crop(topBottom, 0, 600, 800, 600).rgb, right.rgb) << "top-bottom, bottom";
        // Squeezed by two, each pixel the mean of a pair.
        const Picture half = shot(program, "--stereo half-side-by-side");
        // A tolerance of 1 allows for the rounding of each averaged pair.
        EXPECT_LE(largestDifference(crop(half, 0, 0, 400, 600), resampled(left, 400, 600)), 1)
            << "half-side-by-side, left half";
        EXPECT_LE(largestDifference(crop(half, 400, 0, 400, 600), resampled(right, 400, 600)), 1)
            << "half-side-by-side, right half";
        // The Dubois frame is checked against the mix computed here from the two single-eye
        // stills, again within 1 per byte.
        EXPECT_LE(largestDifference(shot(program, "--stereo dubois"), duboisMix(left, right)), 1)
            << "dubois";

        // The second build has no eye offset: its eyes are one picture.
        if (program != "demo") continue;
        // Checked only once per time, and only for the desktop run, since the loop continues for
        // other programs.
        const Picture flat = shot("demo-2d", "--stereo side-by-side");
        EXPECT_EQ(crop(flat, 0, 0, 800, 600).rgb, crop(flat, 800, 0, 800, 600).rgb)
            << "second build";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, StereoStills, ::testing::Values("demo", "demo-gles"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Gives the test names "Desktop" for "demo" and "GLES" for anything
                             // else.
                             return std::string(info.param) == "demo" ? "Desktop" : "GLES";
                         });

// Players split a movie's frame by its stereo tag, whichever container and whether
// the eyes are whole or squeezed; a red/cyan movie has none.
TEST(StereoMovies, EyesApartAreTaggedWithTheirLayout) {
    // Each row says whether the movie should carry a stereo tag and at what frame size. Squeezed
    // modes keep the 800 x 600 frame yet are still tagged with the side-by-side or top-bottom
    // type.
    const struct {
        const char* mode;
        const char* container;
        int type;  // AVStereo3DType; -1: no tag
        int width, height;
    } cases[] = {{"side-by-side", "mkv", AV_STEREO3D_SIDEBYSIDE, 1600, 600},
                 {"top-bottom", "mp4", AV_STEREO3D_TOPBOTTOM, 800, 1200},
                 {"half-side-by-side", "mp4", AV_STEREO3D_SIDEBYSIDE, 800, 600},
                 {"half-top-bottom", "mkv", AV_STEREO3D_TOPBOTTOM, 800, 600},
                 {"red-cyan", "mkv", -1, 800, 600}};
    const std::string folder = makeTempDir("stereo-movies");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "." + c.container);
        const std::string movie = folder + "/" + c.mode + "." + c.container;
        std::string output;
        // 0.2 s at 10 fps keeps each movie to a couple of frames.
        ASSERT_EQ(runCommand(buildDir() + "/demo --render " + movie + " --stereo " + c.mode +
                                 " --fps 10 --from 40 --to 40.2",
                             output),
                  0)
            << output;
        AVFormatContext* format = nullptr;
        ASSERT_EQ(avformat_open_input(&format, movie.c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
        // This returns a negative value when there is no video stream, which is caught by the next
        // assertion.
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(video, 0);
        const AVStream* stream = format->streams[video];
        EXPECT_EQ(stream->codecpar->width, c.width);
        EXPECT_EQ(stream->codecpar->height, c.height);
        const auto* stereo = reinterpret_cast<const AVStereo3D*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, nullptr));
        // The tag must be present exactly when a type is expected, so red-cyan fails if it is
        // tagged.
        EXPECT_EQ(stereo != nullptr, c.type >= 0);
        if (stereo && c.type >= 0) {
            EXPECT_EQ(stereo->type, c.type);
            // The invert flag would tell players the right eye comes first.
            EXPECT_EQ(stereo->flags & AV_STEREO3D_FLAG_INVERT, 0) << "the left eye comes first";
        }
        // This closes the input before the next case reuses `format`, which the call sets back to
        // null.
        avformat_close_input(&format);
    }
}
