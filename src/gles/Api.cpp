// The desktop calls on the pipeline. A call that changes what a batched draw depends on
// draws the batch first; a call that repeats the current value changes nothing and
// keeps the batch growing.
#include "gles/Api.h"

#include "gles/Pipeline.h"
#include "gles/ShaderDialect.h"

#include <cstring>

namespace {

// S() and C() reach the pipeline's copy of the server state and the client state; every call in
// this file reads or writes state through them and never queries ES for it.
ServerState& S() { return pipeline.state; }
ClientState& C() { return pipeline.client; }

// Sets `field` to `value`, drawing the batch first when that changes it.
template <typename T>
void change(T& field, T value) {
    // An equal value returns at once, so a repeated call keeps the batch growing. Otherwise the
    // flush comes before the store, so vertices already batched are drawn under the old value. For
    // example, vglLineWidth(2) called twice flushes only on the first call.
    if (field == value) return;
    pipeline.flush();
    field = value;
}

// Texture, fog, line smoothing and lighting exist only as flags for the layer's shaders
// (layerFlag). Blend, depth, scissor and culling are mirrored flags that are also set on ES
// (glFlag). Each recognised capability fills exactly one of the two pointers.
void setCapability(GLenum capability, bool on) {
    ServerState& s = S();
    bool* layerFlag = nullptr;
    bool* glFlag = nullptr;
    switch (capability) {
    case GL_TEXTURE_2D: layerFlag = &s.texture2D; break;
    case GL_FOG: layerFlag = &s.fog; break;
    case GL_LINE_SMOOTH: layerFlag = &s.lineSmooth; break;
    case GL_LIGHTING: layerFlag = &s.lighting; break;
    case GL_BLEND: glFlag = &s.blend; break;
    case GL_DEPTH_TEST: glFlag = &s.depthTest; break;
    case GL_SCISSOR_TEST: glFlag = &s.scissorTest; break;
    case GL_CULL_FACE: glFlag = &s.cullFace; break;
    // Lights, alpha test, texture generation, stipples and the rest: nothing the
    // program switches on, and nothing ES could do with them.
    default: return;
    }
    // The default case has already returned, so exactly one pointer is non-null here.
    bool* flag = layerFlag ? layerFlag : glFlag;
    if (*flag == on) return;
    // The flush happens before the flag changes, so batched geometry is drawn with the setting it
    // was recorded under.
    pipeline.flush();
    *flag = on;
    // Only ES capabilities are forwarded. Passing GL_FOG or GL_TEXTURE_2D to glEnable on ES 3.0
    // would be an invalid enum.
    if (glFlag) on ? glEnable(capability) : glDisable(capability);
}

// Puts the mirrored ES state back after a pop.
void applyServerState() {
    // Every mirrored ES value is set again unconditionally, because restoreGroups does not report
    // which groups it changed. The layer-only values (fog, texturing, lighting, line smoothing)
    // need no ES call, because the pipeline reads them from ServerState.
    const ServerState& s = S();
    s.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    s.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    s.scissorTest ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    s.cullFace ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    glBlendFunc(s.blendSource, s.blendDestination);
    glBlendColor(s.blendColor[0], s.blendColor[1], s.blendColor[2], s.blendColor[3]);
    glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
    glDepthMask(s.depthMask);
    glDepthFunc(s.depthFunc);
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    glClearColor(s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]);
    glClearDepthf(s.clearDepth);
}

// Copies the groups named by `mask` from `saved` into `s`.
void restoreGroups(ServerState& s, const ServerState& saved, GLbitfield mask) {
    // Each enable flag is restored when either its own group or GL_ENABLE_BIT is in the mask. For
    // example, a mask of GL_ENABLE_BIT alone restores s.blend but leaves blendSource and
    // blendColor as they are now.
    const bool enable = mask & GL_ENABLE_BIT;
    // Only the colour is restored under GL_CURRENT_BIT. The current texture coordinate lives in
    // the pipeline, not in ServerState, so a pop leaves it unchanged.
    if (mask & GL_CURRENT_BIT) std::memcpy(s.color, saved.color, sizeof s.color);
    if (mask & GL_POINT_BIT) s.pointSize = saved.pointSize;
    if (mask & GL_LINE_BIT) s.lineWidth = saved.lineWidth;
    if ((mask & GL_LINE_BIT) || enable) s.lineSmooth = saved.lineSmooth;
    if (mask & GL_POLYGON_BIT) s.polygonMode = saved.polygonMode;
    if ((mask & GL_POLYGON_BIT) || enable) s.cullFace = saved.cullFace;
    if ((mask & GL_LIGHTING_BIT) || enable) s.lighting = saved.lighting;
    if (mask & GL_FOG_BIT) {
        s.fogMode = saved.fogMode;
        s.fogDensity = saved.fogDensity;
        s.fogStart = saved.fogStart;
        s.fogEnd = saved.fogEnd;
        std::memcpy(s.fogColor, saved.fogColor, sizeof s.fogColor);
    }
    if ((mask & GL_FOG_BIT) || enable) s.fog = saved.fog;
    if (mask & GL_DEPTH_BUFFER_BIT) {
        s.depthFunc = saved.depthFunc;
        s.depthMask = saved.depthMask;
        s.clearDepth = saved.clearDepth;
    }
    if ((mask & GL_DEPTH_BUFFER_BIT) || enable) s.depthTest = saved.depthTest;
    if (mask & GL_VIEWPORT_BIT) std::memcpy(s.viewport, saved.viewport, sizeof s.viewport);
    if (mask & GL_TRANSFORM_BIT) s.matrixMode = saved.matrixMode;
    if (mask & GL_COLOR_BUFFER_BIT) {
        s.blendSource = saved.blendSource;
        s.blendDestination = saved.blendDestination;
        std::memcpy(s.blendColor, saved.blendColor, sizeof s.blendColor);
        std::memcpy(s.colorMask, saved.colorMask, sizeof s.colorMask);
        std::memcpy(s.clearColor, saved.clearColor, sizeof s.clearColor);
    }
    if ((mask & GL_COLOR_BUFFER_BIT) || enable) s.blend = saved.blend;
    if (mask & GL_SCISSOR_BIT) std::memcpy(s.scissor, saved.scissor, sizeof s.scissor);
    if ((mask & GL_SCISSOR_BIT) || enable) s.scissorTest = saved.scissorTest;
    // The texture group covers only the environment mode and the 2D enable flag.
    if (mask & GL_TEXTURE_BIT) s.texEnvMode = saved.texEnvMode;
    if ((mask & GL_TEXTURE_BIT) || enable) s.texture2D = saved.texture2D;
}

// Both the attribute stack and the client attribute stack hold sixteen entries. A push made when
// all sixteen are full stores nothing and leaves the count unchanged.
constexpr int kAttribDepth = 16;
// The whole ServerState is copied on every push. The mask is kept beside it so that the pop copies
// back only the named groups.
struct SavedAttrib {
    GLbitfield mask;
    ServerState state;
};
SavedAttrib attribStack[kAttribDepth];
// attribDepth counts the filled entries, so the top entry is attribDepth - 1 and zero means the
// stack is empty.
int attribDepth = 0;

// SavedClient is the same as SavedAttrib but for ClientState; vglPopClientAttrib reads the mask to
// pick what to copy back.
struct SavedClient {
    GLbitfield mask;
    ClientState state;
};
SavedClient clientStack[kAttribDepth];
int clientDepth = 0;

// Texture coordinates resolve to the array of the unit chosen by vglClientActiveTexture, so that
// call must come first. An unknown array returns null, and both callers then do nothing.
ArrayPointer* clientArray(GLenum array) {
    ClientState& c = C();
    switch (array) {
    case GL_VERTEX_ARRAY: return &c.vertex;
    case GL_COLOR_ARRAY: return &c.color;
    case GL_NORMAL_ARRAY: return &c.normal;
    case GL_SECONDARY_COLOR_ARRAY: return &c.secondaryColor;
    case GL_TEXTURE_COORD_ARRAY: return &c.texCoord[c.clientActiveTexture];
    default: return nullptr;
    }
}

// The array buffer bound at this moment is stored with the pointer, as in GL. Binding another
// buffer afterwards does not change an array that was already specified.
void setPointer(ArrayPointer& a, GLint size, GLenum type, GLsizei stride, const void* pointer) {
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.pointer = pointer;
    a.buffer = C().arrayBuffer;
}

// Each vertex is packed as nine floats: position, the current RGBA colour and the current texture
// coordinate. Pipeline::kVertexFloats must therefore be at least nine, or the initialiser will not
// compile.
void emitVertex(float x, float y, float z) {
    Pipeline::Vertex v;
    const ServerState& s = S();
    const float* t = pipeline.texCoord();
    const float values[Pipeline::kVertexFloats] = {x, y, z, s.color[0], s.color[1], s.color[2],
                                                   s.color[3], t[0], t[1]};
    std::memcpy(v.f, values, sizeof values);
    pipeline.vertex(v);
}

// The flush happens on every matrix call, even one that leaves the matrix the same, so that
// batched vertices are drawn under the matrix that was current when they were given.
void changeMatrix(const Mat4& m, bool multiply) {
    pipeline.flush();
    MatrixStack& stack = pipeline.currentStack();
    multiply ? stack.multiply(m) : stack.load(m);
}

}  // namespace

// ---- Immediate mode --------------------------------------------------------------------

void vglBegin(GLenum mode) { pipeline.beginPrimitive(mode); }
// vglEnd only hands the primitive to the pipeline; the batch may still not be drawn until a later
// flush.
void vglEnd() { pipeline.endPrimitive(); }
void vglVertex2f(GLfloat x, GLfloat y) { emitVertex(x, y, 0); }
void vglVertex3f(GLfloat x, GLfloat y, GLfloat z) { emitVertex(x, y, z); }
void vglColor3f(GLfloat r, GLfloat g, GLfloat b) { vglColor4f(r, g, b, 1); }
// No flush is needed here, because emitVertex copies the current colour into each vertex. A colour
// change therefore never alters vertices that are already batched.
void vglColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    float* c = S().color;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}
// Like the colour, the texture coordinate is copied into each vertex as it is emitted, so changing
// it does not draw the batch.
void vglTexCoord2f(GLfloat s, GLfloat t) {
    pipeline.texCoord()[0] = s;
    pipeline.texCoord()[1] = t;
}
// Normals are dropped, because the vertex layout packed by emitVertex has no place for them.
void vglNormal3f(GLfloat, GLfloat, GLfloat) {}

// ---- Matrices --------------------------------------------------------------------------

void vglMatrixMode(GLenum mode) { S().matrixMode = mode; }
void vglLoadIdentity() { changeMatrix(mat4Identity(), false); }
void vglLoadMatrixf(const GLfloat* m) {
    Mat4 matrix;
    std::memcpy(matrix.m, m, sizeof matrix.m);
    changeMatrix(matrix, false);
}
void vglMultMatrixf(const GLfloat* m) {
    Mat4 matrix;
    std::memcpy(matrix.m, m, sizeof matrix.m);
    changeMatrix(matrix, true);
}
// A push copies the top matrix, so the matrix in effect is unchanged and no flush is needed. A pop
// changes the matrix in effect, which is why vglPopMatrix flushes first.
void vglPushMatrix() { pipeline.currentStack().push(); }
void vglPopMatrix() {
    pipeline.flush();
    pipeline.currentStack().pop();
}
void vglTranslatef(GLfloat x, GLfloat y, GLfloat z) { changeMatrix(mat4Translation(x, y, z), true); }
void vglRotatef(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) {
    changeMatrix(mat4Rotation(degrees, x, y, z), true);
}
void vglScalef(GLfloat x, GLfloat y, GLfloat z) { changeMatrix(mat4Scaling(x, y, z), true); }
// As in GL, the projection is multiplied onto the current matrix, not loaded. A caller wanting a
// fresh projection calls vglLoadIdentity first.
void vglOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    changeMatrix(mat4Ortho(l, r, b, t, n, f), true);
}
void vglFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    changeMatrix(mat4Frustum(l, r, b, t, n, f), true);
}
void vgluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    changeMatrix(mat4Perspective(fovy, aspect, zNear, zFar), true);
}

// ---- State -------------------------------------------------------------------------------

void vglEnable(GLenum capability) { setCapability(capability, true); }
void vglDisable(GLenum capability) { setCapability(capability, false); }
// The answer comes from the mirror alone. Any capability that setCapability ignores is reported as
// GL_FALSE.
GLboolean vglIsEnabled(GLenum capability) {
    const ServerState& s = S();
    switch (capability) {
    case GL_TEXTURE_2D: return s.texture2D;
    case GL_FOG: return s.fog;
    case GL_LINE_SMOOTH: return s.lineSmooth;
    case GL_LIGHTING: return s.lighting;
    case GL_BLEND: return s.blend;
    case GL_DEPTH_TEST: return s.depthTest;
    case GL_SCISSOR_TEST: return s.scissorTest;
    case GL_CULL_FACE: return s.cullFace;
    default: return GL_FALSE;
    }
}

// GL_FOG_MODE arrives as a float holding an enum value. Enum values such as these are small enough
// for a float to hold exactly, so the cast back to GLenum recovers the same value.
void vglFogf(GLenum name, GLfloat value) {
    ServerState& s = S();
    switch (name) {
    case GL_FOG_DENSITY: change(s.fogDensity, value); break;
    case GL_FOG_START: change(s.fogStart, value); break;
    case GL_FOG_END: change(s.fogEnd, value); break;
    case GL_FOG_MODE: change(s.fogMode, static_cast<GLenum>(value)); break;
    default: break;
    }
}
// The mode is stored directly from the integer, and any other name is converted to a float and
// handled by vglFogf.
void vglFogi(GLenum name, GLint value) {
    if (name == GL_FOG_MODE) {
        change(S().fogMode, static_cast<GLenum>(value));
    } else {
        vglFogf(name, static_cast<GLfloat>(value));
    }
}
// For any name other than the colour, only values[0] is read. The colour is four floats, compared
// byte for byte, so an identical colour keeps the batch growing.
void vglFogfv(GLenum name, const GLfloat* values) {
    if (name != GL_FOG_COLOR) {
        vglFogf(name, values[0]);
        return;
    }
    float* c = S().fogColor;
    if (std::memcmp(c, values, 4 * sizeof(float)) == 0) return;
    pipeline.flush();
    std::memcpy(c, values, 4 * sizeof(float));
}
// Fog is reckoned per pixel and colours are interpolated smoothly whatever is hinted.
void vglHint(GLenum, GLenum) {}
// The shading model is ignored, for the same reason as the hints above.
void vglShadeModel(GLenum) {}
// Only the texture environment mode is kept; every other target or name is ignored.
void vglTexEnvi(GLenum target, GLenum name, GLint value) {
    if (target == GL_TEXTURE_ENV && name == GL_TEXTURE_ENV_MODE)
        change(S().texEnvMode, static_cast<GLenum>(value));
}
void vglLineWidth(GLfloat width) { change(S().lineWidth, width); }
void vglPointSize(GLfloat size) { change(S().pointSize, size); }
// The face argument is ignored, so a single mode applies to both faces.
void vglPolygonMode(GLenum, GLenum mode) { change(S().polygonMode, mode); }

// The whole state is saved whatever the mask says. No flush is needed because nothing changes
// until the matching pop.
void vglPushAttrib(GLbitfield mask) {
    if (attribDepth >= kAttribDepth) return;
    attribStack[attribDepth].mask = mask;
    attribStack[attribDepth].state = S();
    ++attribDepth;
}
void vglPopAttrib() {
    if (attribDepth == 0) return;
    // The flush comes before any group is restored, so the batch is drawn under the state it was
    // built with.
    pipeline.flush();
    --attribDepth;
    restoreGroups(S(), attribStack[attribDepth].state, attribStack[attribDepth].mask);
    // This runs after restoreGroups, so that ES receives the restored values.
    applyServerState();
}
void vglPushClientAttrib(GLbitfield mask) {
    if (clientDepth >= kAttribDepth) return;
    clientStack[clientDepth].mask = mask;
    clientStack[clientDepth].state = C();
    ++clientDepth;
}
void vglPopClientAttrib() {
    if (clientDepth == 0) return;
    --clientDepth;
    const SavedClient& saved = clientStack[clientDepth];
    ClientState& c = C();
    if (saved.mask & GL_CLIENT_PIXEL_STORE_BIT) {
        c.unpackAlignment = saved.state.unpackAlignment;
        c.unpackRowLength = saved.state.unpackRowLength;
        c.packAlignment = saved.state.packAlignment;
        c.packRowLength = saved.state.packRowLength;
    }
    if (saved.mask & GL_CLIENT_VERTEX_ARRAY_BIT) {
        // The vertex-array bit restores everything in ClientState (arrays, buffer bindings, active
        // texture unit) except the four pixel-store fields, which kept preserves. With both bits
        // set, the first block has already restored those four fields, so the result is the fully
        // saved state.
        const ClientState kept = c;
        c = saved.state;
        c.unpackAlignment = kept.unpackAlignment;
        c.unpackRowLength = kept.unpackRowLength;
        c.packAlignment = kept.packAlignment;
        c.packRowLength = kept.packRowLength;
    }
}

// Source and destination factors are compared as a pair. The new pair is sent to ES only when it
// differs.
void vglBlendFunc(GLenum source, GLenum destination) {
    ServerState& s = S();
    if (s.blendSource == source && s.blendDestination == destination) return;
    pipeline.flush();
    s.blendSource = source;
    s.blendDestination = destination;
    glBlendFunc(source, destination);
}
void vglBlendColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    float* c = S().blendColor;
    // The comparison is an exact float equality, so only a bit-identical colour avoids the flush.
    if (c[0] == r && c[1] == g && c[2] == b && c[3] == a) return;
    pipeline.flush();
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    glBlendColor(r, g, b, a);
}
void vglColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    GLboolean* m = S().colorMask;
    if (m[0] == r && m[1] == g && m[2] == b && m[3] == a) return;
    pipeline.flush();
    m[0] = r;
    m[1] = g;
    m[2] = b;
    m[3] = a;
    glColorMask(r, g, b, a);
}
void vglDepthMask(GLboolean flag) {
    if (S().depthMask == flag) return;
    pipeline.flush();
    S().depthMask = flag;
    glDepthMask(flag);
}
void vglDepthFunc(GLenum function) {
    if (S().depthFunc == function) return;
    pipeline.flush();
    S().depthFunc = function;
    glDepthFunc(function);
}
void vglViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLint* v = S().viewport;
    if (v[0] == x && v[1] == y && v[2] == width && v[3] == height) return;
    pipeline.flush();
    v[0] = x;
    v[1] = y;
    v[2] = width;
    v[3] = height;
    glViewport(x, y, width, height);
}
// Unlike the other setters, this one flushes and calls ES on every call, even when the rectangle
// is the same.
void vglScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    pipeline.flush();
    GLint* v = S().scissor;
    v[0] = x;
    v[1] = y;
    v[2] = width;
    v[3] = height;
    glScissor(x, y, width, height);
}
// No flush is needed here, because the clear colour is used only by vglClear, which flushes before
// clearing. The same holds for the clear depth below.
void vglClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    float* c = S().clearColor;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    glClearColor(r, g, b, a);
}
void vglClearDepth(GLclampd depth) {
    S().clearDepth = static_cast<float>(depth);
    glClearDepthf(static_cast<float>(depth));
}
// The flush runs first so that geometry given before the clear is drawn before it. Otherwise it
// would appear on top of the cleared frame.
void vglClear(GLbitfield mask) {
    pipeline.flush();
    glClear(mask);
}
// The batch is drawn before glFlush, so the flush also covers geometry still waiting in the batch.
void vglFlush() {
    pipeline.flush();
    glFlush();
}
void vglFinish() {
    pipeline.flush();
    glFinish();
    // WebGL's finish returns before the drawing is done (the benchmark timed nothing);
    // only a read-back waits for it. One pixel, in the format the read buffer offers,
    // costs nothing where finish has already waited.
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
    // These defaults stay in place if the queries leave the values unwritten.
    GLint format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    // Sixteen bytes hold one pixel of four 32-bit channels, the widest pixel that this one-pixel
    // read is expected to return.
    alignas(16) uint8_t pixel[16];  // four floats at most
    // Alignment 4 and row length 0 make the read write one pixel's bytes into the buffer.
    // vglBindBuffer never binds a pack buffer on ES, so the read goes into client memory.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, 1, 1, GLenum(format), GLenum(type), pixel);
}
// vglSubmit only draws the batch. Unlike vglFlush, it makes no ES call of its own.
void vglSubmit() { pipeline.flush(); }

// Buffer bindings are answered from ClientState, because vglBindBuffer only records array, element
// and pack buffers. ES would report 0 for those.
void vglGetIntegerv(GLenum name, GLint* values) {
    const ServerState& s = S();
    switch (name) {
    case GL_CURRENT_PROGRAM: *values = static_cast<GLint>(pipeline.currentProgram()); return;
    case GL_VIEWPORT: std::memcpy(values, s.viewport, sizeof s.viewport); return;
    case GL_MATRIX_MODE: *values = static_cast<GLint>(s.matrixMode); return;
    case GL_ARRAY_BUFFER_BINDING: *values = static_cast<GLint>(C().arrayBuffer); return;
    case GL_ELEMENT_ARRAY_BUFFER_BINDING: *values = static_cast<GLint>(C().elementBuffer); return;
    default: glGetIntegerv(name, values); return;
    }
}
void vglGetFloatv(GLenum name, GLfloat* values) {
    const ServerState& s = S();
    switch (name) {
    // Each matrix copy is 64 bytes, which is sixteen floats. Stacks 0, 1 and 2 answer for the
    // modelview, projection and texture matrices respectively.
    case GL_MODELVIEW_MATRIX: std::memcpy(values, pipeline.stacks[0].top().m, 64); return;
    case GL_PROJECTION_MATRIX: std::memcpy(values, pipeline.stacks[1].top().m, 64); return;
    case GL_TEXTURE_MATRIX: std::memcpy(values, pipeline.stacks[2].top().m, 64); return;
    case GL_CURRENT_COLOR: std::memcpy(values, s.color, sizeof s.color); return;
    case GL_LINE_WIDTH: *values = s.lineWidth; return;
    case GL_POINT_SIZE: *values = s.pointSize; return;
    default: glGetFloatv(name, values); return;
    }
}

// ---- Arrays --------------------------------------------------------------------------------

void vglEnableClientState(GLenum array) {
    // Enabling only sets a flag on the recorded array; an unknown array is ignored.
    if (ArrayPointer* a = clientArray(array)) a->enabled = true;
}
void vglDisableClientState(GLenum array) {
    if (ArrayPointer* a = clientArray(array)) a->enabled = false;
}
void vglClientActiveTexture(GLenum unit) {
    // The unit is converted to an index counted from GL_TEXTURE0; for example, GL_TEXTURE0 + 1
    // gives 1. Any index outside 0 to kTextureUnits - 1 is ignored.
    const int index = static_cast<int>(unit - GL_TEXTURE0);
    if (index >= 0 && index < ClientState::kTextureUnits) C().clientActiveTexture = index;
}
void vglVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    setPointer(C().vertex, size, type, stride, pointer);
}
void vglColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    setPointer(C().color, size, type, stride, pointer);
}
void vglNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    // Normals always have three components, so the size is fixed at 3.
    setPointer(C().normal, 3, type, stride, pointer);
}
void vglSecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    setPointer(C().secondaryColor, size, type, stride, pointer);
}
// Texture coordinates are set for the unit chosen by vglClientActiveTexture.
void vglTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    setPointer(C().texCoord[C().clientActiveTexture], size, type, stride, pointer);
}
// An index at or beyond kGenericInputs is ignored here, in the disable call and in the pointer
// call.
void vglEnableVertexAttribArray(GLuint index) {
    if (index < ClientState::kGenericInputs) C().generic[index].enabled = true;
}
void vglDisableVertexAttribArray(GLuint index) {
    if (index < ClientState::kGenericInputs) C().generic[index].enabled = false;
}
void vglVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                            GLsizei stride, const void* pointer) {
    if (index >= ClientState::kGenericInputs) return;
    ArrayPointer& a = C().generic[index];
    setPointer(a, size, type, stride, pointer);
    // Only GL_TRUE counts as normalised; any other value is stored as false.
    a.normalized = normalized == GL_TRUE;
}
// A type of 0 with no indices marks a non-indexed draw. The indexed calls below pass first as 0.
void vglDrawArrays(GLenum mode, GLint first, GLsizei count) {
    pipeline.drawArrays(mode, first, count, 0, nullptr);
}
void vglDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    pipeline.drawArrays(mode, 0, count, type, indices);
}
// The start and end hints are discarded; only count, type and indices reach the pipeline.
void vglDrawRangeElements(GLenum mode, GLuint, GLuint, GLsizei count, GLenum type,
                          const void* indices) {
    pipeline.drawArrays(mode, 0, count, type, indices);
}

// Array, element and pack bindings are recorded rather than bound on ES, and ES stays bound to 0
// for them. Any other target is forwarded.
void vglBindBuffer(GLenum target, GLuint buffer) {
    ClientState& c = C();
    switch (target) {
    case GL_ARRAY_BUFFER: c.arrayBuffer = buffer; return;
    case GL_ELEMENT_ARRAY_BUFFER: c.elementBuffer = buffer; return;
    case GL_PIXEL_PACK_BUFFER: c.packBuffer = buffer; return;
    default: glBindBuffer(target, buffer); return;
    }
}
// A byte copy is kept of every buffer filled through the three recorded targets, and its version
// number rises on each call. When data is null, the copy is resized but not written.
void vglBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    ClientState& c = C();
    GLuint buffer = 0;
    switch (target) {
    case GL_ARRAY_BUFFER: buffer = c.arrayBuffer; break;
    case GL_ELEMENT_ARRAY_BUFFER: buffer = c.elementBuffer; break;
    case GL_PIXEL_PACK_BUFFER: buffer = c.packBuffer; break;
    default: glBufferData(target, size, data, usage); return;
    }
    // Buffer 0 keeps no copy and gets no ES storage.
    if (buffer == 0) return;
    Pipeline::BufferShadow& shadow = pipeline.shadow(buffer);
    const size_t bytes = static_cast<size_t>(size);
    shadow.bytes.resize(bytes);
    if (data) std::memcpy(shadow.bytes.data(), data, bytes);
    ++shadow.version;
    // Pack buffers live on this side only: pixels are read into the copy and mapped
    // from it, which WebGL could not do with a real one.
    if (target == GL_PIXEL_PACK_BUFFER) return;
    // The flush comes first, because the batch may still read the buffer's old contents. The ES
    // binding is put back to 0 afterwards, in line with vglBindBuffer never binding these targets.
    pipeline.flush();
    pipeline.bindUploadArrays();
    glBindBuffer(target, buffer);
    glBufferData(target, size, data, usage);
    glBindBuffer(target, 0);
}
void vglDeleteBuffers(GLsizei count, const GLuint* buffers) {
    // The flush comes first, because batched draws may still refer to the buffers being deleted.
    pipeline.flush();
    for (GLsizei i = 0; i < count; ++i) pipeline.dropShadow(buffers[i]);
    glDeleteBuffers(count, buffers);
}
// Only pack buffers can be mapped, and the access mode is ignored. The pointer returned is into
// the local copy, and null comes back when the bound pack buffer has no copy.
void* vglMapBuffer(GLenum target, GLenum) {
    if (target != GL_PIXEL_PACK_BUFFER) return nullptr;
    Pipeline::BufferShadow* shadow = pipeline.findShadow(C().packBuffer);
    return shadow ? shadow->bytes.data() : nullptr;
}
// Unmapping returns true for pack buffers only, with nothing to write back.
GLboolean vglUnmapBuffer(GLenum target) { return target == GL_PIXEL_PACK_BUFFER; }

// ---- Programs --------------------------------------------------------------------------

void vglLinkProgram(GLhandleARB program) {
    // Attribute locations take effect only at link time, so input i is bound to location i before
    // glLinkProgram is called.
    for (GLuint i = 0; i < kInputCount; ++i) glBindAttribLocation(program, i, kShaderInputNames[i]);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // Only a program that links successfully is passed to the pipeline.
    if (linked) pipeline.linked(program);
}
void vglUseProgram(GLhandleARB program) {
    // Re-selecting the current program does not flush.
    if (program == pipeline.currentProgram()) return;
    pipeline.flush();
    pipeline.useProgram(program);
}
// The argument is ignored; the current program is always returned.
GLhandleARB vglGetHandle(GLenum) { return pipeline.currentProgram(); }
// The uniform goes straight to ES, so it applies to the program bound on ES at the time of the
// call.
void vglUniform1i(GLint location, GLint value) { glUniform1i(location, value); }
