// Textures, pixels, framebuffers and shader objects: the desktop's formats and names
// turned into what ES 3.0 accepts. Conversions happen where the data crosses, into
// scratch memory the pipeline keeps, so a clip's frame upload allocates nothing.
#include "gles/Api.h"

#include "gles/Pipeline.h"
#include "gles/ShaderDialect.h"

#include <cstring>
#include <string>

namespace {

// Bytes per pixel in client memory for a format read back as unsigned bytes. RGBA, BGRA and any
// format not listed count as four.
int channelsOf(GLenum format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
    case GL_BGR:
        return 3;
    default:
        return 4;
    }
}

// The ES pair (internal format, format) for a desktop upload in `format`. ES takes
// the internal format from the data's own layout; BGR data is swapped to RGB first.
void esFormats(GLenum format, GLint& internalFormat, GLenum& esFormat) {
    // Luminance and alpha formats stay unsized, as ES 3.0 still takes them. Red, RGB and RGBA get
    // sized formats. BGR maps to RGB and BGRA falls to the RGBA default, because swappedUpload has
    // already reordered their bytes.
    switch (format) {
    case GL_ALPHA: internalFormat = GL_ALPHA; esFormat = GL_ALPHA; return;
    case GL_LUMINANCE: internalFormat = GL_LUMINANCE; esFormat = GL_LUMINANCE; return;
    case GL_LUMINANCE_ALPHA:
        internalFormat = GL_LUMINANCE_ALPHA;
        esFormat = GL_LUMINANCE_ALPHA;
        return;
    case GL_RED: internalFormat = GL_R8; esFormat = GL_RED; return;
    case GL_RGB:
    case GL_BGR: internalFormat = GL_RGB8; esFormat = GL_RGB; return;
    default: internalFormat = GL_RGBA8; esFormat = GL_RGBA; return;
    }
}

// A row's length in bytes, padded up to the alignment. Example: width 3 with three channels and
// alignment 4 gives 9 bytes, rounded up to 12. A positive row length replaces the width, and an
// alignment of zero or less counts as 1.
size_t rowBytes(int width, int channels, GLint alignment, GLint rowLength) {
    const size_t bytes = static_cast<size_t>(rowLength > 0 ? rowLength : width) * channels;
    const size_t a = alignment > 0 ? static_cast<size_t>(alignment) : 1;
    return (bytes + a - 1) / a * a;
}

// BGR(A) rows as the client laid them out, swapped into packed RGB(A) rows; null when
// the data can go to the GL as it is.
const void* swappedUpload(GLenum format, int width, int height, const void* pixels) {
    // A null pointer, meaning storage with no data, and pixels already in RGB order are both
    // passed through unchanged.
    if (!pixels || (format != GL_BGR && format != GL_BGRA)) return nullptr;
    const ClientState& c = pipeline.client;
    const int channels = format == GL_BGR ? 3 : 4;
    const size_t inRow = rowBytes(width, channels, c.unpackAlignment, c.unpackRowLength);
    const size_t outRow = static_cast<size_t>(width) * channels;
    // The pipeline's shared scratch memory only grows, so repeated uploads of one size allocate
    // once. The returned pointer holds until the next user of scratch() writes to it.
    std::vector<uint8_t>& out = pipeline.scratch();
    if (out.size() < outRow * height) out.resize(outRow * height);
    const uint8_t* in = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < height; ++y) {
        // Input rows step at the client's padded stride; output rows are packed at width times
        // channels.
        const uint8_t* src = in + inRow * y;
        uint8_t* dst = out.data() + outRow * y;
        for (int x = 0; x < width; ++x, src += channels, dst += channels) {
            // Bytes 0 and 2 trade places, while green and alpha keep theirs.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            if (channels == 4) dst[3] = src[3];
        }
    }
    return out.data();
}

void setUnpack(GLint alignment, GLint rowLength) {
    // Sets the GL's unpack state just before each upload, because vglPixelStorei only records it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
}

bool isCubeFace(GLenum target) {
    // Relies on the six face targets being consecutive enum values, from positive X to negative Z.
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

}  // namespace

// ---- Textures ----------------------------------------------------------------------------

void vglBindTexture(GLenum target, GLuint texture) {
    // Batched vertices were built under the old binding, so they are drawn before it changes. The
    // pipeline also records the name for its anisotropy lookup.
    pipeline.flush();
    pipeline.bindTexture(target, texture);
    glBindTexture(target, texture);
}
void vglActiveTexture(GLenum unit) {
    pipeline.flush();
    // Stored as a unit index, so GL_TEXTURE0 becomes 0 and GL_TEXTURE1 becomes 1.
    pipeline.setActiveUnit(static_cast<int>(unit - GL_TEXTURE0));
    glActiveTexture(unit);
}
void vglDeleteTextures(GLsizei count, const GLuint* textures) {
    pipeline.flush();
    // Pending batches are drawn first, as they may still sample one of these textures.
    glDeleteTextures(count, textures);
}

namespace {

// What an upload hands ES: its formats, and the pixels laid out as the unpack state
// now set says (BGR swapped into packed scratch rows, anything else as the client gave).
struct Upload {
    // The defaults describe an RGBA upload; prepareUpload overwrites all three fields.
    GLint internalFormat = GL_RGBA8;
    GLenum format = GL_RGBA;
    const void* pixels = nullptr;
};

Upload prepareUpload(GLenum format, int width, int height, const void* pixels) {
    // Flushes before any texture or unpack state changes, so earlier batched draws still see the
    // old image.
    pipeline.flush();
    Upload upload;
    esFormats(format, upload.internalFormat, upload.format);
    const void* swapped = swappedUpload(format, width, height, pixels);
    if (swapped) {
        // Swapped rows are packed tight, so alignment 1 and no row length describe them, whatever
        // the client set.
        setUnpack(1, 0);
    } else {
        // Unswapped data goes as the client laid it out, so the client's recorded padding and row
        // length are passed on.
        setUnpack(pipeline.client.unpackAlignment, pipeline.client.unpackRowLength);
    }
    upload.pixels = swapped ? swapped : pixels;
    return upload;
}

}  // namespace

void vglTexImage2D(GLenum target, GLint level, GLint, GLsizei width, GLsizei height, GLint,
                   GLenum format, GLenum, const void* pixels) {
    // The internal format and type arguments are not read. The incoming format decides the ES
    // internal format, and the data is always sent as unsigned bytes with border 0.
    const Upload u = prepareUpload(format, width, height, pixels);
    glTexImage2D(target, level, u.internalFormat, width, height, 0, u.format, GL_UNSIGNED_BYTE,
                 u.pixels);
}

void vglTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                      GLsizei height, GLenum format, GLenum, const void* pixels) {
    // Converted the same way as a full upload. Only the ES format is passed, because a sub-image
    // keeps the level's existing internal format.
    const Upload u = prepareUpload(format, width, height, pixels);
    glTexSubImage2D(target, level, x, y, width, height, u.format, GL_UNSIGNED_BYTE, u.pixels);
}

GLint vgluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const void* pixels) {
    // Level 0 goes through the usual conversion, then the GL builds the smaller levels. The
    // function always reports 0.
    vglTexImage2D(target, 0, internalFormat, width, height, 0, format, type, pixels);
    // A cube map's chain can be made once its last face is there.
    if (isCubeFace(target)) {
        if (target == GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    } else {
        glGenerateMipmap(target);
    }
    return 0;
}

void vglTexParameteri(GLenum target, GLenum name, GLint value) {
    pipeline.flush();
    // Only the value is compared, so the desktop clamp mode becomes edge clamping whichever
    // parameter it is set on.
    if (value == GL_CLAMP) value = GL_CLAMP_TO_EDGE;
    glTexParameteri(target, name, value);
}

void vglTexParameterf(GLenum target, GLenum name, GLfloat value) {
    pipeline.flush();
    // Anisotropy never reaches ES. For 2D textures the pipeline records it against the bound
    // texture and filters in its own shader; for other targets it is dropped.
    if (name == GL_TEXTURE_MAX_ANISOTROPY_EXT) {
        if (target == GL_TEXTURE_2D) pipeline.setAnisotropy(value);
        return;
    }
    glTexParameterf(target, name, value);
}

void vglPixelStorei(GLenum name, GLint value) {
    ClientState& c = pipeline.client;
    // Pack and unpack layouts stay on the client side and are applied at upload or readback, where
    // the layer rewrites rows. Any other name reaches the GL at once.
    switch (name) {
    case GL_UNPACK_ALIGNMENT: c.unpackAlignment = value; return;
    case GL_UNPACK_ROW_LENGTH: c.unpackRowLength = value; return;
    case GL_PACK_ALIGNMENT: c.packAlignment = value; return;
    case GL_PACK_ROW_LENGTH: c.packRowLength = value; return;
    default: glPixelStorei(name, value); return;
    }
}

// ES reads RGBA bytes; the rows are then laid out as the desktop call asked, into the
// client's memory or into a pack buffer's copy.
void vglReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum,
                   void* pixels) {
    pipeline.flush();
    // Zero or negative sizes read nothing, before any buffer is touched.
    if (width <= 0 || height <= 0) return;
    ClientState& c = pipeline.client;
    uint8_t* out = static_cast<uint8_t*>(pixels);
    if (c.packBuffer != 0) {
        Pipeline::BufferShadow* shadow = pipeline.findShadow(c.packBuffer);
        if (!shadow) return;
        // With a pack buffer bound, the pointer is an offset into that buffer's CPU copy, as GL
        // treats it. A buffer with no copy reads nothing.
        out = shadow->bytes.data() + reinterpret_cast<uintptr_t>(pixels);
    }
    const int channels = channelsOf(format);
    // The shared scratch memory receives an RGBA read, a combination ES always accepts with
    // unsigned bytes.
    std::vector<uint8_t>& rgba = pipeline.scratch();
    const size_t inRow = static_cast<size_t>(width) * 4;
    if (rgba.size() < inRow * height) rgba.resize(inRow * height);
    // Alignment 4 and no row length make each read row exactly width*4 bytes, matching inRow.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Output rows follow the client's recorded pack alignment and row length. Example: width 5 in
    // GL_RGB with alignment 4 gives 15 bytes, padded to 16.
    const size_t outRow = rowBytes(width, channels, c.packAlignment, c.packRowLength);
    const bool swap = format == GL_BGR || format == GL_BGRA;
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = rgba.data() + inRow * row;
        uint8_t* dst = out + outRow * row;
        // Four channels in RGBA order need no rewriting, so the row is copied whole.
        if (channels == 4 && !swap) {
            std::memcpy(dst, src, inRow);
            continue;
        }
        for (int i = 0; i < width; ++i, src += 4, dst += channels) {
            if (channels == 1) {
                // A one-channel read takes alpha for GL_ALPHA, and red for luminance or red.
                dst[0] = format == GL_ALPHA ? src[3] : src[0];
                continue;
            }
            // For BGR and BGRA, red and blue swap on the way out.
            dst[0] = swap ? src[2] : src[0];
            dst[1] = src[1];
            if (channels >= 3) dst[2] = swap ? src[0] : src[2];
            if (channels == 4) dst[3] = src[3];
        }
    }
}

void vglReadBuffer(GLenum source) { glReadBuffer(source); }

void vglBindFramebuffer(GLenum target, GLuint framebuffer) {
    pipeline.flush();
    glBindFramebuffer(target, framebuffer);
}
void vglFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget,
                             GLuint texture, GLint level) {
    pipeline.flush();
    glFramebufferTexture2D(target, attachment, textureTarget, texture, level);
}
void vglFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                                GLuint renderbuffer) {
    pipeline.flush();
    glFramebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer);
}
void vglRenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height) {
    // Both the 32-bit and the unsized depth formats become the 24-bit sized one, which ES
    // renderbuffers accept.
    if (format == GL_DEPTH_COMPONENT32 || format == GL_DEPTH_COMPONENT) format = GL_DEPTH_COMPONENT24;
    glRenderbufferStorage(target, format, width, height);
}

bool vglHasExtension(const char* name) {
    GLint count = 0;
    // ES 3.0 lists extensions one index at a time, and the name must match a whole entry.
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

// ---- Shader objects ------------------------------------------------------------------------

GLhandleARB vglCreateShaderObject(GLenum stage) { return glCreateShader(stage); }

void vglShaderSource(GLhandleARB shader, GLsizei count, const GLcharARB* const* strings,
                     const GLint* lengths) {
    std::string source;
    // Pieces are joined in order. A non-negative length takes that many characters; a null length
    // array or a negative entry reads up to the terminator.
    for (GLsizei i = 0; i < count; ++i) {
        if (lengths && lengths[i] >= 0) {
            source.append(strings[i], static_cast<size_t>(lengths[i]));
        } else {
            source.append(strings[i]);
        }
    }
    GLint type = 0;
    // The shader's own stage chooses the translation, and any type other than vertex is translated
    // as a fragment shader.
    glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    const std::string es = translateShaderToES(
        source, type == GL_VERTEX_SHADER ? ShaderStage::Vertex : ShaderStage::Fragment);
    const char* text = es.c_str();
    // The translated text is null-terminated, so no lengths are passed.
    glShaderSource(shader, 1, &text, nullptr);
}

void vglGetObjectParameteriv(GLhandleARB object, GLenum name, GLint* value) {
    // A handle may name a shader or a program; glIsShader decides which query applies.
    if (glIsShader(object)) {
        glGetShaderiv(object, name, value);
    } else {
        glGetProgramiv(object, name, value);
    }
}

void vglGetInfoLog(GLhandleARB object, GLsizei size, GLsizei* length, GLcharARB* log) {
    // Same split as the parameter query: a handle that is not a shader is treated as a program.
    if (glIsShader(object)) {
        glGetShaderInfoLog(object, size, length, log);
    } else {
        glGetProgramInfoLog(object, size, length, log);
    }
}

void vglDeleteObject(GLhandleARB object) {
    // Deletion follows the same shader-or-program test.
    if (glIsShader(object)) {
        glDeleteShader(object);
    } else {
        glDeleteProgram(object);
    }
}
