// One pass over the text, identifier by identifier; comments and preprocessor lines
// other than the version line go through untouched.
#include "gles/ShaderDialect.h"

#include <cctype>
#include <cstring>

// Indexed by ShaderInput, in the same order as the `in` declarations of kVertexPrelude. So
// location kInputNormal (1) pairs with "vgl_Normal", the second attribute declared there.
const char* const kShaderInputNames[kInputCount] = {
    "vgl_Vertex", "vgl_Normal", "vgl_Color", "vgl_SecondaryColor", "vgl_MultiTexCoord0",
    "vgl_MultiTexCoord1"};

namespace {

struct Rename {
    const char* from;
    const char* vertex;    // null: not renamed in this stage
    const char* fragment;
};

// Matched against whole identifiers only, so `gl_Vertex` inside `gl_VertexID` is left alone. For
// example, `varying` becomes `out` in a vertex shader and `in` in a fragment shader, while
// `attribute` stays as written in a fragment shader.
const Rename kRenames[] = {
    {"attribute", "in", nullptr},
    {"varying", "out", "in"},
    {"texture2D", "texture", "texture"},
    {"textureCube", "texture", "texture"},
    {"texture2DLod", "textureLod", "textureLod"},
    {"ftransform", "vgl_ftransform", nullptr},
    {"gl_Vertex", "vgl_Vertex", nullptr},
    {"gl_Normal", "vgl_Normal", nullptr},
    {"gl_Color", "vgl_Color", nullptr},
    {"gl_SecondaryColor", "vgl_SecondaryColor", nullptr},
    {"gl_MultiTexCoord0", "vgl_MultiTexCoord0", nullptr},
    {"gl_MultiTexCoord1", "vgl_MultiTexCoord1", nullptr},
    {"gl_ModelViewMatrix", "vgl_ModelViewMatrix", "vgl_ModelViewMatrix"},
    {"gl_ProjectionMatrix", "vgl_ProjectionMatrix", "vgl_ProjectionMatrix"},
    {"gl_ModelViewProjectionMatrix", "vgl_ModelViewProjectionMatrix",
     "vgl_ModelViewProjectionMatrix"},
    {"gl_NormalMatrix", "vgl_NormalMatrix", "vgl_NormalMatrix"},
    {"gl_FragColor", nullptr, "vgl_FragColor"},
};

// Declares each vgl_ input and matrix the vertex renames can produce, plus vgl_ftransform, which
// the `ftransform` rename turns calls into.
const char kVertexPrelude[] =
    "in vec4 vgl_Vertex;\n"
    "in vec3 vgl_Normal;\n"
    "in vec4 vgl_Color;\n"
    "in vec4 vgl_SecondaryColor;\n"
    "in vec4 vgl_MultiTexCoord0;\n"
    "in vec4 vgl_MultiTexCoord1;\n"
    "uniform mat4 vgl_ModelViewMatrix;\n"
    "uniform mat4 vgl_ProjectionMatrix;\n"
    "uniform mat4 vgl_ModelViewProjectionMatrix;\n"
    "uniform mat3 vgl_NormalMatrix;\n"
    "vec4 vgl_ftransform() { return vgl_ModelViewProjectionMatrix * vgl_Vertex; }\n";

const char kFragmentPrelude[] =
    "uniform mat4 vgl_ModelViewMatrix;\n"
    "uniform mat4 vgl_ProjectionMatrix;\n"
    "uniform mat4 vgl_ModelViewProjectionMatrix;\n"
    "uniform mat3 vgl_NormalMatrix;\n"
    "out vec4 vgl_FragColor;\n";

bool identifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A linear search that takes the first entry whose `from` equals the word. Unknown words and
// entries with no name for this stage both return null, and the caller then copies the word
// unchanged.
const char* renamed(const std::string& word, ShaderStage stage) {
    for (const Rename& r : kRenames) {
        if (word == r.from) return stage == ShaderStage::Vertex ? r.vertex : r.fragment;
    }
    return nullptr;
}

// True for a line whose first token is `#version`.
bool versionLine(const std::string& text, size_t start, size_t end) {
    size_t i = start;
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= end || text[i] != '#') return false;
    ++i;
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    // compare clamps the length at the string's end, so a line holding only "#vers" compares
    // unequal and is kept.
    return text.compare(i, 7, "version") == 0;
}

}  // namespace

std::string translateShaderToES(const std::string& source, ShaderStage stage) {
    std::string out = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
    out += stage == ShaderStage::Vertex ? kVertexPrelude : kFragmentPrelude;
    out += "#line 1\n";
    // Leaves about a quarter extra room, because most renames are longer than the names they
    // replace.
    out.reserve(out.size() + source.size() + source.size() / 4);

    size_t i = 0;
    const size_t n = source.size();
    bool lineStart = true;
    while (i < n) {
        const char c = source[i];
        if (lineStart) {
            size_t end = source.find('\n', i);
            if (end == std::string::npos) end = n;
            // i stops on the newline, not past it. The next pass still sees lineStart, finds an
            // empty line, and then the newline branch copies the newline.
            if (versionLine(source, i, end)) {
                // Kept as an empty line so the numbering stays the source's.
                i = end;
                continue;
            }
            lineStart = false;
        }
        if (c == '\n') {
            out += c;
            ++i;
            lineStart = true;
            continue;
        }
        // Comments are copied verbatim, so names inside them are never renamed. An unterminated
        // block comment runs to the end of the text. A line comment stops before its newline, so
        // lineStart is still set afterwards.
        if (c == '/' && i + 1 < n && (source[i + 1] == '/' || source[i + 1] == '*')) {
            const bool block = source[i + 1] == '*';
            size_t end = block ? source.find("*/", i + 2) : source.find('\n', i);
            end = end == std::string::npos ? n : end + (block ? 2 : 0);
            out.append(source, i, end - i);
            i = end;
            continue;
        }
        // The whole identifier is read first, so `texture2DLod` is looked up as one word rather
        // than as `texture2D` followed by `Lod`.
        if (identifierStart(c)) {
            size_t end = i + 1;
            while (end < n && identifierPart(source[end])) ++end;
            const std::string word = source.substr(i, end - i);
            const char* replacement = renamed(word, stage);
            out += replacement ? replacement : word;
            i = end;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number's letters (1.0e5, 2u, 0x1F) are not identifiers.
            size_t end = i + 1;
            while (end < n && (identifierPart(source[end]) || source[end] == '.')) ++end;
            out.append(source, i, end - i);
            i = end;
            continue;
        }
        // Whitespace, operators and punctuation are copied one character at a time.
        out += c;
        ++i;
    }
    return out;
}
