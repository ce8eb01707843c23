// The ways a frame shows the two eyes: the red/cyan picture the scenes draw, the Dubois
// mix of two full-colour eyes for the same glasses, the two eyes side by side or one
// above the other for 3D screens and VR players, and one eye alone.
#pragma once

#include "core/Letterbox.h"

enum class StereoMode {
    RedCyan,         // both eyes through colour masks into one picture (the scenes' own way)
    Dubois,          // both in full colour, mixed per pixel by Dubois' least-squares matrices
    SideBySide,      // left eye in the left half, right eye in the right
    TopBottom,       // left eye above, right eye below
    HalfSideBySide,  // as side by side, each eye squeezed to half the width
    HalfTopBottom,   // as top-bottom, each eye squeezed to half the height
    Left,            // the left eye alone, in full colour
    Right            // the right eye alone
};

// The whole run's mode (--stereo); red/cyan unless the options say otherwise.
extern StereoMode stereoMode;

// "red-cyan", "dubois", "side-by-side", ...: false for a name that is none of them.
bool parseStereoMode(const char* name, StereoMode& mode);
const char* stereoModeName(StereoMode mode);
// Every name, separated by "|", for the usage.
const char* stereoModeNames();
// The whole frame when no size is given: 1600 x 600 side by side, 800 x 1200 top-bottom,
// otherwise 800 x 600.
void stereoFrameSize(StereoMode mode, int& width, int& height);

// Where the eyes go in a frame of a given size.
struct StereoLayout {
    bool separate = false;     // each eye drawn by itself in full colour into a target of
                               // its own, then shown from there (all but red/cyan)
    bool draws[2] = {true, true};  // the left and the right eye are drawn
    bool apart = false;        // the eyes lie in parts of the frame of their own
    bool mixed = false;        // combined per pixel (Dubois) rather than placed
    int pictureWidth = 800;    // each eye's 4:3 picture as it is drawn
    int pictureHeight = 600;
    float scale = 1.0f;        // its pixels per pixel of the 800 x 600 original
    LetterboxRect place[2];    // where the left and the right eye's picture land in the
                               // frame, squeezed in the half modes; bottom-up like GL
};
StereoLayout stereoLayout(StereoMode mode, int frameWidth, int frameHeight);

// The output of every frame in the run's mode.
class StereoOutput {
public:
    // For frames in `mode` of frameWidth x frameHeight at (0, 0) of the screen: the
    // eye targets at the picture's size and the mixing program. Again whenever the
    // frame's size changes; nothing for red/cyan, drawn straight to the screen (also
    // what an output that was never set up draws).
    void setUp(StereoMode mode, int frameWidth, int frameHeight);
    // One frame at `time`: `drawEye` draws the whole frame of the camera's selected
    // eyes into the current screen: straight there for red/cyan, else once per eye
    // into its target, each after `startEye` (the state every frame finds), after which
    // the eyes are shown on the screen.
    void draw(void (*drawEye)(float time), void (*startEye)(), float time);
    const StereoLayout& layout() const { return layout_; }

private:
    void combine() const;

    StereoLayout layout_;
    unsigned framebuffer_[2] = {0, 0};   // the eye targets' framebuffers
    unsigned texture_[2] = {0, 0};       // and their colour
};

extern StereoOutput stereoOutput;
