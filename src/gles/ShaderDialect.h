// Desktop GLSL (1.10 to 1.20, fixed-function built-ins and all) rewritten as GLSL ES
// 3.00, so the materials written for the desktop compile unchanged where only OpenGL
// ES or WebGL 2 is offered.
#pragma once

#include <string>

enum class ShaderStage { Vertex, Fragment };

// The names the rewritten text uses for the desktop built-ins; the pipeline binds its
// vertex inputs to these locations before every link.
enum ShaderInput : unsigned {
    kInputVertex = 0,
    kInputNormal = 1,
    kInputColor = 2,
    kInputSecondaryColor = 3,
    kInputTexCoord0 = 4,
    kInputTexCoord1 = 5,
    kInputCount = 6,
};
extern const char* const kShaderInputNames[kInputCount];

// The whole ES text: a version line and default precision in front (the source's own
// version line is dropped; a `#line` keeps the compile log's line numbers the
// source's), `attribute`/`varying`/`texture2D`/`textureCube`/`gl_FragColor` in their
// ES forms, and the built-in inputs and matrices as the pipeline's own names.
std::string translateShaderToES(const std::string& source, ShaderStage stage);
