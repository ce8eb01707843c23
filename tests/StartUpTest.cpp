// The frame's edges: window events into the key table and handlers, the resize
// projection, the end-of-frame state reset, the F11 capture files and the choice of
// the live picture's size.
#include "TestSupport.h"
#include "app/App.h"
#include "app/DemoContext.h"
#include "app/Picture.h"
#include "core/GL.h"
#include "effects/Engine.h"
#include "platform/Platform.h"
#include "resources/ImageFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// S_ISREG makes a folder at the path count as missing.
bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Only type, key and repeat are set; other fields keep what PlatformEvent's construction gives
// them.
PlatformEvent keyEvent(PlatformEventType type, int key, bool repeat = false) {
    PlatformEvent event;
    event.type = type;
    event.virtualKey = key;
    event.repeat = repeat;
    return event;
}

// Runs each capture test in a fresh working folder, since the capture path is relative.
class Capture : public ::testing::Test {
protected:
    // screenCapture and the viewport size are globals shared across tests, so they are reset here;
    // getcwd with a null buffer allocates the string freed below.
    void SetUp() override {
        requireGLContext();
        char* cwd = getcwd(nullptr, 0);
        previousFolder = cwd;
        free(cwd);
        ASSERT_EQ(chdir(makeTempDir("capture").c_str()), 0);
        viewportWidth = 800;
        viewportHeight = 600;
        screenCapture.counter = 0;
        screenCapture.requested = false;
    }
    // Restoring the folder keeps later tests out of the temporary one.
    void TearDown() override { ASSERT_EQ(chdir(previousFolder.c_str()), 0); }

    // Red top half, blue bottom half in the window's back buffer.
    static void drawTwoHalves() {
        glViewport(0, 0, 800, 600);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // GL's window origin is bottom-left, so rows 300 to 599 are the top half.
        glScissor(0, 300, 800, 300);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    std::string previousFolder;
};

}  // namespace

TEST_F(Capture, OneRequestWritesOneTopDownFileAndNumbersGrowToFiveDigits) {
    drawTwoHalves();
    captureFrame();
    EXPECT_FALSE(fileExists("w:/shots/shot0000.png")) << "no request, no file";
    EXPECT_EQ(screenCapture.counter, 0);

    screenCapture.requested = true;
    // A request is consumed: the flag clears, and the file takes the counter's value before it
    // goes up by one.
    captureFrame();
    EXPECT_FALSE(screenCapture.requested);
    EXPECT_EQ(screenCapture.counter, 1);
    ASSERT_TRUE(fileExists("w:/shots/shot0000.png"));
    // Kept so the end of the test can check that later captures reuse the same buffer.
    const uint8_t* buffer = screenCapture.image.pixels;

    Image shot;
    ASSERT_EQ(read_png("w:/shots/shot0000.png", shot, false), 0);
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    ASSERT_EQ(shot.channels, 3);
    const uint8_t* top = shot.pixels;
    // Row 0 being red, the top half, shows the file is stored top down even though GL counts rows
    // from the bottom.
    const uint8_t* bottom = shot.pixels + static_cast<size_t>(599) * shot.rowBytes;
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[2], 0);
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[2], 255);
    // read_png allocates the pixels, and the caller frees them with delete[].
    delete[] shot.pixels;

    // Past 9999 the number takes five digits rather than wrapping or truncating.
    screenCapture.counter = 9999;
    screenCapture.requested = true;
    captureFrame();
    screenCapture.requested = true;
    captureFrame();
    EXPECT_TRUE(fileExists("w:/shots/shot9999.png"));
    EXPECT_TRUE(fileExists("w:/shots/shot10000.png"));
    EXPECT_EQ(screenCapture.counter, 10001);
    EXPECT_EQ(screenCapture.image.pixels, buffer) << "the capture image is allocated once";
}

TEST_F(Capture, AnUnwritableFolderIsReportedAndTheNumberStillAdvances) {
    // A plain file named w: stops the shots folder from being made beneath it.
    writeFileBytes("w:", "a file where the capture folder should be");
    drawTwoHalves();
    for (int expected = 1; expected <= 2; ++expected) {
        screenCapture.requested = true;
        ::testing::internal::CaptureStderr();
        captureFrame();
        std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("w:/shots"), std::string::npos) << report;
        // The failed write is reported with the folder's path, yet the request is still consumed
        // and the number still advances, so a failing folder doesn't bring a new attempt each
        // frame.
        EXPECT_EQ(screenCapture.counter, expected);
        EXPECT_FALSE(screenCapture.requested);
    }
    EXPECT_FALSE(fileExists("w:/shots/shot0000.png"));
}

TEST(Events, KeysFillTheStateTableAndReachTheHandler) {
    engine.keys['A'] = 0;
    // KeyDown sets the key's entry to 1, a repeat leaves it at 1, and KeyUp sets it to 0.
    handleEvent(keyEvent(PlatformEventType::KeyDown, 'A'));
    EXPECT_EQ(engine.keys['A'], 1);
    handleEvent(keyEvent(PlatformEventType::KeyDown, 'A', true));
    EXPECT_EQ(engine.keys['A'], 1);
    handleEvent(keyEvent(PlatformEventType::KeyUp, 'A'));
    EXPECT_EQ(engine.keys['A'], 0);

    // Unmapped keys touch nothing.
    unsigned char before[256];
    std::copy(engine.keys, engine.keys + 256, before);
    // Key 0 and key 300, which lies beyond the 256-entry table, leave every entry unchanged.
    handleEvent(keyEvent(PlatformEventType::KeyDown, 0));
    handleEvent(keyEvent(PlatformEventType::KeyDown, 300));
    EXPECT_TRUE(std::equal(before, before + 256, engine.keys));

    // A held F11 renews its request with every repeat, one file per frame at most.
    screenCapture.requested = false;
    // Every KeyDown of key 122, repeat or not, sets the capture request, while KeyUp leaves it
    // false.
    handleEvent(keyEvent(PlatformEventType::KeyDown, 122));
    EXPECT_TRUE(screenCapture.requested);
    screenCapture.requested = false;
    handleEvent(keyEvent(PlatformEventType::KeyDown, 122, true));
    EXPECT_TRUE(screenCapture.requested);
    screenCapture.requested = false;
    handleEvent(keyEvent(PlatformEventType::KeyUp, 122));
    EXPECT_FALSE(screenCapture.requested);
    EXPECT_EQ(engine.keys[122], 0);
}

TEST(Events, CloseAndEscapeEndTheRunWithSuccess) {
    PlatformEvent close;
    close.type = PlatformEventType::Close;
    // The empty pattern matches any output, so only the exit code 0 matters.
    EXPECT_EXIT(handleEvent(close), ::testing::ExitedWithCode(0), "");
    // Key 27 down exits with 0, like Close.
    EXPECT_EXIT(handleEvent(keyEvent(PlatformEventType::KeyDown, 27)),
                ::testing::ExitedWithCode(0), "");
}

TEST(Events, RestoreResetsViewportAndProjectionMinimiseDoesNot) {
    requireGLContext();
    PlatformEvent event;
    event.type = PlatformEventType::Resized;
    event.width = 640;
    event.height = 480;
    handleEvent(event);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    GLfloat projection[16];
    // In a perspective matrix, element 0 is cot(fovy / 2) / aspect and element 14 is 2 far near /
    // (near - far), which gives the values checked below.
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_NEAR(projection[0], 0.75f, 1e-5f);               // 90 degrees at 4:3
    EXPECT_NEAR(projection[14], -2000.0f / 999.0f, 1e-4f);  // near plane 1, far 1000
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // The handler leaves the modelview matrix current for drawing.
    EXPECT_EQ(mode, GL_MODELVIEW);

    event.type = PlatformEventType::Minimized;
    event.width = 0;
    event.height = 0;
    // A minimise reports a 0 x 0 size, which doesn't reach the viewport.
    handleEvent(event);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
}

// auto keeps the scaled picture where the processor draws: Mesa's two software
// rasterisers and Google's, by the renderer strings they give.
TEST(Picture, SoftwareRenderersAreKnownByTheirNames) {
    const struct {
        const char* renderer;
        bool software;
    } renderers[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                     {"softpipe", true},
                     {"Google SwiftShader", true},
                     {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
                     {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                     {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
                     {nullptr, false}};
    // A null renderer string counts as not software.
    for (const auto& r : renderers)
        EXPECT_EQ(isSoftwareRenderer(r.renderer), r.software)
            << (r.renderer ? r.renderer : "none");
    PictureChoice choice = PictureChoice::Auto;
    const std::pair<const char*, PictureChoice> choices[] = {
        {"native", PictureChoice::Native}, {"800x600", PictureChoice::Canvas},
        {"auto", PictureChoice::Auto}};
    for (const auto& [text, expected] : choices) {
        ASSERT_TRUE(parsePictureChoice(text, choice)) << text;
        EXPECT_EQ(choice, expected) << text;
    }
    // Only the three exact spellings above parse; capitals, other sizes and trailing spaces are
    // rejected.
    for (const char* bad : {"", "Native", "1024x768", "800x600 "})
        EXPECT_FALSE(parsePictureChoice(bad, choice)) << bad;
}
