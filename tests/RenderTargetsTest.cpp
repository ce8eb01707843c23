/*
 * Exercises the engine's pool of framebuffer render targets. makeTarget builds a target the way
 * the effect set-up does: it makes a texture and a record with a new framebuffer name, attaches
 * the texture as colour, and registers the record under the texture's name. When asked, it also
 * attaches a depth buffer shared by targets of one storage size. Tests bind targets with use and
 * unuse, then read GL state back through the helpers below. The pool is global and outlives each
 * test, so tests pick their own names, and every failure path ends the process with exit code 1
 * and a message.
 */
#include "effects/Engine.h"
#include "resources/RenderTargets.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

std::array<GLint, 4> currentViewport() {
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    return viewport;
}

GLint boundFramebuffer() {
    // Starts at -1 so a query that writes nothing can't pass for the default framebuffer 0.
    GLint name = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &name);
    return name;
}

GLint attachedDepthBuffer(GLuint framebuffer) {
    GLint name = -1;
    // The query reads whichever framebuffer is bound; afterwards 0 is bound whatever was bound
    // before, and a result of 0 means no depth attachment.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return name;
}

class RenderTargets : public testing::Test {
protected:
    void SetUp() override {
        // The threadsafe style re-runs the test binary for each death test instead of forking the
        // current process, which holds a live GL context.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        requireGLContext();
    }

    // A texture of that picture size and a target of the same name, as the effect
    // set-up makes them.
    static void makeTarget(const std::string& name, int width, int height, bool depth = true) {
        // No pixel data is given, and storage may exceed the picture: 1000 x 500 gets 1024 x 512
        // storage below.
        engine.textures.createTexture(name, width, height, nullptr, GL_RGBA8, GL_RGBA);
        RenderTargetRecord record;
        glGenFramebuffersEXT(1, &record.framebuffer);
        record.attachTexture(engine.textures, name, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                             depth);
        engine.renderTargets.addTarget(name, record);
    }

    RenderTargetPool& pool = engine.renderTargets;
};

TEST_F(RenderTargets, NewRecordHasNoFramebuffer) {
    RenderTargetRecord record;
    // Set to all ones rather than 0, which names the window's own framebuffer, until a name is
    // generated.
    EXPECT_EQ(record.framebuffer, 0xFFFFFFFFu);
    EXPECT_EQ(record.colour.storageWidth, 1);
    EXPECT_EQ(record.colour.width, 1);
    EXPECT_EQ(record.colour.glName, 0u);
    EXPECT_EQ(pool.kindName(), "FBO");
}

TEST_F(RenderTargets, UseSetsThePictureViewportAndUnuseRestoresIt) {
    makeTarget("vp.glow", 256, 128);
    makeTarget("vp.tall", 1024, 768);
    // A non-zero y offset lets the check after unuse tell an exact restore from a reset to the
    // origin.
    glViewport(0, 75, 800, 450);

    pool.use("vp.glow");
    EXPECT_EQ(pool.current(), "vp.glow");
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(pool.get("vp.glow").framebuffer));
    EXPECT_EQ(currentViewport(), (std::array<GLint, 4>{0, 0, 256, 128}));
    pool.unuse();
    EXPECT_EQ(pool.current(), "");
    EXPECT_EQ(boundFramebuffer(), 0);
    EXPECT_EQ(currentViewport(), (std::array<GLint, 4>{0, 75, 800, 450}));

    // Storage 1024 x 1024, but only the picture is drawn into.
    const RenderTargetRecord& tall = pool.get("vp.tall");
    // Storage rounds up to 1024 rows, but the viewport below keeps the picture's 768.
    EXPECT_EQ(tall.colour.storageHeight, 1024);
    pool.use("vp.tall");
    EXPECT_EQ(currentViewport(), (std::array<GLint, 4>{0, 0, 1024, 768}));
    pool.unuse();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTargets, DrawingLandsInTheTargetsTexture) {
    makeTarget("draw.target", 64, 32);
    glViewport(0, 0, 800, 600);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pool.use("draw.target");
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pool.unuse();
    glClearColor(0, 0, 0, 1);

    EXPECT_EQ(readPixelsRGB(10, 10, 1, 1), (std::vector<uint8_t>{0, 0, 0}));
    glBindTexture(GL_TEXTURE_2D, engine.textures.get("draw.target").glName);
    std::vector<uint8_t> texels(64 * 32 * 3);
    // Alignment 1 packs the rows tightly; GL's default of 4 is restored for later reads.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[1], 255);
    // The last texel's green byte, showing the clear covered the whole texture.
    EXPECT_EQ(texels[texels.size() - 2], 255);
}

TEST_F(RenderTargets, TargetsOfOneStorageSizeShareTheirDepthBuffer) {
    // The global depth buffer map, keyed by (storage width << 16) + storage height, may already
    // hold entries from earlier tests.
    const size_t before = depthBuffers.size();
    makeTarget("depth.a", 1024, 512);
    makeTarget("depth.b", 1000, 500);  // same storage, 1024 x 512
    const size_t afterPair = depthBuffers.size();
    makeTarget("depth.c", 128, 64);
    const GLuint a = pool.get("depth.a").framebuffer;
    const GLuint b = pool.get("depth.b").framebuffer;
    const GLuint c = pool.get("depth.c").framebuffer;
    EXPECT_NE(a, b);
    // The pair adds one entry for 1024 x 512, or none if an earlier test already made it.
    EXPECT_LE(afterPair, before + 1);
    EXPECT_EQ(depthBuffers.size(), afterPair + 1);

    const GLint depthA = attachedDepthBuffer(a);
    EXPECT_NE(depthA, 0);
    EXPECT_EQ(depthA, static_cast<GLint>(depthBuffers.at((1024u << 16) + 512u)));
    EXPECT_EQ(attachedDepthBuffer(b), depthA);
    EXPECT_EQ(attachedDepthBuffer(c), static_cast<GLint>(depthBuffers.at((128u << 16) + 64u)));
    EXPECT_NE(attachedDepthBuffer(c), depthA);

    // A colour-only target of a size of its own makes no depth buffer.
    makeTarget("depth.none", 96, 48, false);
    EXPECT_EQ(attachedDepthBuffer(pool.get("depth.none").framebuffer), 0);
    // The map still holds a single 128 x 64 entry and gained none, so a target built without depth
    // leaves it untouched.
    EXPECT_EQ(depthBuffers.count((128u << 16) + 64u), 1u);
    EXPECT_EQ(depthBuffers.size(), afterPair + 1);
}

TEST_F(RenderTargets, ReplacingATargetDeletesItsOldFramebuffer) {
    makeTarget("again", 64, 64);
    const GLuint first = pool.get("again").framebuffer;
    ASSERT_TRUE(glIsFramebufferEXT(first));
    makeTarget("again", 64, 64);
    const GLuint second = pool.get("again").framebuffer;
    EXPECT_NE(second, first);
    EXPECT_FALSE(glIsFramebufferEXT(first));
    EXPECT_TRUE(glIsFramebufferEXT(second));

    // Storing the target's own record again keeps its framebuffer alive.
    RenderTargetRecord copy = pool.get("again");
    pool.addTarget("again", copy);
    EXPECT_TRUE(glIsFramebufferEXT(second));
    EXPECT_EQ(pool.get("again").framebuffer, second);
}

TEST_F(RenderTargets, ResizedTextureTakesEffectWhenAttachedAgain) {
    makeTarget("resize", 256, 128);
    // The stored record keeps the 256 x 128 it read when attached, and the new texture size isn't
    // seen yet.
    engine.textures.createTexture("resize", 512, 300, nullptr, GL_RGBA8, GL_RGBA);
    pool.use("resize");
    EXPECT_EQ(currentViewport()[2], 256);
    EXPECT_EQ(currentViewport()[3], 128);
    pool.unuse();

    RenderTargetRecord& stored = pool.get("resize");
    // Attaching again reads 512 x 300 with 512 x 512 storage and moves the target to that
    // storage's depth buffer.
    stored.attachTexture(engine.textures, "resize", GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D);
    EXPECT_EQ(stored.colour.storageHeight, 512);
    EXPECT_EQ(attachedDepthBuffer(stored.framebuffer),
              static_cast<GLint>(depthBuffers.at((512u << 16) + 512u)));
    pool.use("resize");
    EXPECT_EQ(currentViewport()[2], 512);
    EXPECT_EQ(currentViewport()[3], 300);
    pool.unuse();
}

TEST_F(RenderTargets, BadTargetsEndTheRunNamingThem) {
    // Each statement runs in a child process, so what it adds never reaches the pool; a
    // framebuffer with no attachments fails the completeness check.
    EXPECT_EXIT(
        {
            RenderTargetRecord bare;
            glGenFramebuffersEXT(1, &bare.framebuffer);
            pool.addTarget("bare", bare);
        },
        testing::ExitedWithCode(1), "Render target 'bare' is incomplete: GL_FRAMEBUFFER_");
    EXPECT_EXIT(pool.addTarget("nothing", RenderTargetRecord()), testing::ExitedWithCode(1),
                "Render target 'nothing' has no framebuffer");
    EXPECT_EXIT(
        {
            RenderTargetRecord record;
            glGenFramebuffersEXT(1, &record.framebuffer);
            record.attachTexture(engine.textures, "no.such.texture", GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D);
        },
        testing::ExitedWithCode(1), "No such texture: 'no.such.texture'\\.");
    EXPECT_EXIT(pool.use("no.such.target"), testing::ExitedWithCode(1),
                "No such FBO: 'no.such.target'\\.");
    EXPECT_EXIT(pool.unuse(), testing::ExitedWithCode(1), "Cannot unuse: No FBO in use\\.");
}

}  // namespace
