// The bound texture, whole, on the rectangle from (-halfWidth, -1) to (halfWidth, 1) of
// the current matrices: with identity matrices (halfWidth 1) it fills the viewport, as
// the copies of whole pictures need; the clip overlay's plane is 4:3.
#pragma once

#include "core/GL.h"

inline void drawTexturedQuad(float halfWidth = 1.0f) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-halfWidth, -1);
    glTexCoord2f(1, 0);
    glVertex2f(halfWidth, -1);
    glTexCoord2f(1, 1);
    glVertex2f(halfWidth, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-halfWidth, 1);
    glEnd();
}
