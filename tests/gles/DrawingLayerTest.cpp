// The OpenGL ES drawing layer on a real ES context: what it draws for the calls the
// scenes make where ES has nothing of its own (wide lines, points, fog), and the
// materials the data tool writes compiling as GLSL ES.
#include "TestSupport.h"
#include "core/GL.h"
#include "gles/Pipeline.h"
#include "materials/MaterialManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 64, kHeight = 48;

// A black 64 x 48 corner of the window in pixel units, nothing enabled but what a row asks.
class DrawingLayer : public ::testing::Test {
protected:
    void SetUp() override {
        requireGLContext();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kWidth, 0, kHeight, 0, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_FOG);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_TEXTURE_2D);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor3f(1, 1, 1);
    }
    void TearDown() override {
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
        glDisable(GL_FOG);
        glLineWidth(1);
        glPointSize(1);
        pipeline.limitGLLineWidth(1e9f);
    }
    // Red samples of the corner, row by row from the bottom.
    std::vector<int> red() {
        const std::vector<uint8_t> rgb = readPixelsRGB(0, 0, kWidth, kHeight);
        std::vector<int> r(kWidth * kHeight);
        for (size_t i = 0; i < r.size(); ++i) r[i] = rgb[3 * i];
        return r;
    }
};

TEST_F(DrawingLayer, WideLinesCoverTheirWidthAndEnds) {
    // Lines along a row or a column through pixel centres, from 10.5 to 30.5; aliased
    // ones drawn by the GL itself and, as on a GL whose lines are a pixel wide, by the
    // layer's own strips.
    const struct {
        float width;
        bool smooth, vertical, strips;
    } rows[] = {{1, false, false, false}, {3, false, false, false}, {5, false, true, false},
                {3, false, false, true},  {5, false, true, true},   {2, true, false, false},
                {3, true, true, false},   {5, true, false, false}};
    for (const auto& row : rows) {
        SetUp();
        pipeline.limitGLLineWidth(row.strips ? 1.0f : 1e9f);
        if (row.smooth) {
            glEnable(GL_LINE_SMOOTH);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        }
        glLineWidth(row.width);
        glBegin(GL_LINES);
        if (row.vertical) {
            glVertex2f(20.5f, 10.5f);
            glVertex2f(20.5f, 30.5f);
        } else {
            glVertex2f(10.5f, 20.5f);
            glVertex2f(30.5f, 20.5f);
        }
        glEnd();
        const std::vector<int> r = red();
        // Coverage summed across the line at `along`, in pixels.
        auto across = [&](int along) {
            double sum = 0;
            for (int i = 0; i < kWidth && i < kHeight; ++i)
                sum += (row.vertical ? r[along * kWidth + i] : r[i * kWidth + along]) / 255.0;
            return sum;
        };
        SCOPED_TRACE(testing::Message() << "width " << row.width << (row.smooth ? " smooth" : "")
                                        << (row.vertical ? " vertical" : "")
                                        << (row.strips ? " strips" : ""));
        EXPECT_NEAR(across(20), row.width, row.smooth ? 0.1 : 0.01);
        if (row.smooth) {
            // The ends fade: half covered at the end points, nothing a pixel beyond.
            EXPECT_NEAR(across(10), row.width / 2, 0.15);
            EXPECT_NEAR(across(30), row.width / 2, 0.15);
            EXPECT_EQ(across(9), 0);
            EXPECT_EQ(across(31), 0);
        } else {
            // Half-open, as desktop GL draws aliased lines: the first pixel, not the last.
            EXPECT_NEAR(across(10), row.width, 0.01);
            EXPECT_EQ(across(30), 0);
        }
    }
}

// Aliased points as desktop GL draws them: whole pixels wide, the size rounded, centred
// on the pixel the point is in when odd and on the nearest pixel corner when even.
TEST_F(DrawingLayer, PointsAreSquaresOfTheirRoundedSize) {
    const struct {
        float size;
        int side;
    } rows[] = {{1, 1}, {1.7f, 2}, {3, 3}, {4.5f, 4}, {5.4f, 5}, {8.1f, 8}};
    const float px = 20.3f, py = 20.6f;
    for (const auto& row : rows) {
        SetUp();
        glPointSize(row.size);
        glBegin(GL_POINTS);
        glVertex2f(px, py);
        glEnd();
        int lit = 0, minX = kWidth, maxX = -1, minY = kHeight, maxY = -1;
        const std::vector<int> r = red();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (r[y * kWidth + x] != 255) continue;
                ++lit;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        const bool odd = row.side % 2 == 1;
        const int firstX = odd ? static_cast<int>(px) - row.side / 2
                               : static_cast<int>(std::lround(px)) - row.side / 2;
        const int firstY = odd ? static_cast<int>(py) - row.side / 2
                               : static_cast<int>(std::lround(py)) - row.side / 2;
        SCOPED_TRACE(testing::Message() << "size " << row.size);
        EXPECT_EQ(lit, row.side * row.side);
        EXPECT_EQ(minX, firstX);
        EXPECT_EQ(maxX - minX + 1, row.side);
        EXPECT_EQ(minY, firstY);
        EXPECT_EQ(maxY - minY + 1, row.side);
    }
}

TEST_F(DrawingLayer, FogReachesItsColourAtTheRangeEndsAndFollowsItsCurve) {
    // White quads at an eye distance, in black fog: what is left of the white.
    const struct {
        GLenum mode;
        float density, start, end, distance;
        double expected;
    } rows[] = {
        {GL_LINEAR, 0, 10, 50, 10, 1.0},   {GL_LINEAR, 0, 10, 50, 50, 0.0},
        {GL_LINEAR, 0, 10, 50, 30, 0.5},   {GL_LINEAR, 0, 10, 50, 5, 1.0},
        {GL_LINEAR, 0, 10, 50, 70, 0.0},   {GL_EXP, 0.05f, 0, 1, 20, std::exp(-1.0)},
        {GL_EXP, 0.05f, 0, 1, 1, std::exp(-0.05)}, {GL_EXP2, 0.05f, 0, 1, 20, std::exp(-1.0)},
        {GL_EXP2, 0.05f, 0, 1, 40, std::exp(-4.0)},
    };
    const GLfloat black[4] = {0, 0, 0, 1};
    for (const auto& row : rows) {
        SetUp();
        glFogi(GL_FOG_MODE, static_cast<GLint>(row.mode));
        glFogfv(GL_FOG_COLOR, black);
        glFogf(GL_FOG_DENSITY, row.density);
        glFogf(GL_FOG_START, row.start);
        glFogf(GL_FOG_END, row.end);
        glEnable(GL_FOG);
        glBegin(GL_QUADS);
        glVertex3f(0, 0, -row.distance);
        glVertex3f(kWidth, 0, -row.distance);
        glVertex3f(kWidth, kHeight, -row.distance);
        glVertex3f(0, kHeight, -row.distance);
        glEnd();
        EXPECT_NEAR(red()[20 * kWidth + 20], 255 * row.expected, 1.5)
            << "mode " << row.mode << " at " << row.distance;
    }
}

// A draw whose first vertices share one colour and whose later ones do not: each keeps
// its own. A textured row says it with texture coordinates into a white and a green
// texel instead; lines drawn as the layer's strips carry only what the draw needs.
TEST_F(DrawingLayer, EveryVertexKeepsItsColour) {
    const struct {
        GLenum mode;
        float corners[8];  // the white primitive's vertices; the green one is 30 to the right
        int vertices;
        bool strips, textured;
    } rows[] = {{GL_POINTS, {10.5f, 10.5f}, 1, false, false},
                {GL_LINES, {5.5f, 10.5f, 20.5f, 10.5f}, 2, false, false},
                {GL_LINES, {5.5f, 10.5f, 20.5f, 10.5f}, 2, true, false},
                {GL_LINES, {5.5f, 10.5f, 20.5f, 10.5f}, 2, true, true},
                {GL_QUADS, {2, 2, 20, 2, 20, 20, 2, 20}, 4, false, false},
                {GL_QUADS, {2, 2, 20, 2, 20, 20, 2, 20}, 4, false, true}};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texels[6] = {255, 255, 255, 0, 255, 0};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const auto& row : rows) {
        SetUp();
        pipeline.limitGLLineWidth(row.strips ? 1.0f : 1e9f);
        if (row.textured) glEnable(GL_TEXTURE_2D);
        glPointSize(3);
        glLineWidth(3);
        glBegin(row.mode);
        for (int shift = 0; shift <= 30; shift += 30) {
            if (shift && row.textured) glTexCoord2f(0.75f, 0.5f);
            else if (shift) glColor3f(0, 1, 0);
            else glTexCoord2f(0.25f, 0.5f);
            for (int i = 0; i < row.vertices; ++i)
                glVertex2f(row.corners[2 * i] + static_cast<float>(shift), row.corners[2 * i + 1]);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        const std::vector<uint8_t> rgb = readPixelsRGB(0, 0, kWidth, kHeight);
        const uint8_t* white = &rgb[3 * (10 * kWidth + 10)];
        const uint8_t* green = &rgb[3 * (10 * kWidth + 40)];
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << (row.strips ? " strips" : "")
                                        << (row.textured ? " textured" : ""));
        EXPECT_EQ(white[0], 255);
        EXPECT_EQ(white[2], 255);
        EXPECT_EQ(green[0], 0);
        EXPECT_EQ(green[1], 255);
    }
    glDeleteTextures(1, &texture);
}

// A mesh in line mode drawn in one call looks as it does drawn polygon by polygon: every
// edge there, and the one its two triangles share as bright as two lines where blending
// adds them up.
TEST_F(DrawingLayer, MeshOutlinesLookAsDrawnPolygonByPolygon) {
    const GLfloat corners[] = {10.5f, 10.5f, 40.5f, 12.5f, 38.5f, 40.5f, 10.5f, 36.5f};
    const GLushort triangles[] = {0, 1, 2, 0, 2, 3};
    const struct {
        bool smooth;
        GLenum source, destination;  // GL_ZERO: blending off
        float width, grey;
    } rows[] = {{false, GL_ONE, GL_ZERO, 1, 0.25f},   {false, GL_ONE, GL_ONE, 1, 0.25f},
                {true, GL_SRC_ALPHA, GL_ONE, 1.5f, 0.3f}, {true, GL_ONE, GL_ONE, 1.5f, 0.3f},
                {true, GL_SRC_ALPHA, GL_ONE, 3, 1.0f},    {true, GL_ONE, GL_ONE, 3, 0.7f}};
    for (const auto& row : rows) {
        std::vector<int> pictures[2];
        for (int calls = 1; calls <= 2; ++calls) {
            SetUp();
            if (row.smooth) glEnable(GL_LINE_SMOOTH);
            if (row.destination != GL_ZERO) {
                glEnable(GL_BLEND);
                glBlendFunc(row.source, row.destination);
            }
            glLineWidth(row.width);
            glColor3f(row.grey, row.grey, row.grey);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, corners);
            if (calls == 1) {
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, triangles);
            } else {
                glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, triangles);
                glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, triangles + 3);
            }
            glDisableClientState(GL_VERTEX_ARRAY);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            pictures[calls - 1] = red();
        }
        int lit = 0, worst = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i) {
            lit += pictures[1][i] > 0;
            worst = std::max(worst, std::abs(pictures[0][i] - pictures[1][i]));
        }
        SCOPED_TRACE(testing::Message() << "width " << row.width << (row.smooth ? " smooth" : "")
                                        << " blend " << row.source << " " << row.destination);
        EXPECT_GT(lit, 100);
        // One sum added, not two, is rounded once: a step or two of brightness apart.
        EXPECT_LE(worst, 2);
    }
}

TEST_F(DrawingLayer, EveryMaterialOfTheDataFolderCompilesAndLinksAsGlslEs) {
    int programs = 0;
    for (const char* name : {"test", "show_normals", "pp_invert"}) {
        const MaterialSource source =
            readMaterialFile(buildDataDir() + "/materials/" + name + ".mat");
        const GLhandleARB program = glCreateProgramObjectARB();
        for (const auto& [stage, text] : {std::make_pair(GL_VERTEX_SHADER_ARB, source.vertexText),
                                          std::make_pair(GL_FRAGMENT_SHADER_ARB, source.fragmentText)}) {
            const GLhandleARB shader = glCreateShaderObjectARB(stage);
            const GLcharARB* chars = text.c_str();
            glShaderSourceARB(shader, 1, &chars, nullptr);
            glCompileShaderARB(shader);
            GLint ok = 0;
            glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
            char log[1024] = {};
            glGetInfoLogARB(shader, sizeof log, nullptr, log);
            EXPECT_TRUE(ok) << name << ": " << log;
            glAttachObjectARB(program, shader);
        }
        glLinkProgramARB(program);
        GLint linked = 0;
        glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        programs += linked;
        EXPECT_TRUE(linked) << name;
    }
    EXPECT_EQ(programs, 3);
}

// A compile error keeps the source's own line numbers in the driver's log.
TEST_F(DrawingLayer, ShaderErrorsNameTheSourcesLine) {
    const GLhandleARB shader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    const GLcharARB* text = "#version 110\nvoid main()\n{\n    gl_FragColor = nope;\n}\n";
    glShaderSourceARB(shader, 1, &text, nullptr);
    glCompileShaderARB(shader);
    GLint ok = 1;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    char log[1024] = {};
    glGetInfoLogARB(shader, sizeof log, nullptr, log);
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string(log).find("0:4("), std::string::npos) << log;
    glDeleteObjectARB(shader);
}

}  // namespace
