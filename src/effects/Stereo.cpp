// The eyes of a frame: one picture as the scenes draw it, or each eye drawn by itself
// into a target of its own and then mixed or placed on the screen.
#include "effects/Stereo.h"

#include "core/GL.h"
#include "core/TexturedQuad.h"
#include "effects/Camera.h"
#include "effects/Engine.h"
#include "effects/SceneData.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>
#include <string>

StereoMode stereoMode = StereoMode::RedCyan;
StereoOutput stereoOutput;

namespace {

struct ModeName {
    StereoMode mode;
    const char* name;
};
const ModeName kModes[] = {
    {StereoMode::RedCyan, "red-cyan"},
    {StereoMode::Dubois, "dubois"},
    {StereoMode::SideBySide, "side-by-side"},
    {StereoMode::TopBottom, "top-bottom"},
    {StereoMode::HalfSideBySide, "half-side-by-side"},
    {StereoMode::HalfTopBottom, "half-top-bottom"},
    {StereoMode::Left, "left"},
    {StereoMode::Right, "right"},
};

const std::string kEyeTargets[2] = {"eye.left", "eye.right"};
const std::string kMixProgram = "stereo.dubois";

// Dubois' least-squares red/cyan matrices, as FFmpeg's stereo3d filter has them (its
// "arcd"): rows are the output's red, green and blue, applied to the stored values.
const char* const kMixVertex =
    "varying vec4 place;\n"
    "void main() { gl_Position = ftransform(); place = gl_MultiTexCoord0; }\n";
const char* const kMixFragment =
    "uniform sampler2D left;\n"
    "uniform sampler2D right;\n"
    "varying vec4 place;\n"
    "void main() {\n"
    "    vec3 l = texture2D(left, place.xy).rgb;\n"
    "    vec3 r = texture2D(right, place.xy).rgb;\n"
    "    vec3 c = vec3(\n"
    "        dot(l, vec3(0.456, 0.500, 0.176)) + dot(r, vec3(-0.043, -0.088, -0.002)),\n"
    "        dot(l, vec3(-0.040, -0.038, -0.016)) + dot(r, vec3(0.378, 0.734, -0.018)),\n"
    "        dot(l, vec3(-0.015, -0.021, -0.005)) + dot(r, vec3(-0.072, -0.113, 1.226)));\n"
    "    gl_FragColor = vec4(clamp(c, 0.0, 1.0), 1.0);\n"
    "}\n";

LetterboxRect moved(LetterboxRect rect, int dx, int dy) {
    rect.x += dx;
    rect.y += dy;
    return rect;
}

}  // namespace

bool parseStereoMode(const char* name, StereoMode& mode) {
    for (const ModeName& entry : kModes) {
        if (std::strcmp(name, entry.name) == 0) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}

const char* stereoModeName(StereoMode mode) {
    for (const ModeName& entry : kModes) {
        if (entry.mode == mode) return entry.name;
    }
    return "?";
}

const char* stereoModeNames() {
    return "red-cyan|dubois|side-by-side|top-bottom|half-side-by-side|half-top-bottom|left|right";
}

void stereoFrameSize(StereoMode mode, int& width, int& height) {
    width = mode == StereoMode::SideBySide ? 1600 : 800;
    height = mode == StereoMode::TopBottom ? 1200 : 600;
}

StereoLayout stereoLayout(StereoMode mode, int frameWidth, int frameHeight) {
    StereoLayout layout;
    // The area each eye's picture is fitted into, as a still of that size fits it.
    int areaWidth = frameWidth, areaHeight = frameHeight;
    if (mode == StereoMode::SideBySide) areaWidth = frameWidth / 2;
    if (mode == StereoMode::TopBottom) areaHeight = frameHeight / 2;
    const LetterboxRect picture = letterbox(800, 600, areaWidth, areaHeight);
    layout.pictureWidth = picture.width;
    layout.pictureHeight = picture.height;
    layout.scale = static_cast<float>(std::min(areaWidth / 800.0, areaHeight / 600.0));
    // One eye alone is drawn as either eye of a pair is, so it is that eye exactly.
    layout.separate = mode != StereoMode::RedCyan;
    layout.draws[0] = mode != StereoMode::Right;
    layout.draws[1] = mode != StereoMode::Left;
    layout.mixed = mode == StereoMode::Dubois;
    layout.apart = layout.separate && layout.draws[0] && layout.draws[1] && !layout.mixed;
    layout.place[0] = layout.place[1] = picture;
    // The left eye comes first: at the left, and at the top (GL counts rows bottom-up).
    LetterboxRect half = picture;
    switch (mode) {
    case StereoMode::SideBySide:
        layout.place[1] = moved(picture, frameWidth / 2, 0);
        break;
    case StereoMode::TopBottom:
        layout.place[0] = moved(picture, 0, frameHeight - frameHeight / 2);
        break;
    case StereoMode::HalfSideBySide:
        half.x = picture.x / 2;
        half.width = picture.width / 2;
        layout.place[0] = half;
        layout.place[1] = moved(half, frameWidth / 2, 0);
        break;
    case StereoMode::HalfTopBottom:
        half.y = picture.y / 2;
        half.height = picture.height / 2;
        layout.place[0] = moved(half, 0, frameHeight / 2);
        layout.place[1] = half;
        break;
    default:
        break;
    }
    return layout;
}

void StereoOutput::setUp(StereoMode mode, int frameWidth, int frameHeight) {
    layout_ = stereoLayout(mode, frameWidth, frameHeight);
    if (!layout_.separate) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Whatever the textures loaded before: a squeeze by two reads each pair of pixels
    // halfway between them, which linear filtering averages; pictures shown at their
    // size read each pixel by itself, as the rasteriser's coordinates are never exactly
    // on the pixels' centres.
    const bool squeezed =
        mode == StereoMode::HalfSideBySide || mode == StereoMode::HalfTopBottom;
    const GLenum filter = squeezed ? GL_LINEAR : GL_NEAREST;
    TextureManager& textures = engine.textures;
    const GLenum minFilter = textures.minFilter, magFilter = textures.magFilter;
    const float anisotropy = textures.maxAnisotropy;
    textures.setFilter(filter, filter);
    textures.setAnisotropy(0.0f);
    for (int eye = 0; eye < 2; ++eye) {
        if (!layout_.draws[eye]) continue;
        textures.createTexture(kEyeTargets[eye], layout_.pictureWidth, layout_.pictureHeight,
                               nullptr, GL_RGBA8, GL_RGBA, true);
        // The frame's screen has no depth buffer either: it only ever gets flat quads.
        RenderTargetRecord record;
        glGenFramebuffersEXT(1, &record.framebuffer);
        record.attachTexture(textures, kEyeTargets[eye], GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                             false);
        engine.renderTargets.addTarget(kEyeTargets[eye], record);
        framebuffer_[eye] = record.framebuffer;
        texture_[eye] = record.colour.glName;
    }
    textures.setFilter(minFilter, magFilter);
    textures.setAnisotropy(anisotropy);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (layout_.mixed && !engine.shaders.find(kMixProgram)) {
        engine.shaders.createProgram(kMixProgram, kMixVertex, kMixFragment);
        engine.shaders.use(kMixProgram);
        engine.shaders.setUniformInt("left", 0);
        engine.shaders.setUniformInt("right", 1);
        engine.shaders.unuse();
    }
}

void StereoOutput::draw(void (*drawEye)(float time), void (*startEye)(), float time) {
    StereoCamera& camera = *sharedCamera;
    if (!layout_.separate) {
        camera.shown = EyeSelection::Both;
        drawEye(time);
        return;
    }
    // Each eye's frame draws into its target as into the screen.
    RenderTargetPool& targets = engine.renderTargets;
    const GLuint screen = targets.screenFramebuffer;
    for (int eye = 0; eye < 2; ++eye) {
        if (!layout_.draws[eye]) continue;
        camera.shown = eye == 0 ? EyeSelection::Left : EyeSelection::Right;
        targets.screenFramebuffer = framebuffer_[eye];
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_[eye]);
        glPushAttrib(GL_VIEWPORT_BIT);
        glViewport(0, 0, layout_.pictureWidth, layout_.pictureHeight);
        startEye();
        drawEye(time);
        glPopAttrib();
    }
    targets.screenFramebuffer = screen;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, screen ? screen : platformScreenFramebuffer());
    combine();
}

void StereoOutput::combine() const {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(mode);
        glPushMatrix();
        glLoadIdentity();
    }
    for (GLenum capability : {GL_DEPTH_TEST, GL_BLEND, GL_LIGHTING, GL_FOG}) glDisable(capability);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The frame around the eyes stays black.
    glClear(GL_COLOR_BUFFER_BIT);
    if (layout_.mixed) {
        const LetterboxRect& r = layout_.place[0];
        glViewport(r.x, r.y, r.width, r.height);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, texture_[1]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_[0]);
        engine.shaders.use(kMixProgram);
        drawTexturedQuad();
        engine.shaders.unuse();
    } else {
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        for (int eye = 0; eye < 2; ++eye) {
            if (!layout_.draws[eye]) continue;
            const LetterboxRect& r = layout_.place[eye];
            glViewport(r.x, r.y, r.width, r.height);
            glBindTexture(GL_TEXTURE_2D, texture_[eye]);
            drawTexturedQuad();
        }
    }
    for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION}) {
        glMatrixMode(mode);
        glPopMatrix();
    }
    glPopAttrib();
}
