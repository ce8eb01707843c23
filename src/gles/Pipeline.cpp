// The fixed-function pipeline on OpenGL ES 3.0: current values, matrices, the state the
// scenes switch, and the batches that carry immediate mode and client arrays to the GL
// in few draws. A batch is drawn when anything it depends on is about to change, so
// every frame keeps the order and look of the calls that made it.
#include "gles/Pipeline.h"

#include "gles/Matrix.h"
#include "gles/ShaderDialect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The single pipeline that every vgl entry point reads and writes. It holds the current values,
// matrices, batches and buffer copies.
Pipeline pipeline;

namespace {

// Vertex inputs of the layer's own programs beyond the built-in ones, which keep the
// locations the translated materials bind (ShaderInput).
enum LineInput : GLuint {
    // These locations carry a segment's other end and are bound by name beside the built-in
    // inputs. Only the line VAOs enable them.
    kInputOther = 6,
    kInputOtherColor = 7,
    kInputOtherTexCoord = 8,
};

// A wide line's four corners, in the order of the two triangles that cover it.
const uint32_t kQuadCorners[6] = {0, 1, 2, 2, 1, 3};

// What a strip's vertex carries beyond both ends' positions: colours or not, and texture
// coordinates, a weight, or neither. One VAO each, made at set-up.
struct LineLayout {
    // Texture coordinates and the weight share one slot, so textured takes precedence over weight.
    bool colours;
    bool textured;
    bool weight;
    // Floats per strip vertex: 6 for both positions, 8 for both colours, then 4 for both texture
    // coordinates or 1 for the weight. Example: colours with texture give 6 + 8 + 4 = 18.
    int floats() const { return 6 + (colours ? 8 : 0) + (textured ? 4 : weight ? 1 : 0); }
};
// Listed in lineLayoutIndex's order, where colours add 1, weight 2 and texture 4. So index 5 is
// colours with texture, and no entry has both texture and weight.
constexpr LineLayout kStripLayouts[Pipeline::kLineLayouts] = {
    {false, false, false}, {true, false, false}, {false, false, true},
    {true, false, true},   {false, true, false}, {true, true, false}};

int lineLayoutIndex(bool colours, bool textured, bool weight) {
    // Example: colours with weight give 1 + 2 = 3. With texture on, the weight is not counted, so
    // colours with texture give 5.
    return (colours ? 1 : 0) + (textured ? 4 : weight ? 2 : 0);
}

// Each program is one combination of primitive, texturing, fog, line smoothing,
// colour per vertex or one colour for the draw, and lines of double weight among them;
// what a combination does not use is compiled out, varyings included, since the
// rasteriser sets up every varying of every triangle it draws.
const char kVertexShader[] = R"(
in vec4 vgl_Vertex;
in vec4 vgl_Color;
uniform mat4 u_mvp;
#if ONE_COLOUR
vec4 v_color;  // the fragment shader's uniform says it; nothing is passed on
#else
out vec4 v_color;
#endif
#if TEXTURE
in vec4 vgl_MultiTexCoord0;
uniform mat4 u_textureMatrix;
out vec4 v_tex;
#endif
#if FOG
uniform mat4 u_modelView;
out float v_fogDepth;
#endif
#if LINE && WEIGHTED
in vec4 vgl_MultiTexCoord0;  // an untextured line's weight
flat out float v_weight;
#endif
#if LINE
in vec4 a_other;
in vec4 a_otherColor;
in vec4 a_otherTexCoord;
uniform vec2 u_viewport;
uniform float u_halfWidth;
#if SMOOTH
out vec2 v_line;
flat out float v_halfLength;
#endif
#else
uniform float u_pointSize;
uniform vec2 u_viewport;
#endif
void main() {
#if LINE
    // Four vertices a segment, each with both ends: the segment is cut to the view
    // volume, then widened on the screen by the line width in pixels. The vertex's
    // place among the four says which corner it is: end A or B, one side or the other.
    vec2 a_corner = vec2(float((gl_VertexID >> 1) & 1), float((gl_VertexID & 1) * 2 - 1));
    vec4 a = vec4(vgl_Vertex.xyz, 1.0), b = vec4(a_other.xyz, 1.0);
    vec4 ca = u_mvp * a, cb = u_mvp * b;
    // Cut to the view volume, as the desktop pipeline clips lines: a line leaving the
    // picture ends at its edge (a smooth one fading there). ta and tb say where on the
    // segment the ends now are.
    float ta = 0.0, tb = 1.0;
    const vec4 kPlanes[6] = vec4[6](vec4(0, 0, 1, 1), vec4(0, 0, -1, 1), vec4(1, 0, 0, 1),
                                    vec4(-1, 0, 0, 1), vec4(0, 1, 0, 1), vec4(0, -1, 0, 1));
    bool outside = false;
    vec4 a0 = ca, b0 = cb;
    for (int i = 0; i < 6; ++i) {
        vec4 pa = mix(a0, b0, ta), pb = mix(a0, b0, tb);
        float da = dot(kPlanes[i], pa), db = dot(kPlanes[i], pb);
        if (da < 0.0 && db < 0.0) {
            outside = true;
        } else if (da < 0.0) {
            ta = mix(ta, tb, da / (da - db));
        } else if (db < 0.0) {
            tb = mix(tb, ta, db / (db - da));
        }
    }
    if (outside) {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        v_color = vec4(0.0);
#if TEXTURE
        v_tex = vec4(0.0);
#endif
#if FOG
        v_fogDepth = 0.0;
#endif
#if SMOOTH
        v_line = vec2(0.0);
        v_halfLength = 0.0;
#endif
        return;
    }
    ca = mix(a0, b0, ta);
    cb = mix(a0, b0, tb);
    vec2 sa = ca.xy / ca.w * u_viewport, sb = cb.xy / cb.w * u_viewport;
    vec2 d = sb - sa;
    float len = length(d);
    vec2 dir = len > 1e-6 ? d / len : vec2(1.0, 0.0);
    bool atB = a_corner.x > 0.5;
    float end = atB ? 1.0 : -1.0;
#if SMOOTH
    // A smooth line is a rectangle whose edges and ends fade over a pixel.
    vec2 across = vec2(-dir.y, dir.x);
    vec2 shift = dir * (end * 0.5);
    v_line = vec2(a_corner.y * u_halfWidth, end * (0.5 * len + 0.5));
    v_halfLength = 0.5 * len;
#else
    // Aliased wide lines grow along the minor axis and keep desktop GL's half-open
    // ends: the first pixel whose diamond the line leaves is drawn, the last is not.
    vec2 across = abs(d.x) >= abs(d.y) ? vec2(0.0, 1.0) : vec2(1.0, 0.0);
    vec2 shift = -dir * (0.5 / max(abs(dir.x), abs(dir.y)));
#endif
    vec4 c = atB ? cb : ca;
    c.xy += (across * (a_corner.y * u_halfWidth) + shift) / u_viewport * c.w;
    gl_Position = c;
    float along = atB ? tb : ta;
#if WEIGHTED
    v_weight = vgl_MultiTexCoord0.x;
#endif
    v_color = mix(vgl_Color, a_otherColor, along);
#if TEXTURE
    v_tex = u_textureMatrix * mix(vgl_MultiTexCoord0, a_otherTexCoord, along);
#endif
#if FOG
    v_fogDepth = abs(mix((u_modelView * a).z, (u_modelView * b).z, along));
#endif
#else
    gl_Position = u_mvp * vgl_Vertex;
    v_color = vgl_Color;
#if TEXTURE
    v_tex = u_textureMatrix * vgl_MultiTexCoord0;
#endif
#if FOG
    v_fogDepth = abs((u_modelView * vgl_Vertex).z);
#endif
#if POINT
    // Desktop GL's aliased points: a whole number of pixels wide, centred on a pixel's
    // centre when odd and on a pixel's corner when even.
    float size = max(1.0, roundEven(u_pointSize));
    vec2 p = (gl_Position.xy / gl_Position.w + 1.0) * u_viewport;
    p = mod(size, 2.0) == 1.0 ? floor(p) + 0.5 : floor(p + 0.5);
    gl_Position.xy = (p / u_viewport - 1.0) * gl_Position.w;
    gl_PointSize = size;
#endif
#endif
}
)";

// The fragment stage applies colour, then texture, smooth-line coverage, fog and weight, in that
// order. TEXTURE 1 multiplies by the texture, 2 replaces the colour, 3 multiplies by an
// anisotropic sample. FOG 1, 2 and 3 are linear, exponential and squared exponential, and u_fog
// holds density, start and end.
const char kFragmentShader[] = R"(
#if ONE_COLOUR
uniform vec4 u_colour;
#else
in vec4 v_color;
#endif
#if TEXTURE
in vec4 v_tex;
uniform sampler2D u_texture;
uniform float u_anisotropy;
#endif
#if FOG
in float v_fogDepth;
uniform vec4 u_fogColor;
uniform vec3 u_fog;
#endif
#if LINE && WEIGHTED
flat in float v_weight;  // 2 for a line drawn once for two
uniform vec2 u_double;   // what weighs double: alpha where the blend scales by it, else colour
#endif
#if LINE && SMOOTH
in vec2 v_line;
flat in float v_halfLength;
uniform float u_lineHalfWidth;
#endif
out vec4 fragColor;
void main() {
#if ONE_COLOUR
    vec4 c = u_colour;
#else
    vec4 c = v_color;
#endif
#if TEXTURE == 1
    c *= texture(u_texture, v_tex.xy);
#elif TEXTURE == 2
    c = texture(u_texture, v_tex.xy);
#elif TEXTURE == 3
    // Anisotropic filtering as two trilinear taps along the footprint's long axis,
    // each at the level its share of the footprint needs.
    vec2 size = vec2(textureSize(u_texture, 0));
    vec2 du = dFdx(v_tex.xy), dv = dFdy(v_tex.xy);
    float lu = length(du * size), lv = length(dv * size);
    float longest = max(lu, lv), shortest = max(min(lu, lv), 1e-6);
    float taps = clamp(longest / shortest, 1.0, u_anisotropy);
    vec2 along = (lu > lv ? du : dv) * (0.25 * (taps - 1.0));
    float level = log2(max(longest / taps, 1e-6));
    c *= 0.5 * (textureLod(u_texture, v_tex.xy + along, level) +
                textureLod(u_texture, v_tex.xy - along, level));
#endif
#if LINE && SMOOTH
    c.a *= clamp(u_lineHalfWidth + 0.5 - abs(v_line.x), 0.0, 1.0) *
           clamp(v_halfLength + 0.5 - abs(v_line.y), 0.0, 1.0);
#endif
#if FOG == 1
    float f = clamp((u_fog.z - v_fogDepth) / (u_fog.z - u_fog.y), 0.0, 1.0);
#elif FOG == 2
    float f = clamp(exp(-u_fog.x * v_fogDepth), 0.0, 1.0);
#elif FOG == 3
    float fd = u_fog.x * v_fogDepth;
    float f = clamp(exp(-fd * fd), 0.0, 1.0);
#endif
#if FOG
    c.rgb = mix(u_fogColor.rgb, c.rgb, f);
#endif
#if LINE && WEIGHTED
    if (v_weight > 1.5) {
        // What the second draw would have added: past an alpha of 1 the colour carries it.
        c.rgb *= u_double.y;
        c.a *= u_double.x;
        if (c.a > 1.0) {
            c.rgb = min(c.rgb * c.a, 1.0);
            c.a = 1.0;
        }
    }
#endif
    fragColor = c;
}
)";

// Each stage is the shared header, then the variant's defines, then the body. A compile failure is
// logged, but the handle is still returned, so the failure shows again at link.
GLuint compileStage(GLenum stage, const char* defines, const char* body) {
    const char* parts[3] = {"#version 300 es\nprecision highp float;\n", defines, body};
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "The drawing layer's %s shader does not compile:\n%s\n",
                     stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
    }
    return shader;
}

void bindInputLocations(GLuint program) {
    // Fixed locations take effect only if bound before the link. The VAOs made in ready() rely on
    // them, as no attribute location is ever queried.
    for (GLuint i = 0; i < kInputCount; ++i) glBindAttribLocation(program, i, kShaderInputNames[i]);
    glBindAttribLocation(program, kInputOther, "a_other");
    glBindAttribLocation(program, kInputOtherColor, "a_otherColor");
    glBindAttribLocation(program, kInputOtherTexCoord, "a_otherTexCoord");
}

}  // namespace

// ---- Programs ------------------------------------------------------------------------

int Pipeline::variantFor(Primitive kind, bool colorIsFog, bool oneColour, bool weighted) const {
    // Packs the variant into bits: primitive kind in bits 0-1, texture mode in 2-3, fog mode in
    // 4-5, smooth line in 6, one colour in 7, weighted line in 8. Example: a modulated texture (1)
    // with linear fog (1) adds 4 + 16 = 20 to the kind.
    const ServerState& s = state;
    int texture = 0;
    if (s.texture2D) {
        // Replace mode discards the colour, so the anisotropic variant is chosen only for
        // modulation, and only when the bound texture's recorded value exceeds 1.
        texture = s.texEnvMode == GL_REPLACE ? 2 : 1;
        if (texture == 1 && anisotropyOfBound() > 1.0f) texture = 3;
    }
    int fog = 0;
    // Fog that would mix a colour with itself is left out.
    if (s.fog && !(colorIsFog && texture == 0))
        fog = s.fogMode == GL_LINEAR ? 1 : s.fogMode == GL_EXP2 ? 3 : 2;
    // Only strip-drawn lines can be smooth. flush asks for Triangles when the GL draws the lines
    // itself.
    const int smooth = kind == Primitive::Lines && s.lineSmooth ? 1 : 0;
    return static_cast<int>(kind) | texture << 2 | fog << 4 | smooth << 6 | (oneColour ? 1 << 7 : 0) |
           (weighted && kind == Primitive::Lines ? 1 << 8 : 0);
}

// Programs are compiled on first use and kept in programs_, indexed by variant. A non-zero handle
// marks one that already exists.
Pipeline::Program& Pipeline::program(int variant) {
    Program& p = programs_[variant];
    if (p.handle) return p;
    // Reads back the fields variantFor packed, from the same bit positions.
    const int kind = variant & 3, texture = (variant >> 2) & 3, fog = (variant >> 4) & 3;
    const int smooth = (variant >> 6) & 1, oneColour = (variant >> 7) & 1;
    const int weighted = (variant >> 8) & 1;
    char defines[200];
    std::snprintf(defines, sizeof defines,
                  "#define LINE %d\n#define POINT %d\n#define TEXTURE %d\n#define FOG %d\n"
                  "#define SMOOTH %d\n#define ONE_COLOUR %d\n#define WEIGHTED %d\n",
                  kind == static_cast<int>(Primitive::Lines) ? 1 : 0,
                  kind == static_cast<int>(Primitive::Points) ? 1 : 0, texture, fog, smooth,
                  oneColour, weighted);
    // Both stages get the same defines, so each varying is declared on both sides or on neither.
    const GLuint vertex = compileStage(GL_VERTEX_SHADER, defines, kVertexShader);
    const GLuint fragment = compileStage(GL_FRAGMENT_SHADER, defines, kFragmentShader);
    p.handle = glCreateProgram();
    glAttachShader(p.handle, vertex);
    glAttachShader(p.handle, fragment);
    bindInputLocations(p.handle);
    glLinkProgram(p.handle);
    // The shaders can go once the program is linked, since it keeps what it needs.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(p.handle, GL_LINK_STATUS, &linked);
    // A failed link is logged. The handle is kept and its uniform locations come back -1.
    if (!linked) {
        char log[1024] = {};
        glGetProgramInfoLog(p.handle, sizeof log, nullptr, log);
        std::fprintf(stderr, "The drawing layer's program does not link:\n%s\n", log);
    }
    // Uniforms a variant compiled out come back as -1. GL ignores updates to location -1, so the
    // plain uniform calls in setUniforms are harmless for them.
    p.mvp = glGetUniformLocation(p.handle, "u_mvp");
    p.modelView = glGetUniformLocation(p.handle, "u_modelView");
    p.textureMatrix = glGetUniformLocation(p.handle, "u_textureMatrix");
    p.pointSize = glGetUniformLocation(p.handle, "u_pointSize");
    p.viewport = glGetUniformLocation(p.handle, "u_viewport");
    p.halfWidth = glGetUniformLocation(p.handle, "u_halfWidth");
    p.lineHalfWidth = glGetUniformLocation(p.handle, "u_lineHalfWidth");
    p.fogColor = glGetUniformLocation(p.handle, "u_fogColor");
    p.fog = glGetUniformLocation(p.handle, "u_fog");
    p.anisotropy = glGetUniformLocation(p.handle, "u_anisotropy");
    p.colour = glGetUniformLocation(p.handle, "u_colour");
    p.weight = glGetUniformLocation(p.handle, "u_double");
    // Setting the sampler to unit 0 needs the program bound, so it is bound briefly and the
    // client's current program is put back.
    glUseProgram(p.handle);
    glUniform1i(glGetUniformLocation(p.handle, "u_texture"), 0);
    glUseProgram(currentProgram_);
    return p;
}

void Pipeline::setUniforms(const Program& p, Primitive kind, const float* colour) {
    const ServerState& s = state;
    // The colour uniform exists only in one-colour variants.
    if (p.colour >= 0) glUniform4fv(p.colour, 1, colour);
    // Stack 1 times stack 0: the model-view (stack 0) applies first, then the projection (stack
    // 1). Stack 2 is the texture matrix.
    const Mat4 mvp = mat4Multiply(stacks[1].top(), stacks[0].top());
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp.m);
    glUniformMatrix4fv(p.modelView, 1, GL_FALSE, stacks[0].top().m);
    glUniformMatrix4fv(p.textureMatrix, 1, GL_FALSE, stacks[2].top().m);
    if (kind != Primitive::Triangles) {
        // Half the viewport's size, so the shader turns clip xy into pixels from the centre. An
        // 800 x 600 viewport gives (400, 300), so an NDC x of 1 lies 400 pixels right of centre.
        glUniform2f(p.viewport, 0.5f * static_cast<float>(s.viewport[2]),
                    0.5f * static_cast<float>(s.viewport[3]));
    }
    if (kind == Primitive::Points) glUniform1f(p.pointSize, s.pointSize);
    if (kind == Primitive::Lines) {
        // The segment is widened in pixels of the current viewport; a smooth line gets
        // half a pixel more on each side for its fading edge.
        const float half = 0.5f * std::max(s.lineWidth, 1.0f) + (s.lineSmooth ? 0.5f : 0.0f);
        glUniform1f(p.halfWidth, half);
        glUniform1f(p.lineHalfWidth, 0.5f * s.lineWidth);
        if (p.weight >= 0) {
            // With an alpha-scaled blend, a double weight doubles alpha: (2, 1). With GL_ONE it
            // doubles the colour: (1, 2). The shader scales alpha by x and colour by y.
            const bool byAlpha = s.blendSource == GL_SRC_ALPHA;
            glUniform2f(p.weight, byAlpha ? 2.0f : 1.0f, byAlpha ? 1.0f : 2.0f);
        }
    }
    if (p.anisotropy >= 0) glUniform1f(p.anisotropy, anisotropyOfBound());
    // Fog uniforms are sent only when fog is on.
    if (s.fog) {
        glUniform4fv(p.fogColor, 1, s.fogColor);
        glUniform3f(p.fog, s.fogDensity, s.fogStart, s.fogEnd);
    }
}

void Pipeline::setBuiltInUniforms(GLuint program) {
    // Only programs registered through linked() get the built-in matrices; any other program draws
    // with the uniforms the client set.
    UserProgram* user = userProgram(program);
    if (!user) return;
    const Mat4 mvp = mat4Multiply(stacks[1].top(), stacks[0].top());
    float normal[9];
    // Built from the model-view alone, as the inverse transpose of its upper 3 x 3.
    mat4NormalMatrix(stacks[0].top(), normal);
    if (user->modelView >= 0) glUniformMatrix4fv(user->modelView, 1, GL_FALSE, stacks[0].top().m);
    if (user->projection >= 0) glUniformMatrix4fv(user->projection, 1, GL_FALSE, stacks[1].top().m);
    if (user->mvp >= 0) glUniformMatrix4fv(user->mvp, 1, GL_FALSE, mvp.m);
    if (user->normal >= 0) glUniformMatrix3fv(user->normal, 1, GL_FALSE, normal);
}

Pipeline::UserProgram* Pipeline::userProgram(GLuint handle) {
    for (UserProgram& p : userPrograms_) {
        if (p.handle == handle) return &p;
    }
    return nullptr;
}

void Pipeline::linked(GLuint handle) {
    // Called after every link of a client program. Locations are looked up again each time, since
    // a relink can move them, and an existing record is updated in place.
    UserProgram* p = userProgram(handle);
    if (!p) {
        userPrograms_.push_back(UserProgram());
        p = &userPrograms_.back();
        p->handle = handle;
    }
    p->modelView = glGetUniformLocation(handle, "vgl_ModelViewMatrix");
    p->projection = glGetUniformLocation(handle, "vgl_ProjectionMatrix");
    p->mvp = glGetUniformLocation(handle, "vgl_ModelViewProjectionMatrix");
    p->normal = glGetUniformLocation(handle, "vgl_NormalMatrix");
}

void Pipeline::useProgram(GLuint handle) {
    // Tracks the client's program so that repeated binds are skipped. The layer's own programs are
    // bound only around a draw, and currentProgram_ is restored afterwards.
    if (currentProgram_ != handle) {
        glUseProgram(handle);
        currentProgram_ = handle;
    }
}

// ---- Set-up ----------------------------------------------------------------------------

void Pipeline::ready() {
    // Set-up runs once, on the first draw, as it needs a current context. A non-zero first VAO
    // name marks it as done.
    if (vaos_[0]) return;
    // Three VAOs: one for batches, one for meshes in buffer objects, and one left bound between
    // draws.
    glGenVertexArrays(3, vaos_);
    glGenBuffers(1, &streamBuffer_);
    glGenBuffers(1, &lineIndexBuffer_);
    glGenBuffers(1, &streamIndexBuffer_);

    // Triangles and points: position, colour and texture coordinate, interleaved.
    glBindVertexArray(vaos_[kBatchVao]);
    // The stream buffer backs the batch VAO and every line VAO, and each draw refills it.
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    // Batch vertices are kVertexFloats wide, with position at float 0, colour at 3 and texture
    // coordinate at 7. fetch() and packLineCorners read the same offsets.
    const GLsizei vertexBytes = kVertexFloats * sizeof(float);
    glEnableVertexAttribArray(kInputVertex);
    glVertexAttribPointer(kInputVertex, 3, GL_FLOAT, GL_FALSE, vertexBytes, nullptr);
    glEnableVertexAttribArray(kInputColor);
    glVertexAttribPointer(kInputColor, 4, GL_FLOAT, GL_FALSE, vertexBytes,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(kInputTexCoord0);
    glVertexAttribPointer(kInputTexCoord0, 2, GL_FLOAT, GL_FALSE, vertexBytes,
                          reinterpret_cast<const void*>(7 * sizeof(float)));

    // Lines: four vertices a segment, indexed as two triangles, in one of the layouts.
    glGenVertexArrays(kLineLayouts, lineVaos_);
    for (int i = 0; i < kLineLayouts; ++i) {
        const LineLayout& layout = kStripLayouts[i];
        glBindVertexArray(lineVaos_[i]);
        glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
        // The element binding is VAO state, so each line VAO records the shared index buffer here.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, lineIndexBuffer_);
        const GLsizei stride = layout.floats() * static_cast<GLsizei>(sizeof(float));
        int at = 0;
        // Offsets grow only for present attributes, in the order packLineCorners writes them.
        // Example: colours with texture place the positions at 0 and 3, the colours at 6 and 10,
        // and the texture coordinates at 14 and 16, with a stride of 18 floats.
        const auto attach = [&](GLuint input, GLint size, bool present) {
            if (!present) return;
            glEnableVertexAttribArray(input);
            glVertexAttribPointer(input, size, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(at * sizeof(float)));
            at += size;
        };
        attach(kInputVertex, 3, true);
        attach(kInputOther, 3, true);
        attach(kInputColor, 4, layout.colours);
        attach(kInputOtherColor, 4, layout.colours);
        // A weight is one float, read as vgl_MultiTexCoord0.x. The GL fills the other components
        // with its defaults.
        attach(kInputTexCoord0, layout.textured ? 2 : 1, layout.textured || layout.weight);
        attach(kInputOtherTexCoord, 2, layout.textured);
    }
    // Index storage for 4096 segments is made up front.
    reserveLineIndices(4096);
    // The upload VAO stays bound between draws, so array and element bindings made outside the
    // layer land there, not in the VAOs the layer draws with.
    glBindVertexArray(vaos_[kUploadVao]);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // Stays 1 if the query writes nothing.
    GLfloat range[2] = {1, 1};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    widestLine_ = range[1];

    // Capacity is reserved so that the first batches do not reallocate.
    batch_.reserve(1 << 16);
    primitive_.reserve(64);
}

bool Pipeline::drawsLinesItself() const {
    // The GL draws a line itself only when it is aliased and its width is within both the driver's
    // range and the layer's limit. Otherwise the line is built from strips.
    return !state.lineSmooth && state.lineWidth <= std::min(widestLine_, lineWidthLimit_);
}

// ---- Batches ---------------------------------------------------------------------------

void Pipeline::flush() {
    // Nothing is pending, so no program or buffer is touched.
    if (batchCount_ == 0) return;
    ready();
    const Primitive kind = batchKind_;
    // A segment's two vertices follow each other in the batch, as GL_LINES takes them;
    // such lines are shaded as triangles are.
    const bool glLines = kind == Primitive::Lines && drawsLinesItself();
    const Primitive shading = glLines ? Primitive::Triangles : kind;
    GLuint drawProgram = currentProgram_;
    // A client program draws as it is, given only the built-in matrices. Otherwise the variant for
    // this batch's state is chosen.
    if (userProgramActive()) {
        setBuiltInUniforms(drawProgram);
    } else {
        // colorIsFog is false here, so batches keep fog even when their colour matches the fog
        // colour.
        const Program& p = program(variantFor(shading, false, batchOneColour_, batchWeighted_));
        drawProgram = p.handle;
        glUseProgram(drawProgram);
        setUniforms(p, shading, batchColour_);
    }
    const bool strips = kind == Primitive::Lines && !glLines;
    if (strips) {
        // A user's program reads whatever it declares, so it gets everything.
        const bool textured = state.texture2D || userProgramActive();
        // Colours are included when the batch's vertices differ or a client program reads them.
        // The weight is included only when there are no texture coordinates to share its slot.
        const int layout = lineLayoutIndex(!batchOneColour_ || userProgramActive(), textured,
                                           batchWeighted_ && !textured);
        glBindVertexArray(lineVaos_[layout]);
        glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
        // packLineCorners uploads into the bound stream buffer and leaves the layout's VAO bound.
        packLineCorners(layout);
    } else {
        glBindVertexArray(vaos_[kBatchVao]);
        glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
        // A new store each time: the renderer may still be reading the last one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.size() * sizeof(float)),
                     batch_.data(), GL_STREAM_DRAW);
    }
    if (glLines) {
        // glLineWidth is called only on a change, and a width of zero or less is never passed.
        if (glLineWidth_ != state.lineWidth && state.lineWidth > 0) {
            glLineWidth_ = state.lineWidth;
            glLineWidth(glLineWidth_);
        }
        // Lines count segments while triangles count vertices, so a segment batch draws twice its
        // count.
        glDrawArrays(GL_LINES, 0, 2 * batchCount_);
    } else if (strips) {
        // Six indices per segment: two triangles over its four corners.
        glDrawElements(GL_TRIANGLES, 6 * batchCount_, GL_UNSIGNED_INT, nullptr);
    } else {
        glDrawArrays(kind == Primitive::Points ? GL_POINTS : GL_TRIANGLES, 0, batchCount_);
    }
    // Restores the upload VAO and the client's program, then empties the batch. The weight flag
    // resets here; the one-colour flag is set again by the next noteColour.
    glBindVertexArray(vaos_[kUploadVao]);
    if (drawProgram != currentProgram_) glUseProgram(currentProgram_);
    batch_.clear();
    batchCount_ = 0;
    batchWeighted_ = false;
}

// Indices of the two triangles of each segment's four corners, for the most segments a
// draw has had; made again only when a draw has more. Every line VAO holds the buffer.
void Pipeline::reserveLineIndices(int segments) {
    // Grows at least twofold. Example: with 4096 segments made, a draw of 5000 makes room for
    // 8192. Segment 1's indices are 4, 5, 6, 6, 5, 7.
    if (segments <= lineIndexSegments_) return;
    lineIndexSegments_ = std::max(segments, 2 * lineIndexSegments_);
    std::vector<uint32_t> indices(static_cast<size_t>(lineIndexSegments_) * 6);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint32_t>(i / 6 * 4) + kQuadCorners[i % 6];
    // Any line VAO will do, since all of them share the index buffer. Callers bind the VAO they
    // draw with afterwards.
    glBindVertexArray(lineVaos_[0]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4),
                 indices.data(), GL_STATIC_DRAW);
}

// The batch's segments as four vertices each, carrying both ends and only what the
// draw's program reads: colours where they differ, texture coordinates where a texture
// is on, the weight where a line weighs double. One instance a segment, with both ends
// in it, measured slower on llvmpipe than the four vertices.
void Pipeline::packLineCorners(int layoutIndex) {
    // Each segment's first corner is written once and copied to the other three. The corners
    // differ only by gl_VertexID, whose low two bits give the end and the side; this holds because
    // every segment starts at a multiple of four.
    const LineLayout& layout = kStripLayouts[layoutIndex];
    const int floats = layout.floats();
    // resize keeps the vector's capacity, so batches of a similar size allocate nothing.
    lineVertices_.resize(static_cast<size_t>(batchCount_) * 4 * static_cast<size_t>(floats));
    float* out = lineVertices_.data();
    const float* segment = batch_.data();
    for (int i = 0; i < batchCount_; ++i, segment += 2 * kVertexFloats) {
        float* first = out;
        // Both ends' values of one attribute, A's then B's.
        const auto both = [&](int offset, int count) {
            std::memcpy(out, segment + offset, static_cast<size_t>(count) * sizeof(float));
            std::memcpy(out + count, segment + kVertexFloats + offset,
                        static_cast<size_t>(count) * sizeof(float));
            out += 2 * count;
        };
        both(0, 3);
        if (layout.colours) both(3, 4);
        if (layout.textured) both(7, 2);
        else if (layout.weight) *out++ = segment[7];
        for (int corner = 1; corner < 4; ++corner, out += floats)
            std::memcpy(out, first, static_cast<size_t>(floats) * sizeof(float));
    }
    // A new buffer store each flush, as for triangles.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lineVertices_.size() * sizeof(float)),
                 lineVertices_.data(), GL_STREAM_DRAW);
    // Rebuilding the indices may bind lineVaos_[0], so the draw's own VAO is bound again last.
    reserveLineIndices(batchCount_);
    glBindVertexArray(lineVaos_[layoutIndex]);
}

float* Pipeline::reserve(Primitive kind, int vertices) {
    // One batch is one draw call, so a different primitive kind draws the pending batch first.
    if (batchCount_ > 0 && batchKind_ != kind) flush();
    batchKind_ = kind;
    const size_t at = batch_.size();
    batch_.resize(at + static_cast<size_t>(vertices) * kVertexFloats);
    // The pointer points into batch_ and stays valid only until the next reserve resizes it, so
    // callers copy their vertices in at once.
    return batch_.data() + at;
}

// Whether every vertex of the batch has the first one's colour: the colour is then a
// uniform, not a value the rasteriser sets up and interpolates for every primitive.
void Pipeline::noteColour(const Vertex& v) {
    const float* colour = v.f + 3;
    // The first vertex of a batch sets the colour. Callers reserve first, because a flush inside
    // reserve resets batchCount_.
    if (batchCount_ == 0) {
        std::memcpy(batchColour_, colour, sizeof batchColour_);
        batchOneColour_ = true;
    } else if (batchOneColour_ && std::memcmp(batchColour_, colour, sizeof batchColour_) != 0) {
        batchOneColour_ = false;
    }
}

void Pipeline::addTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    float* out = reserve(Primitive::Triangles, 3);
    // batchCount_ rises only after all three are noted, so b and c are compared with a's colour.
    noteColour(a);
    noteColour(b);
    noteColour(c);
    std::memcpy(out, a.f, sizeof a.f);
    std::memcpy(out + kVertexFloats, b.f, sizeof b.f);
    std::memcpy(out + 2 * kVertexFloats, c.f, sizeof c.f);
    // Triangles count vertices, three each.
    batchCount_ += 3;
}

void Pipeline::addSegment(const Vertex& a, const Vertex& b) {
    float* out = reserve(Primitive::Lines, 2);
    noteColour(a);
    noteColour(b);
    std::memcpy(out, a.f, sizeof a.f);
    std::memcpy(out + kVertexFloats, b.f, sizeof b.f);
    // An untextured line's texture coordinate carries its weight instead; a program of
    // the client's own reads its coordinates whatever is enabled.
    if (!state.texture2D && !userProgramActive()) {
        out[7] = out[kVertexFloats + 7] = segmentWeight_;
        batchWeighted_ = batchWeighted_ || segmentWeight_ != 1;
    }
    // Each segment counts once. flush doubles this for GL_LINES and makes four corners each for
    // strips.
    batchCount_ += 1;
}

void Pipeline::addPoint(const Vertex& a) {
    float* out = reserve(Primitive::Points, 1);
    noteColour(a);
    std::memcpy(out, a.f, sizeof a.f);
    batchCount_ += 1;
}

// ---- Primitive assembly --------------------------------------------------------------

void Pipeline::beginPrimitive(GLenum mode) {
    mode_ = mode;
    // Clears what the previous primitive held, so a strip or fan starts fresh.
    primitive_.clear();
    emitted_ = 0;
}

void Pipeline::polygonEdges(const Vertex* corners, int count) {
    // Each edge runs from one corner to the next, and the last corner closes back to the first.
    for (int i = 0; i < count; ++i) addSegment(corners[i], corners[(i + 1) % count]);
}

void Pipeline::vertex(const Vertex& v) {
    // Wireframe turns every polygon into segments in the line batch.
    const bool wire = state.polygonMode == GL_LINE;
    switch (mode_) {
    case GL_POINTS:
        addPoint(v);
        return;
    case GL_LINES:
        // Even vertices wait in held_[0], and each odd one completes a segment. A lone last vertex
        // is dropped.
        if (emitted_++ % 2 == 0) {
            held_[0] = v;
        } else {
            addSegment(held_[0], v);
        }
        return;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
        // held_[1] keeps the first vertex for the loop's closing segment, while held_[0] is always
        // the previous vertex.
        if (emitted_ == 0) held_[1] = v;  // the loop's first point
        if (emitted_++ > 0) addSegment(held_[0], v);
        held_[0] = v;
        return;
    case GL_TRIANGLES:
        // The three slots fill in turn, and a triangle is made on every third vertex. One or two
        // trailing vertices are dropped.
        held_[emitted_++ % 3] = v;
        if (emitted_ % 3 == 0) {
            if (wire) {
                polygonEdges(held_, 3);
            } else {
                addTriangle(held_[0], held_[1], held_[2]);
            }
        }
        return;
    case GL_QUADS:
        held_[emitted_++ % 4] = v;
        if (emitted_ % 4 == 0) {
            if (wire) {
                polygonEdges(held_, 4);
            } else {
                // A quad is split along its 0-2 diagonal into (0,1,2) and (0,2,3).
                addTriangle(held_[0], held_[1], held_[2]);
                addTriangle(held_[0], held_[2], held_[3]);
            }
        }
        return;
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP: {
        const int n = emitted_++;
        if (n >= 2) {
            // Every second triangle is turned round, so all face the same way.
            const bool odd = n % 2 == 1;
            // Example: vertices v0 to v3 give (v0, v1, v2), then at n = 3 (v2, v1, v3), keeping
            // the first triangle's winding. A quad strip makes the same triangles, two per quad.
            const Vertex& a = held_[odd ? 1 : 0];
            const Vertex& b = held_[odd ? 0 : 1];
            if (wire) {
                const Vertex corners[3] = {a, b, v};
                polygonEdges(corners, 3);
            } else {
                addTriangle(a, b, v);
            }
        }
        held_[0] = held_[1];
        held_[1] = v;
        return;
    }
    case GL_TRIANGLE_FAN:
    case GL_POLYGON: {
        const int n = emitted_++;
        // held_[2] keeps the first vertex, the fan's centre, and held_[1] keeps the previous one.
        if (n == 0) held_[2] = v;
        if (mode_ == GL_POLYGON && wire) {
            // A polygon's outline is its boundary, not its triangles' edges.
            if (n > 0) addSegment(held_[1], v);
        } else if (n >= 2) {
            if (wire) {
                const Vertex corners[3] = {held_[2], held_[1], v};
                polygonEdges(corners, 3);
            } else {
                // Example: v0 to v3 give (v0, v1, v2) and (v0, v2, v3).
                addTriangle(held_[2], held_[1], v);
            }
        }
        held_[1] = v;
        return;
    }
    default:
        // Modes not listed add nothing.
        return;
    }
}

void Pipeline::endPrimitive() {
    // A loop with at least two vertices closes from the last back to the first. A polygon's
    // outline closes once it has three.
    if (mode_ == GL_LINE_LOOP && emitted_ > 1) addSegment(held_[0], held_[1]);
    if (mode_ == GL_POLYGON && state.polygonMode == GL_LINE && emitted_ > 2)
        addSegment(held_[1], held_[2]);
    mode_ = kNoPrimitive;
}

// ---- Arrays ----------------------------------------------------------------------------

const uint8_t* Pipeline::arrayBase(const ArrayPointer& a) const {
    // With no buffer bound, the pointer is client memory. Otherwise it is an offset into the
    // buffer's CPU copy, and the result is null when no copy exists.
    if (a.buffer == 0) return static_cast<const uint8_t*>(a.pointer);
    const BufferShadow* shadow = findShadow(a.buffer);
    if (!shadow) return nullptr;
    return shadow->bytes.data() + reinterpret_cast<uintptr_t>(a.pointer);
}

void Pipeline::fetch(int index, const uint8_t* const bases[3], Vertex& v) const {
    const ClientState& c = client;
    // Position, colour and first texture coordinate, each with the values used when its array is
    // off and for components the array leaves out.
    const ArrayPointer* arrays[3] = {&c.vertex, &c.color, &c.texCoord[0]};
    const float defaults[3][4] = {{0, 0, 0, 1},
                                  {state.color[0], state.color[1], state.color[2], state.color[3]},
                                  {texCoord_[0], texCoord_[1], 0, 1}};
    const int offsets[3] = {0, 3, 7};
    const int widths[3] = {3, 4, 2};
    for (int k = 0; k < 3; ++k) {
        float* out = v.f + offsets[k];
        const ArrayPointer& a = *arrays[k];
        if (!bases[k]) {
            std::memcpy(out, defaults[k], sizeof(float) * widths[k]);
            continue;
        }
        // A stride of 0 means tightly packed, size floats per vertex.
        const GLsizei stride = a.stride ? a.stride : a.size * static_cast<GLsizei>(sizeof(float));
        const float* in = reinterpret_cast<const float*>(bases[k] + static_cast<size_t>(stride) * index);
        // Components past the array's size come from the defaults: a two-component position gets z
        // = 0, and a three-component colour takes the current alpha.
        for (int i = 0; i < widths[k]; ++i) out[i] = i < a.size ? in[i] : defaults[k][i];
    }
}

void Pipeline::drawArrays(GLenum mode, int first, int count, GLenum indexType,
                          const void* indices) {
    // Nothing is drawn without a vertex array or without vertices.
    if (count <= 0 || !client.vertex.enabled) return;
    const ClientState& c = client;
    // Meshes in buffer objects drawn filled go to the GL as they are; everything else
    // is assembled here, from client memory or from the buffers' copies.
    if (indices != nullptr || indexType != 0) {
        // drawBuffered returns false for anything it does not take, and the call then carries on
        // to assembly here.
        if (drawBuffered(mode, count, indexType, indices)) return;
    }
    const uint8_t* bases[3] = {arrayBase(c.vertex), c.color.enabled ? arrayBase(c.color) : nullptr,
                               c.texCoord[0].enabled ? arrayBase(c.texCoord[0]) : nullptr};
    // A vertex array in a buffer with no copy draws nothing.
    if (!bases[0]) return;
    const uint8_t* indexBytes = nullptr;
    if (indexType != 0) {
        if (c.elementBuffer != 0) {
            const BufferShadow* shadow = findShadow(c.elementBuffer);
            if (!shadow) return;
            indexBytes = shadow->bytes.data() + reinterpret_cast<uintptr_t>(indices);
        } else {
            indexBytes = static_cast<const uint8_t*>(indices);
        }
    }
    // Wireframe indexed triangles or quads drawn with the layer's own programs go through
    // drawEdgesOnce. This happens when blending is off, or when an adding blend lets one weighted
    // draw stand in for two.
    if (indexBytes && state.polygonMode == GL_LINE && !userProgramActive() &&
        (mode == GL_TRIANGLES || mode == GL_QUADS) && (!state.blend || blendAddsEdgesTwice())) {
        drawEdgesOnce(mode, count, bases, indexBytes, indexType);
        return;
    }
    beginPrimitive(mode);
    Vertex v;
    for (int i = 0; i < count; ++i) {
        // Unindexed draws count up from first; indexed draws read each index.
        const int index = indexBytes ? indexAt(indexBytes, indexType, i) : first + i;
        fetch(index, bases, v);
        vertex(v);
    }
    endPrimitive();
}

int Pipeline::indexAt(const uint8_t* indexBytes, GLenum indexType, int i) {
    // Any type other than 16- or 32-bit is read as unsigned bytes.
    if (indexType == GL_UNSIGNED_SHORT) return reinterpret_cast<const uint16_t*>(indexBytes)[i];
    if (indexType == GL_UNSIGNED_INT)
        return static_cast<int>(reinterpret_cast<const uint32_t*>(indexBytes)[i]);
    return indexBytes[i];
}

// Whether drawing a line twice adds its colour twice, so that one draw of it weighing
// double gives the same picture: the blend adds to what is there, and the depth test
// lets the second draw through where the first passed.
bool Pipeline::blendAddsEdgesTwice() const {
    const ServerState& s = state;
    // The blend adds when the destination is kept whole and the source is added either scaled by
    // alpha or as it is.
    const bool adds = s.blendDestination == GL_ONE &&
                      (s.blendSource == GL_SRC_ALPHA || s.blendSource == GL_ONE);
    // A second draw passes wherever the first did when depth testing is off, depth writes are off,
    // or the test accepts equal depths.
    const bool passesAgain = !s.depthTest || !s.depthMask || s.depthFunc == GL_LEQUAL ||
                             s.depthFunc == GL_GEQUAL || s.depthFunc == GL_EQUAL ||
                             s.depthFunc == GL_ALWAYS;
    // The weight is the strips' own, and rides where an untextured line's texture
    // coordinate would: lines the GL draws itself, and textured ones, have none.
    return adds && passesAgain && !drawsLinesItself() && !s.texture2D;
}

// A mesh's outline: an edge two polygons share is drawn once. With blending off the
// repeat would put the same colour and depth on the same pixels; with blending that
// adds, it is drawn where it first comes, weighing double.
void Pipeline::drawEdgesOnce(GLenum mode, int count, const uint8_t* const bases[3],
                             const uint8_t* indexBytes, GLenum indexType) {
    // Trailing indices that do not make a whole polygon are skipped.
    const int corners = mode == GL_QUADS ? 4 : 3;
    const int polygons = count / corners;
    size_t size = 64;
    while (size < static_cast<size_t>(polygons) * corners * 2) size *= 2;
    if (edges_.size() < size) {
        edges_.resize(size);
        edgeCounts_.resize(size);
    }
    std::fill(edges_.begin(), edges_.begin() + static_cast<std::ptrdiff_t>(size), kNoEdge);
    // shift is 64 minus the table's bit count, so the hash keeps the product's top bits. A table
    // of 1024 slots gives a shift of 54 and slots 0 to 1023.
    int shift = 64;
    for (size_t n = size; n > 1; n /= 2) --shift;
    // Open addressing on the edge's two indices, smaller first.
    const auto slotOf = [&](uint32_t a, uint32_t b) {
        // The smaller index goes in the high half, so edges a-b and b-a share one key.
        const uint64_t key = static_cast<uint64_t>(std::min(a, b)) << 32 | std::max(a, b);
        size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
        while (edges_[slot] != kNoEdge && edges_[slot] != key) slot = (slot + 1) & (size - 1);
        if (edges_[slot] == kNoEdge) {
            edges_[slot] = key;
            // A new edge starts with a count of 0.
            edgeCounts_[slot] = 0;
        }
        return slot;
    };
    Vertex v[4];
    uint32_t index[4];
    // `weight` says of an edge's count how much to draw it with, 0 for not at all.
    const auto eachPolygon = [&](auto weight) {
        for (int p = 0; p < polygons; ++p) {
            for (int k = 0; k < corners; ++k)
                index[k] = static_cast<uint32_t>(indexAt(indexBytes, indexType, p * corners + k));
            // A polygon's corners are fetched once, and only if one of its edges is drawn.
            bool fetched = false;
            for (int k = 0; k < corners; ++k) {
                const int next = (k + 1) % corners;
                const int w = weight(edgeCounts_[slotOf(index[k], index[next])]);
                if (w == 0) continue;
                if (!fetched) {
                    for (int i = 0; i < corners; ++i) fetch(static_cast<int>(index[i]), bases, v[i]);
                    fetched = true;
                }
                // The weight reaches addSegment through segmentWeight_.
                segmentWeight_ = static_cast<float>(w);
                addSegment(v[k], v[next]);
            }
        }
        // Restored so that later segments weigh 1.
        segmentWeight_ = 1;
    };
    if (!state.blend) {
        // With blending off, the first polygon to reach an edge draws it, and later ones skip it.
        eachPolygon([](uint8_t& n) { return n++ == 0 ? 1 : 0; });
        return;
    }
    // Counted first (two, or more); then an edge of two polygons is drawn once at
    // double weight, any other each time it comes.
    eachPolygon([](uint8_t& n) {
        // Counts stop at 3, which still tells two apart from more without overflowing the byte.
        n = static_cast<uint8_t>(std::min(n + 1, 3));
        return 0;
    });
    eachPolygon([](uint8_t& n) {
        // A shared edge (count 2) is drawn once at weight 2, then zeroed so its second polygon
        // skips it. An edge of one polygon, or of three or more, is drawn at weight 1 each time it
        // comes.
        if (n != 2) return n == 0 ? 0 : 1;
        n = 0;
        return 2;
    });
}

bool Pipeline::drawBuffered(GLenum mode, int count, GLenum indexType, const void* indices) {
    const ClientState& c = client;
    // Only filled triangles and quads go to the GL from buffers; wireframe and other modes are
    // assembled.
    if (state.polygonMode != GL_FILL || (mode != GL_TRIANGLES && mode != GL_QUADS)) return false;
    if (c.elementBuffer == 0 || c.vertex.buffer == 0) return false;
    if (c.color.enabled && c.color.buffer == 0) return false;
    if (c.texCoord[0].enabled && c.texCoord[0].buffer == 0) return false;
    // Pending batches are drawn first, to keep the order of calls.
    flush();
    ready();

    GLuint elements = c.elementBuffer;
    const void* offset = indices;
    int drawCount = count;
    // Quads become a cached triangle index buffer, read from offset 0. Example: 40 quad indices
    // make 60 triangle indices.
    if (mode == GL_QUADS) {
        if (!quadTriangles(c.elementBuffer, indexType, indices, count, elements)) return false;
        offset = nullptr;
        drawCount = count / 4 * 6;
    }

    GLuint drawProgram = currentProgram_;
    if (userProgramActive()) {
        setBuiltInUniforms(drawProgram);
    } else {
        // When there is no colour array and the current colour equals the fog colour, variantFor
        // may leave fog out, since on untextured meshes it would change nothing.
        const bool colorIsFog = !c.color.enabled && state.color[0] == state.fogColor[0] &&
                                state.color[1] == state.fogColor[1] &&
                                state.color[2] == state.fogColor[2];
        const Program& p =
            program(variantFor(Primitive::Triangles, colorIsFog, !c.color.enabled, false));
        drawProgram = p.handle;
        glUseProgram(drawProgram);
        setUniforms(p, Primitive::Triangles, state.color);
    }
    glBindVertexArray(vaos_[kMeshVao]);
    const auto attach = [](GLuint input, const ArrayPointer& a, bool normalized) {
        glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
        glEnableVertexAttribArray(input);
        glVertexAttribPointer(input, a.size, a.type, normalized ? GL_TRUE : GL_FALSE, a.stride,
                              a.pointer);
    };
    // The mesh VAO is shared by every mesh, so all inputs are disabled before this mesh's arrays
    // are attached.
    for (GLuint input = 0; input < kMaxInputs; ++input) glDisableVertexAttribArray(input);
    attach(kInputVertex, c.vertex, false);
    if (c.color.enabled) {
        attach(kInputColor, c.color, false);
    } else {
        // With its array off, the colour comes from the current value, which the GL holds outside
        // the VAO.
        glVertexAttrib4fv(kInputColor, state.color);
    }
    if (c.texCoord[0].enabled) {
        attach(kInputTexCoord0, c.texCoord[0], false);
    } else {
        glVertexAttrib4f(kInputTexCoord0, texCoord_[0], texCoord_[1], 0, 1);
    }
    // A client program may read normals, a secondary colour, a second texture coordinate and
    // generic inputs, so those held in buffers are attached as well.
    if (userProgramActive()) {
        if (c.normal.enabled && c.normal.buffer) attach(kInputNormal, c.normal, false);
        if (c.secondaryColor.enabled && c.secondaryColor.buffer)
            attach(kInputSecondaryColor, c.secondaryColor, false);
        if (c.texCoord[1].enabled && c.texCoord[1].buffer) attach(kInputTexCoord1, c.texCoord[1], false);
        for (GLuint input = kInputCount; input < kMaxInputs; ++input) {
            const ArrayPointer& a = c.generic[input];
            if (a.enabled && a.buffer) attach(input, a, a.normalized);
        }
    }
    // Bound after the VAO, because the element binding is part of it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
    glDrawElements(GL_TRIANGLES, drawCount, indexType, offset);
    glBindVertexArray(vaos_[kUploadVao]);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (drawProgram != currentProgram_) glUseProgram(currentProgram_);
    return true;
}

bool Pipeline::quadTriangles(GLuint elementBuffer, GLenum indexType, const void* indices,
                             int count, GLuint& triangles) {
    // Only 16-bit quad indices are rewritten; anything else goes back to assembly.
    if (indexType != GL_UNSIGNED_SHORT) return false;
    const BufferShadow* shadow = findShadow(elementBuffer);
    if (!shadow) return false;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(indices);
    for (QuadIndexCache& entry : quadCache_) {
        // A hit needs the same buffer, the same version of its copy, the same offset and the same
        // count.
        if (entry.source == elementBuffer && entry.version == shadow->version &&
            entry.offset == offset && entry.count == count) {
            triangles = entry.triangles;
            return true;
        }
    }
    // Made once per index buffer: the quads' corners as two triangles each.
    const uint16_t* in = reinterpret_cast<const uint16_t*>(shadow->bytes.data() + offset);
    std::vector<uint16_t> out(static_cast<size_t>(count / 4) * 6);
    // Example: the quad 0, 1, 2, 3 becomes 0, 1, 2 and 0, 2, 3.
    for (int q = 0; q < count / 4; ++q) {
        const uint16_t* corner = in + 4 * q;
        uint16_t* t = out.data() + 6 * q;
        t[0] = corner[0]; t[1] = corner[1]; t[2] = corner[2];
        t[3] = corner[0]; t[4] = corner[2]; t[5] = corner[3];
    }
    QuadIndexCache entry;
    entry.source = elementBuffer;
    entry.version = shadow->version;
    entry.offset = offset;
    entry.count = count;
    // This buffer's entries for other versions or ranges are emptied, and the GL buffer of the
    // last one found is reused for the new indices.
    for (QuadIndexCache& old : quadCache_) {
        if (old.source == elementBuffer) {
            entry.triangles = old.triangles;
            old = QuadIndexCache();
        }
    }
    if (!entry.triangles) glGenBuffers(1, &entry.triangles);
    // The upload VAO is bound so that the element binding below changes no other VAO.
    glBindVertexArray(vaos_[kUploadVao]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, entry.triangles);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(out.size() * 2), out.data(),
                 GL_STATIC_DRAW);
    quadCache_.push_back(entry);
    triangles = entry.triangles;
    return true;
}

// ---- Textures ------------------------------------------------------------------------------

void Pipeline::bindTexture(GLenum target, GLuint texture) {
    // Only unit 0's 2D texture is tracked, because the layer's programs sample unit 0.
    if (target == GL_TEXTURE_2D && activeUnit_ == 0) bound2D_ = texture;
}

void Pipeline::setAnisotropy(float value) {
    // Values are kept per texture name, and a repeat replaces the old one.
    for (TextureAnisotropy& t : anisotropy_) {
        if (t.texture == bound2D_) {
            t.value = value;
            return;
        }
    }
    anisotropy_.push_back({bound2D_, value});
}

float Pipeline::anisotropyOfBound() const {
    for (const TextureAnisotropy& t : anisotropy_) {
        if (t.texture == bound2D_) return t.value;
    }
    // A texture with no recorded value counts as 1, which never chooses the anisotropic variant.
    return 1.0f;
}

// ---- Buffer copies -----------------------------------------------------------------------

Pipeline::BufferShadow* Pipeline::findShadow(GLuint buffer) {
    // Linear search; a slot whose buffer is 0 is free.
    for (BufferShadow& s : shadows_) {
        if (s.buffer == buffer) return &s;
    }
    return nullptr;
}

const Pipeline::BufferShadow* Pipeline::findShadow(GLuint buffer) const {
    for (const BufferShadow& s : shadows_) {
        if (s.buffer == buffer) return &s;
    }
    return nullptr;
}

Pipeline::BufferShadow& Pipeline::shadow(GLuint buffer) {
    if (BufferShadow* s = findShadow(buffer)) return *s;
    // A freed slot is reused before the list grows.
    for (BufferShadow& s : shadows_) {
        if (s.buffer == 0) {
            s.buffer = buffer;
            return s;
        }
    }
    shadows_.push_back(BufferShadow());
    shadows_.back().buffer = buffer;
    return shadows_.back();
}

void Pipeline::dropShadow(GLuint buffer) {
    if (BufferShadow* s = findShadow(buffer)) {
        // Frees the slot and bumps its version, so quad indices cached from its old contents no
        // longer match.
        s->buffer = 0;
        s->bytes.clear();
        ++s->version;
    }
}
