// How a play fills its screen: the 800 x 600 picture scaled up (the canvas), or the
// picture drawn at the drawable's own 4:3 size, as a capture of that size draws it.
#pragma once

enum class PictureChoice { Auto, Native, Canvas };

// "auto", "native" or "800x600"; false for anything else.
bool parsePictureChoice(const char* text, PictureChoice& choice);
// A renderer that draws on the processor (llvmpipe, softpipe, SwiftShader), by the
// driver's GL_RENDERER string.
bool isSoftwareRenderer(const char* renderer);

// After the window opens and before startUp(): decides between the two, says on stderr
// which and why in one line, and for the native picture sizes it, its scale and the
// window's canvas to the drawable.
void choosePicture(PictureChoice choice);
// On a resize: a native picture follows the drawable, its render targets made again
// when its size changes. Nothing for the canvas, which the swap scales.
void followDrawable();
bool nativePicture();
// What the screen holds at (0, 0) in a play: the picture, or the whole frame of a
// stereo mode that places the eyes apart (the drawable then, each eye in its part).
void pictureFrameSize(int& width, int& height);
