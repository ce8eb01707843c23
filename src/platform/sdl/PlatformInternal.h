// What the platform's files tell each other about the way out; not for other layers.
#pragma once

#include <string>

// Ends the process through the shutdown when a signal has asked for it; called where
// the main thread can safely stop (event polling, the buffer swap, after the error box).
void exitIfInterrupted();

// Puts the display back into its recorded mode, once; nothing when no mode was set.
void windowRestoreDisplay();
bool windowModeSwitched();
// Restores the display, then destroys the context and the window.
void windowRelease();

// The GL back end's part of the window: entry points loaded once the context is current
// (a message in `error` when they cannot be), and whatever the frame still holds handed
// to the GL before the buffers swap.
bool loadGLEntryPoints(std::string& error);
void finishGLFrame();
