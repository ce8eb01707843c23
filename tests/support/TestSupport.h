// Shared helpers for the tests: a GL context, temporary folders, files and pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Opens, once per process, a hidden 800 x 600 window with a GL context (SDL's
// offscreen driver, Mesa's llvmpipe) and loads the GL entry points. Fails the test
// when no context can be had.
void requireGLContext();

// A fresh, empty folder for this test process.
std::string makeTempDir(const std::string& tag);

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

// The data folder made by make-data in the build tree.
std::string buildDataDir();
std::string buildDir();

// RGB bytes of a rectangle of the current read framebuffer, bottom row first.
std::vector<uint8_t> readPixelsRGB(int x, int y, int width, int height);

// Descriptors this process holds open now; a reader that returns with one more left
// a file behind.
int openDescriptorCount();

// A PNG read through the project's reader, RGB, top row first; empty when unreadable.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int at(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};
Picture readPicture(const std::string& path);
// The picture at another size, each pixel the mean of the area it covers.
Picture resampled(const Picture& picture, int width, int height);
// Peak signal-to-noise ratio in dB over every sample of two pictures of one size: 99
// for equal pictures, -1 when the sizes differ.
double psnr(const Picture& a, const Picture& b);

// Runs a shell command, returns its exit status; stdout+stderr go to `output`.
int runCommand(const std::string& command, std::string& output);

// Runs `command` through sh on an X server of its own (xvfb-run with one screen of
// `screen` pixels, "800x600") and returns the command's own status. xvfb-run's status
// also tells of its clean-up, which can fail on a loaded machine after the command has
// ended as it should; only when the command never ran does that status stand.
int runOnOwnXServer(const std::string& screen, const std::string& command, std::string& output);
