// Framebuffer-object render targets. A target's completeness is checked once, when it
// is added to the pool during set-up; drawing never queries the driver.
#include "resources/RenderTargets.h"

#include "core/Fatal.h"
#include "platform/Platform.h"

// Shared depth renderbuffers keyed by texture storage size; attachTexture fills it, and
// releaseDepthBuffers empties it so the next attach makes fresh ones.
std::map<uint32_t, GLuint> depthBuffers;

namespace {

// Turns a glCheckFramebufferStatusEXT result into the text used in fatal messages; values it does
// not list read "unknown status".
const char* framebufferStatusName(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
        return "GL_FRAMEBUFFER_UNSUPPORTED_EXT";
    case 0:
        return "no status (a GL error occurred)";
    default:
        return "unknown status";
    }
}

}  // namespace

// Leaves framebuffer 0 bound whether or not the check passes; on success the returned name owns
// the colour renderbuffer.
GLuint createScreenFramebuffer(int width, int height) {
    // Colour only: what reaches the screen is flat quads over a cleared picture, which
    // the depth test passes with or without a depth buffer, and at 3840 x 2160 one
    // would hold 33 MB.
    GLuint framebuffer = 0;
    GLuint colour = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    glGenRenderbuffersEXT(1, &colour);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                 GL_RENDERBUFFER_EXT, colour);
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    // The binding goes back to 0 before the status is acted on, so a later fatalError does not
    // leave this framebuffer current.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
        fatalError("The %d x %d picture cannot be drawn: %s.", width, height,
                   framebufferStatusName(status));
    return framebuffer;
}

void releaseDepthBuffers() {
    for (const auto& [key, renderbuffer] : depthBuffers) glDeleteRenderbuffersEXT(1, &renderbuffer);
    depthBuffers.clear();
}

// Keeps a copy of the named texture's record, attaches its level 0 to this target's framebuffer at
// `attachment`, and ends with the platform's screen framebuffer bound, not whatever was bound
// before.
void RenderTargetRecord::attachTexture(TextureManager& textures, const std::string& textureName,
                                       GLenum attachment, GLenum textureTarget, bool withDepth) {
    colour = textures.get(textureName);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, textureTarget, colour.glName, 0);
    if (!withDepth) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, platformScreenFramebuffer());
        return;
    }

    // The key packs the storage width into the high 16 bits and the height into the low ones: 1024
    // x 512 gives 67108864 + 512 = 67109376.
    const uint32_t key = (static_cast<uint32_t>(colour.storageWidth) << 16) +
                         static_cast<uint32_t>(colour.storageHeight);
    // Targets of equal storage size reuse one renderbuffer, so a depth buffer is made only for a
    // size not seen yet.
    auto found = depthBuffers.find(key);
    if (found == depthBuffers.end()) {
        GLuint renderbuffer = 0;
        glGenRenderbuffersEXT(1, &renderbuffer);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, colour.storageWidth,
                                 colour.storageHeight);
        found = depthBuffers.emplace(key, renderbuffer).first;
    }
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 found->second);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, platformScreenFramebuffer());
}

// Ends the process when the record has no framebuffer or the driver reports it incomplete; that
// check happens here and nowhere else.
void RenderTargetPool::addTarget(const std::string& name, const RenderTargetRecord& record) {
    if (record.framebuffer == 0xFFFFFFFFu)
        fatalError("Render target '%s' has no framebuffer object.", name.c_str());
    GLint previous = 0;
    // The framebuffer bound before is read and restored, so checking a target during set-up leaves
    // the caller's binding as it found it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, record.framebuffer);
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
        fatalError("Render target '%s' is incomplete: %s.", name.c_str(),
                   framebufferStatusName(status));

    // Storing a target's own record again must not delete the framebuffer it keeps.
    RenderTargetRecord* old = find(name);
    // A different framebuffer under the same name is deleted before the new record replaces it.
    if (old && old->framebuffer != record.framebuffer) {
        glDeleteFramebuffersEXT(1, &old->framebuffer);
        old->framebuffer = 0xFFFFFFFFu;
    }
    entry(name) = record;
}

// Drawing covers the texture's width x height from the lower-left corner, not its storage size.
void RenderTargetPool::onUse(const std::string& name) {
    const RenderTargetRecord& record = get(name);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, record.framebuffer);
    // Saves the caller's viewport; onUnuse's glPopAttrib restores it, so each use must be matched
    // by one unuse.
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, record.colour.width, record.colour.height);
}

// Binds screenFramebuffer when it is non-zero, otherwise the platform's screen framebuffer, then
// pops the viewport pushed in onUse.
void RenderTargetPool::onUnuse() {
    get(current());
    // Back to what stands for the window: a large capture's picture, else the window
    // itself or the canvas that scales it.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT,
                         screenFramebuffer ? screenFramebuffer : platformScreenFramebuffer());
    glPopAttrib();
}
