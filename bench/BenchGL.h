// The GL context the benchmarks draw in: a hidden window on the software rasteriser,
// opened once, with the heap setting the demo uses.
#pragma once

bool haveGLContext();

// Projection of the demo's view (90 degrees, 4:3) and a clean fixed-function state.
void resetBenchView();

// The scaled presentation's stage as --desktop has it: an 800 x 600 canvas texture in
// BGRA and a drawable of the given size without a depth buffer (a BGRA texture behind
// a framebuffer). Made once for each size and kept for the process.
struct PresentationStand {
    unsigned canvas = 0;             // the canvas's colour texture
    unsigned canvasFramebuffer = 0;  // the canvas with its depth buffer, to draw frames in
    unsigned framebuffer = 0;        // the drawable
};
PresentationStand presentationStand(int width, int height);
