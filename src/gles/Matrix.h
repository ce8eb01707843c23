// The fixed-function transform state for GL contexts that have none: 4 x 4 matrices
// stored column by column as GL takes them, and the stacks that scenes push and pop.
// Plain arithmetic only, so it can be checked against a desktop driver's own stacks.
#pragma once

struct Mat4 {
    float m[16];
};

Mat4 mat4Identity();
// a * b: b is applied first, as glMultMatrix appends to the current matrix.
Mat4 mat4Multiply(const Mat4& a, const Mat4& b);
Mat4 mat4Translation(float x, float y, float z);
Mat4 mat4Scaling(float x, float y, float z);
// A turn by `degrees` about (x, y, z); a zero axis gives the identity, as GL does.
Mat4 mat4Rotation(float degrees, float x, float y, float z);
Mat4 mat4Ortho(double left, double right, double bottom, double top, double nearZ, double farZ);
Mat4 mat4Frustum(double left, double right, double bottom, double top, double nearZ, double farZ);
Mat4 mat4Perspective(double fovyDegrees, double aspect, double nearZ, double farZ);
// The inverse transpose of the upper 3 x 3, column by column: what turns normals.
void mat4NormalMatrix(const Mat4& modelView, float out[9]);

// One matrix mode's stack. Pushing past the depth or popping the last matrix is
// refused, as GL refuses it with a stack error, and the top stays as it was.
class MatrixStack {
public:
    static constexpr int kDepth = 32;

    MatrixStack() { top_[0] = mat4Identity(); }
    const Mat4& top() const { return top_[depth_]; }
    void load(const Mat4& m) { top_[depth_] = m; }
    void multiply(const Mat4& m) { top_[depth_] = mat4Multiply(top_[depth_], m); }
    bool push();
    bool pop();
    int depth() const { return depth_ + 1; }

private:
    Mat4 top_[kDepth];
    int depth_ = 0;
};
