// Follows the arithmetic of the desktop drivers' fixed-function stacks (single
// precision, axis-aligned turns filled in directly) so that both programs place every
// vertex on the same pixel.
#include "gles/Matrix.h"

#include <cmath>

namespace {

// Kept in double so the degree-to-radian factor is formed in double and rounded to float only
// once, in mat4Rotation.
constexpr double kPi = 3.14159265358979323846;

// Copies the sixteen values in the order given, which is column-major: entries 0 to 3 are the
// first column, and entries 12 to 14 hold a translation.
Mat4 columns(const float (&values)[16]) {
    Mat4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = values[i];
    return r;
}

}  // namespace

Mat4 mat4Identity() {
    return columns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

Mat4 mat4Multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            // Column-major product. Entry (row, column) sums a's row, read at stride 4, times b's
            // column, read as four consecutive floats. Example: with a a translation by (5,0,0)
            // and b the identity, r equals a. A point is moved by b first, then by a.
            r.m[4 * column + row] = a.m[row] * b.m[4 * column] + a.m[4 + row] * b.m[4 * column + 1] +
                                    a.m[8 + row] * b.m[4 * column + 2] +
                                    a.m[12 + row] * b.m[4 * column + 3];
        }
    }
    return r;
}

Mat4 mat4Translation(float x, float y, float z) {
    Mat4 r = mat4Identity();
    // Column-major keeps the translation in the last column, entries 12, 13 and 14, so the point
    // (1,2,3,1) comes out as (1+x, 2+y, 3+z, 1).
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Mat4 mat4Scaling(float x, float y, float z) {
    Mat4 r = mat4Identity();
    // The diagonal entries 0, 5 and 10 scale x, y and z, while entry 15 stays 1.
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

Mat4 mat4Rotation(float degrees, float x, float y, float z) {
    // The factor is rounded to float once and the product stays in single precision, so the sine
    // and cosine below are taken in float.
    const float radians = degrees * static_cast<float>(kPi / 180.0);
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    Mat4 r = mat4Identity();
    // A turn about one axis is written out, so a quarter turn stays exactly 0 and 1
    // where the general formula would leave rounding in the other entries.
    if (x == 0.0f && y == 0.0f && z != 0.0f) {
        // Only the axis's sign counts here, so (0,0,-7) turns as (0,0,-1). A negative axis flips
        // the sine's sign and leaves the cosine. About +z, the point (1,0,0) goes to (c, s, 0).
        const float sign = z < 0 ? -1.0f : 1.0f;
        r.m[0] = c;
        r.m[5] = c;
        r.m[4] = -s * sign;
        r.m[1] = s * sign;
        return r;
    }
    if (x == 0.0f && z == 0.0f && y != 0.0f) {
        // About +y the sine sits at entries 8 and 2, so (0,0,1) goes to (s, 0, c), turning z
        // toward x.
        const float sign = y < 0 ? -1.0f : 1.0f;
        r.m[0] = c;
        r.m[10] = c;
        r.m[8] = s * sign;
        r.m[2] = -s * sign;
        return r;
    }
    if (y == 0.0f && z == 0.0f && x != 0.0f) {
        // About +x, the point (0,1,0) goes to (0, c, s) through entries 5 and 6.
        const float sign = x < 0 ? -1.0f : 1.0f;
        r.m[5] = c;
        r.m[10] = c;
        r.m[9] = -s * sign;
        r.m[6] = s * sign;
        return r;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    // An axis no longer than 1e-4 leaves the identity. So does a NaN length, because it fails the
    // comparison.
    if (!(length > 1.0e-4f)) return r;
    // Normalised so that the axis (0,3,4) turns as (0,0.6,0.8). The single-axis cases above need
    // no such step, since only their sign is read.
    x /= length;
    y /= length;
    z /= length;
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, yz = y * z, zx = z * x;
    const float xs = x * s, ys = y * s, zs = z * s;
    const float oneMinusC = 1.0f - c;
    // The general axis-angle matrix, written column-major. Entries 4 and 1 hold the z-sine terms
    // with opposite signs, as in the z-only case above.
    r.m[0] = oneMinusC * xx + c;
    r.m[4] = oneMinusC * xy - zs;
    r.m[8] = oneMinusC * zx + ys;
    r.m[1] = oneMinusC * xy + zs;
    r.m[5] = oneMinusC * yy + c;
    r.m[9] = oneMinusC * yz - xs;
    r.m[2] = oneMinusC * zx - ys;
    r.m[6] = oneMinusC * yz + xs;
    r.m[10] = oneMinusC * zz + c;
    return r;
}

Mat4 mat4Ortho(double left, double right, double bottom, double top, double nearZ, double farZ) {
    Mat4 r = mat4Identity();
    // Maps left..right to -1..1 in double, then rounds. Example: left 0 and right 640 give a scale
    // of 2/640 = 0.003125 and an offset of -(640+0)/640 = -1, so x = 0 lands at -1 and x = 640 at
    // 1.
    r.m[0] = static_cast<float>(2.0 / (right - left));
    r.m[5] = static_cast<float>(2.0 / (top - bottom));
    // Negative because eye-space z is negated: z = -nearZ maps to depth -1 and z = -farZ maps to
    // +1.
    r.m[10] = static_cast<float>(-2.0 / (farZ - nearZ));
    r.m[12] = static_cast<float>(-(right + left) / (right - left));
    r.m[13] = static_cast<float>(-(top + bottom) / (top - bottom));
    r.m[14] = static_cast<float>(-(farZ + nearZ) / (farZ - nearZ));
    return r;
}

Mat4 mat4Frustum(double left, double right, double bottom, double top, double nearZ,
                 double farZ) {
    // Starts from zeros with only entry 11 at -1. That puts -z_eye into w, which gives the
    // perspective divide.
    Mat4 r = columns({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0});
    // Scales by nearZ over the half-width, so a point on the near plane at x = right ends at x/w =
    // 1. Entries 8 and 9 shift an off-centre frustum.
    r.m[0] = static_cast<float>(2.0 * nearZ / (right - left));
    r.m[5] = static_cast<float>(2.0 * nearZ / (top - bottom));
    r.m[8] = static_cast<float>((right + left) / (right - left));
    r.m[9] = static_cast<float>((top + bottom) / (top - bottom));
    r.m[10] = static_cast<float>(-(farZ + nearZ) / (farZ - nearZ));
    r.m[14] = static_cast<float>(-2.0 * farZ * nearZ / (farZ - nearZ));
    return r;
}

Mat4 mat4Perspective(double fovyDegrees, double aspect, double nearZ, double farZ) {
    // Half the vertical field of view, in radians, kept in double. Example: a fovy of 90 gives
    // pi/4 and a cotangent of 1, so with aspect 2 the x scale is 0.5 and the y scale is 1.
    const double radians = fovyDegrees / 2 * kPi / 180;
    const double deltaZ = farZ - nearZ;
    const double sine = std::sin(radians);
    // A flat depth range, a zero half-angle sine or a zero aspect would divide by zero, so each of
    // these returns the identity instead of a projection.
    if (deltaZ == 0 || sine == 0 || aspect == 0) return mat4Identity();
    const double cotangent = std::cos(radians) / sine;
    Mat4 r = columns({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0});
    r.m[0] = static_cast<float>(cotangent / aspect);
    r.m[5] = static_cast<float>(cotangent);
    r.m[10] = static_cast<float>(-(farZ + nearZ) / deltaZ);
    r.m[14] = static_cast<float>(-2 * nearZ * farZ / deltaZ);
    return r;
}

void mat4NormalMatrix(const Mat4& mv, float out[9]) {
    // a, b and c are the first row of the upper 3 x 3 (entries 0, 4 and 8 in column-major), d to f
    // are the second row and g to i the third.
    const float a = mv.m[0], b = mv.m[4], c = mv.m[8];
    const float d = mv.m[1], e = mv.m[5], f = mv.m[9];
    const float g = mv.m[2], h = mv.m[6], i = mv.m[10];
    // Cofactors of the first row, which also give the determinant by expansion along that row.
    const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    // A singular matrix, such as a scale by zero, gives k = 0 and so an all-zero result instead of
    // a division by zero. Example: a uniform scale by 2 has diagonal cofactors of 4 and a
    // determinant of 8, so the diagonal of out is 0.5.
    const float k = det != 0.0f ? 1.0f / det : 0.0f;
    // Inverse transpose = cofactor matrix / det, stored column-major.
    out[0] = c00 * k;
    out[1] = (c * h - b * i) * k;
    out[2] = (b * f - c * e) * k;
    out[3] = c01 * k;
    out[4] = (a * i - c * g) * k;
    out[5] = (c * d - a * f) * k;
    out[6] = c02 * k;
    out[7] = (b * g - a * h) * k;
    out[8] = (a * e - b * d) * k;
}

bool MatrixStack::push() {
    // top_ holds kDepth matrices and depth_ indexes the top one, so a push at depth_ 31 (32
    // matrices) is refused. A new top starts as a copy of the one below it.
    if (depth_ + 1 >= kDepth) return false;
    top_[depth_ + 1] = top_[depth_];
    ++depth_;
    return true;
}

bool MatrixStack::pop() {
    // The bottom matrix is never popped. Popping only moves depth_ down, and the old entry is
    // overwritten by the next push.
    if (depth_ == 0) return false;
    --depth_;
    return true;
}
