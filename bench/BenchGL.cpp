/*
 * Sets up the GL state that the benchmarks share. haveGLContext opens one hidden window and GL
 * context per process and remembers the outcome. resetBenchView puts back a fixed projection and
 * fixed-function state. presentationStand builds, once for each drawable size, an 800 x 600 canvas
 * and a drawable for the scaled presentation, and caches them. The other two functions issue GL
 * calls, so callers check haveGLContext first.
 */
#include "BenchGL.h"

#include "core/GL.h"
#include "platform/Platform.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <malloc.h>
#include <string>

bool haveGLContext() {
    // The lambda runs once, when the static is first initialised, so a failed open is remembered
    // and never retried.
    static const bool ok = [] {
        // The last argument 0 keeps any SDL_VIDEODRIVER already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // As the demo does: llvmpipe's per-flush buffers would otherwise be trimmed
        // from the heap and faulted back in after every glFinish.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        PlatformWindowRequest request;
        request.fullScreen = false;
        request.hidden = true;
        request.vsync = false;
        std::string error;
        // Because of short-circuiting, GL is only initialised when the window opened.
        return platformOpenWindow(request) != PlatformWindowResult::Failed && platformInitGL(error);
    }();
    return ok;
}

void resetBenchView() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90.0, 4.0 / 3.0, 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(3.0f);
}

PresentationStand presentationStand(int width, int height) {
    // Entries are never freed. A new entry is value-initialised with canvas 0, so canvas 0 marks a
    // size not built yet.
    static std::map<std::pair<int, int>, PresentationStand> made;
    PresentationStand& stand = made[{width, height}];
    if (stand.canvas) return stand;
    GLuint textures[2] = {0, 0}, framebuffers[2] = {0, 0};
    glGenTextures(2, textures);
    glGenFramebuffersEXT(2, framebuffers);
    // Index 0 is the fixed 800 x 600 canvas and index 1 is the drawable of the size asked for, for
    // example 1920 x 1080.
    const int sizes[2][2] = {{800, 600}, {width, height}};
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, sizes[i][0], sizes[i][1], 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[i]);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                  textures[i], 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint depth = 0;
    glGenRenderbuffersEXT(1, &depth);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
    // The depth buffer matches the canvas and is attached only to framebuffer 0, so the drawable
    // has no depth.
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, 800, 600);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[0]);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                 GL_RENDERBUFFER_EXT, depth);
    // Some light in the canvas; the first presentation builds its shader, which is
    // set-up and not a frame's cost.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[0]);
    glClearColor(0.3f, 0.1f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // This first presentation is untimed, so building its shader stays out of the benchmark loop.
    platformPresentScaled(textures[0], 800, 600, framebuffers[1], width, height);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glFinish();
    stand.canvas = textures[0];
    stand.canvasFramebuffer = framebuffers[0];
    stand.framebuffer = framebuffers[1];
    return stand;
}
