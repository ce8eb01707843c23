// The drawing layer's arithmetic against the desktop driver: its matrix stacks against
// the driver's own for the calls the scenes make, and its GLSL ES text for the desktop
// built-ins the materials use.
#include "TestSupport.h"
#include "core/GL.h"
#include "gles/Matrix.h"
#include "gles/ShaderDialect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

// Each step is applied both to the driver's current matrix and to one MatrixStack, and after every
// step all 16 entries are compared. The steps therefore build on one another, and a wrong step
// spoils every comparison after it.
TEST(DrawingMath, MatrixStacksFollowTheDriversOwn) {
    requireGLContext();
    // Each Step pairs a driver call with the layer call meant to do the same thing. The name goes
    // into each failure message.
    struct Step {
        const char* name;
        std::function<void()> driver;
        std::function<void(MatrixStack&)> layer;
    };
    // Order matters here. The push saves the perspective-times-translation matrix, the pop
    // restores it, and ortho and frustum then multiply onto it. The rotations use a negative axis,
    // an axis of length 2 and an unnormalised axis, because the driver normalises the axis and the
    // layer must match. The last pop is below the bottom: the driver ignores it and raises an
    // error, which glGetError clears, and the comparison after it checks that the layer's refused
    // pop also left the top unchanged.
    const Step steps[] = {
        {"identity", [] { glLoadIdentity(); }, [](MatrixStack& s) { s.load(mat4Identity()); }},
        {"perspective", [] { gluPerspective(90.0, 4.0 / 3.0, 0.1, 1000.0); },
         [](MatrixStack& s) { s.multiply(mat4Perspective(90.0, 4.0 / 3.0, 0.1, 1000.0)); }},
        {"translate", [] { glTranslatef(1.5f, -2, -7.25f); },
         [](MatrixStack& s) { s.multiply(mat4Translation(1.5f, -2, -7.25f)); }},
        {"push", [] { glPushMatrix(); }, [](MatrixStack& s) { s.push(); }},
        {"rotate x", [] { glRotatef(90, 1, 0, 0); },
         [](MatrixStack& s) { s.multiply(mat4Rotation(90, 1, 0, 0)); }},
        {"rotate -y", [] { glRotatef(30, 0, -1, 0); },
         [](MatrixStack& s) { s.multiply(mat4Rotation(30, 0, -1, 0)); }},
        {"rotate z", [] { glRotatef(-47.5f, 0, 0, 2); },
         [](MatrixStack& s) { s.multiply(mat4Rotation(-47.5f, 0, 0, 2)); }},
        {"rotate axis", [] { glRotatef(33, 0.3f, 1, -0.2f); },
         [](MatrixStack& s) { s.multiply(mat4Rotation(33, 0.3f, 1, -0.2f)); }},
        {"scale", [] { glScalef(2, 0.5f, -1); },
         [](MatrixStack& s) { s.multiply(mat4Scaling(2, 0.5f, -1)); }},
        {"pop", [] { glPopMatrix(); }, [](MatrixStack& s) { s.pop(); }},
        {"ortho", [] { glOrtho(0, 256, 0, 128, -2, 2); },
         [](MatrixStack& s) { s.multiply(mat4Ortho(0, 256, 0, 128, -2, 2)); }},
        {"frustum", [] { glFrustum(-1, 1, -0.75, 0.75, 1, 50); },
         [](MatrixStack& s) { s.multiply(mat4Frustum(-1, 1, -0.75, 0.75, 1, 50)); }},
        {"pop below the bottom is refused", [] { glPopMatrix(); glGetError(); },
         [](MatrixStack& s) { EXPECT_FALSE(s.pop()); }},
    };
    // Every step goes to the modelview stack, projections included, because only
    // GL_MODELVIEW_MATRIX is read back. The first step loads identity, so neither stack's starting
    // contents matter.
    glMatrixMode(GL_MODELVIEW);
    MatrixStack stack;
    for (const Step& step : steps) {
        step.driver();
        step.layer(stack);
        GLfloat driver[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, driver);
        for (int i = 0; i < 16; ++i) {
            // Entries are compared index by index, so the layer's m must use the column-major
            // order glGetFloatv returns. The tolerance grows with the magnitude: an entry of 0
            // allows 1e-5, and an entry of 1000 allows about 0.01.
            EXPECT_NEAR(stack.top().m[i], driver[i], 1e-5f * (1 + std::fabs(driver[i])))
                << step.name << ", entry " << i;
        }
    }
    // This leaves the driver's modelview at identity for later tests that share the context.
    glLoadIdentity();
}

TEST(DrawingMath, DesktopShadersBecomeGlslEsWithTheirOwnLineNumbers) {
    // Each row gives a stage, a desktop snippet, text the translation must contain and text it
    // must not contain. The rows cover these rules. Varying becomes out in a vertex shader and in
    // in a fragment shader, and attribute becomes in. Built-ins such as gl_Vertex and gl_FragColor
    // get a v prefix. texture2D becomes texture, except inside a comment. A user name that merely
    // begins with gl_ is left alone.
    const struct {
        ShaderStage stage;
        const char* source;
        const char* present;  // in the ES text
        const char* absent;   // not in it
    } rows[] = {
        {ShaderStage::Vertex, "#version 110\nvarying vec2 uv;\nvoid main() { uv = gl_MultiTexCoord0.xy; "
                              "gl_Position = ftransform(); }\n",
         "out vec2 uv;", "#version 110"},
        {ShaderStage::Vertex, "attribute vec3 tangent;\n", "in vec3 tangent;", "attribute"},
        {ShaderStage::Vertex, "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }",
         "vgl_ModelViewProjectionMatrix * vgl_Vertex", " gl_Vertex"},
        {ShaderStage::Fragment, "varying vec2 uv;\nuniform sampler2D t;\nvoid main() { "
                                "gl_FragColor = texture2D(t, uv); }",
         "vgl_FragColor = texture(t, uv)", "texture2D"},
        {ShaderStage::Fragment, "uniform samplerCube sky;\n// texture2D in a comment stays\n",
         "// texture2D in a comment stays", "samplerCube sky;\n// texture("},
        {ShaderStage::Fragment, "varying float gl_Colorful;\n", "in float gl_Colorful;", "vgl_Colorful"},
    };
    for (const auto& row : rows) {
        const std::string es = translateShaderToES(row.source, row.stage);
        // rfind with position 0 matches only at the very start, so the ES version line must come
        // first. The desktop version line must be replaced, not kept.
        EXPECT_EQ(es.rfind("#version 300 es\n", 0), 0u) << es;
        // Only the presence of this line is checked, not its position.
        EXPECT_NE(es.find("#line 1\n"), std::string::npos) << es;
        EXPECT_NE(es.find(row.present), std::string::npos) << row.source << "\n---\n" << es;
        EXPECT_EQ(es.find(row.absent), std::string::npos) << row.source << "\n---\n" << es;
    }
}
