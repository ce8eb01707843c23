// The drawing layer's state: what desktop GL keeps for a fixed-function program and ES
// does not, and the batch that turns immediate mode and client arrays into few draws.
// One pipeline for the one context of the run.
#pragma once

#include "gles/Api.h"
#include "gles/Matrix.h"

#include <cstdint>
#include <vector>

enum class Primitive { Triangles = 0, Lines = 1, Points = 2 };

// What glPushAttrib saves, grouped as its bits group it.
struct ServerState {
    // Capabilities the layer carries out itself.
    bool texture2D = false;
    bool fog = false;
    bool lineSmooth = false;
    bool lighting = false;
    // Capabilities ES has, mirrored so that a pop can put them back.
    bool blend = false;
    bool depthTest = false;
    bool scissorTest = false;
    bool cullFace = false;
    GLenum blendSource = GL_ONE;
    GLenum blendDestination = GL_ZERO;
    float blendColor[4] = {0, 0, 0, 0};
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean depthMask = GL_TRUE;
    GLenum depthFunc = GL_LESS;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissor[4] = {0, 0, 0, 0};
    float clearColor[4] = {0, 0, 0, 0};
    float clearDepth = 1;
    GLenum fogMode = GL_EXP;
    float fogDensity = 1;
    float fogStart = 0;
    float fogEnd = 1;
    float fogColor[4] = {0, 0, 0, 0};
    GLenum texEnvMode = GL_MODULATE;
    float lineWidth = 1;
    float pointSize = 1;
    GLenum polygonMode = GL_FILL;
    float color[4] = {1, 1, 1, 1};
    GLenum matrixMode = GL_MODELVIEW;
};

struct ArrayPointer {
    bool enabled = false;
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    const void* pointer = nullptr;  // an offset when `buffer` is not 0
    GLuint buffer = 0;              // the array buffer bound when the pointer was given
    bool normalized = false;
};

struct ClientState {
    static constexpr int kTextureUnits = 8;
    static constexpr int kGenericInputs = 16;
    ArrayPointer vertex, color, normal, secondaryColor;
    ArrayPointer texCoord[kTextureUnits];
    ArrayPointer generic[kGenericInputs];
    int clientActiveTexture = 0;
    GLuint arrayBuffer = 0;
    GLuint elementBuffer = 0;
    GLuint packBuffer = 0;
    GLint unpackAlignment = 4, unpackRowLength = 0;
    GLint packAlignment = 4, packRowLength = 0;
};

class Pipeline {
public:
    static constexpr int kVertexFloats = 9;  // position 3, colour 4, texture coordinate 2
    static constexpr GLenum kNoPrimitive = 0xFFFF;
    static constexpr int kLineLayouts = 6;  // what a wide line's vertices carry

    // A vertex as the batch stores it.
    struct Vertex {
        float f[kVertexFloats];
    };

    // Buffer contents as last given, for what must be read on the CPU: meshes drawn in
    // line mode, quads turned into triangles, pixels read into a pack buffer.
    struct BufferShadow {
        GLuint buffer = 0;  // 0: a free slot
        unsigned version = 0;
        std::vector<uint8_t> bytes;
    };

    ServerState state;
    ClientState client;
    MatrixStack stacks[3];  // modelview, projection, texture

    // Draws what is batched; every call that changes what a batch depends on calls it.
    void flush();
    void ready();

    // Immediate mode.
    void beginPrimitive(GLenum mode);
    void vertex(const Vertex& v);
    void endPrimitive();
    bool insidePrimitive() const { return mode_ != kNoPrimitive; }
    float* texCoord() { return texCoord_; }

    // glDrawArrays (indexType 0) and glDrawElements through the client state.
    void drawArrays(GLenum mode, int first, int count, GLenum indexType, const void* indices);

    MatrixStack& currentStack() {
        return stacks[state.matrixMode == GL_PROJECTION ? 1 : state.matrixMode == GL_TEXTURE ? 2 : 0];
    }

    // Programs the program built: their built-in uniforms are set before each draw.
    void linked(GLuint handle);
    void useProgram(GLuint handle);
    GLuint currentProgram() const { return currentProgram_; }
    bool userProgramActive() const { return currentProgram_ != 0; }

    BufferShadow& shadow(GLuint buffer);
    BufferShadow* findShadow(GLuint buffer);
    const BufferShadow* findShadow(GLuint buffer) const;
    void dropShadow(GLuint buffer);

    // The layer's own VAO for uploads, bound whenever no draw is under way, so that an
    // element buffer bound for an upload never changes a drawing VAO.
    void bindUploadArrays() {
        ready();
        glBindVertexArray(vaos_[kUploadVao]);
    }

    // The texture unit 0's 2D binding and each texture's anisotropy: the layer filters
    // anisotropically in its own shader, at a fraction of the rasteriser's cost.
    void bindTexture(GLenum target, GLuint texture);
    void setActiveUnit(int unit) { activeUnit_ = unit; }
    void setAnisotropy(float value);
    float anisotropyOfBound() const;

    // The widest aliased line handed to the GL as such, below the GL's own limit: a
    // browser's GL draws no line wider than a pixel, and tests draw as it would.
    void limitGLLineWidth(float pixels) {
        flush();
        lineWidthLimit_ = pixels;
    }

    // Scratch memory for pixel conversions, kept between calls.
    std::vector<uint8_t>& scratch() { return scratch_; }

private:
    static constexpr int kVariants = 512;
    static constexpr GLuint kMaxInputs = 16;
    enum { kUploadVao = 0, kBatchVao = 1, kMeshVao = 2 };

    struct Program {
        GLuint handle = 0;
        GLint mvp = -1, modelView = -1, textureMatrix = -1, pointSize = -1, viewport = -1;
        GLint halfWidth = -1, lineHalfWidth = -1, fogColor = -1, fog = -1, anisotropy = -1;
        GLint colour = -1, weight = -1;
    };
    struct UserProgram {
        GLuint handle = 0;
        GLint modelView = -1, projection = -1, mvp = -1, normal = -1;
    };
    struct QuadIndexCache {
        GLuint source = 0;
        unsigned version = 0;
        uintptr_t offset = 0;
        int count = 0;
        GLuint triangles = 0;
    };

    int variantFor(Primitive kind, bool colorIsFog, bool oneColour, bool weighted) const;
    Program& program(int variant);
    void setUniforms(const Program& p, Primitive kind, const float* colour);
    void setBuiltInUniforms(GLuint program);
    UserProgram* userProgram(GLuint handle);

    float* reserve(Primitive kind, int vertices);
    void reserveLineIndices(int segments);
    void packLineCorners(int layoutIndex);
    void noteColour(const Vertex& v);
    void addTriangle(const Vertex& a, const Vertex& b, const Vertex& c);
    void addSegment(const Vertex& a, const Vertex& b);
    void addPoint(const Vertex& a);
    void polygonEdges(const Vertex* corners, int count);

    const uint8_t* arrayBase(const ArrayPointer& a) const;
    void fetch(int index, const uint8_t* const bases[3], Vertex& v) const;
    bool drawBuffered(GLenum mode, int count, GLenum indexType, const void* indices);
    static int indexAt(const uint8_t* indexBytes, GLenum indexType, int i);
    bool blendAddsEdgesTwice() const;
    void drawEdgesOnce(GLenum mode, int count, const uint8_t* const bases[3],
                       const uint8_t* indexBytes, GLenum indexType);
    bool quadTriangles(GLuint elementBuffer, GLenum indexType, const void* indices, int count,
                       GLuint& triangles);

    Program programs_[kVariants];
    std::vector<UserProgram> userPrograms_;
    GLuint currentProgram_ = 0;

    // Aliased lines go to the GL as GL_LINES when it draws them this wide: the
    // rasteriser then treats each as one primitive, and draws them as desktop GL does.
    bool drawsLinesItself() const;
    float widestLine_ = 1;  // of the GL's aliased line width range
    float lineWidthLimit_ = 1e9f;
    float glLineWidth_ = 1;  // as last set on the GL

    GLuint vaos_[3] = {};
    GLuint lineVaos_[kLineLayouts] = {};
    GLuint streamBuffer_ = 0;
    GLuint streamIndexBuffer_ = 0;
    GLuint lineIndexBuffer_ = 0;
    int lineIndexSegments_ = 0;
    std::vector<float> lineVertices_;  // the batch's segments, four corners each

    std::vector<float> batch_;
    int batchCount_ = 0;  // vertices, or segments for lines
    Primitive batchKind_ = Primitive::Triangles;
    bool batchOneColour_ = true;
    float batchColour_[4] = {1, 1, 1, 1};
    bool batchWeighted_ = false;  // a line in the batch weighs double

    GLenum mode_ = kNoPrimitive;
    int emitted_ = 0;
    Vertex held_[4] = {};
    std::vector<Vertex> primitive_;
    float texCoord_[2] = {0, 0};

    struct TextureAnisotropy {
        GLuint texture;
        float value;
    };
    std::vector<TextureAnisotropy> anisotropy_;
    GLuint bound2D_ = 0;
    int activeUnit_ = 0;

    std::vector<BufferShadow> shadows_;
    std::vector<QuadIndexCache> quadCache_;
    static constexpr uint64_t kNoEdge = ~0ull;
    std::vector<uint64_t> edges_;  // the edges of a mesh's outline, by their indices
    std::vector<uint8_t> edgeCounts_;
    float segmentWeight_ = 1;  // what addSegment gives an untextured line
    std::vector<uint8_t> scratch_;
};

extern Pipeline pipeline;
