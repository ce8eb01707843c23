#include "core/Fatal.h"

#include "platform/Platform.h"

#include <cstdlib>

void fatalErrorText(const char* text) {
    // The user reads the box on the desktop as it was, not on a switched display.
    platformShutdown();
    platformShowError(text);
    std::exit(1);
}
