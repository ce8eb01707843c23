// The way out in a browser: there is no display mode to put back and no signal to
// catch; the shutdown silences the music, and the page stays as it is. Files the
// program finishes writing are offered as downloads.
#include "platform/Platform.h"
#include "platform/web/WebInternal.h"

#include <cstring>

namespace {
bool shutDown = false;
}

void platformHandleSignals() {}

void platformShutdown() {
    if (shutDown) return;
    shutDown = true;
    vornekkaAudioSilenceAll();
}

// The page never switches a display mode, so there is nothing to restore.
void platformSetDisplayRestorer(DisplayRestorer) {}

// Nothing ends the page half-way through writing a file. A file finished in the page's
// memory (F11's capture) reaches the viewer as a download; files under /tmp are the
// page's own (the still a ?frame page draws), not the viewer's.
void platformFileUnfinished(const char*) {}
void platformFileFinished(const char* path) {
    if (std::strncmp(path, "/tmp/", 5) != 0) vornekkaOfferDownload(path);
}
