// The millisecond wall clock (the page's performance.now) and the replaceable clock the
// video clips step on.
#include "platform/Platform.h"

#include <emscripten/emscripten.h>

namespace {
MillisecondSource clipClockSource = nullptr;  // null: the clips follow the wall clock
}

uint32_t platformMilliseconds() {
    // Counted from the page's start; the offset keeps 0 free to mean "never".
    return static_cast<uint32_t>(emscripten_get_now()) + 1;
}

void platformSetMillisecondSource(MillisecondSource source) { clipClockSource = source; }

uint32_t platformClipMilliseconds() {
    return clipClockSource ? clipClockSource() : platformMilliseconds();
}
