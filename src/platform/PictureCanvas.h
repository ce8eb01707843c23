// The off-screen canvas every platform draws a fixed-size picture into when its window
// (or page) has another size, and the presentation that scales it there between black
// bars. Drawn through core/GL.h, so the OpenGL ES build's drawing layer keeps track of
// everything it changes.
#pragma once

#include "core/GL.h"

// Off-screen picture at the requested size, used while the drawable has another size.
struct PictureCanvas {
    GLuint framebuffer = 0;  // 0: not made yet
    GLuint colour = 0;       // a texture: the presentation draws it as a quad
    GLuint depth = 0;
    bool failed = false;     // could not be made: the picture goes out as it is
    bool active = false;     // this frame draws into it
};

// Makes the canvas with the depth buffer framebuffer 0 has (24 bits where it has none);
// false, with a line on stderr, when the GL cannot.
bool makePictureCanvas(PictureCanvas& canvas, int width, int height);
// Between frames: binds the canvas for the next frame when it is `wanted` (making it at
// width x height the first time), or framebuffer 0 when the canvas was bound and is no
// longer wanted.
void choosePictureCanvas(PictureCanvas& canvas, bool wanted, int width, int height);
// Deletes the canvas (binding framebuffer 0 when it has one), to be made again.
void releasePictureCanvas(PictureCanvas& canvas);
// The context the presentation's program lived in is gone: the next one compiles anew.
void forgetPresentProgram();
