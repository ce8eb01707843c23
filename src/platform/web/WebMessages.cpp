// Messages in the browser: every one on the console, and over the canvas as the page's
// "Error" text until the viewer's next click or key; a fatal one stays, stops the
// program and leaves the page in state "error".
#include "core/Fatal.h"
#include "platform/Platform.h"
#include "platform/web/WebInternal.h"

#include <emscripten/emscripten.h>

#include <cstdio>

namespace {
bool halted = false;  // a fatal error stopped the program
}

bool webHalted() { return halted; }

void webHalt() {
    halted = true;
    emscripten_cancel_main_loop();
}

// Someone is looking at a page, always.
bool platformAttended() { return true; }

namespace {
void showError(const char* text, bool lasting) {
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
    vornekkaShowError(text, lasting);
}
}  // namespace

// The show goes on: the text leaves with the viewer's next click or key.
void platformShowError(const char* text) { showError(text, false); }

void fatalErrorText(const char* text) {
    platformShutdown();
    showError(text, true);
    vornekkaSetState("error");
    webHalt();
    // Unwinds to the browser without ending the runtime: the page keeps its picture and
    // the text, and no later callback runs the program again.
    emscripten_exit_with_live_runtime();
}
