// The formatting half of the fatal report; the platform owns the other half,
// fatalErrorText, which shows the text and ends the run its own way.
#include "core/Fatal.h"

#include <cstdarg>
#include <cstdio>

void fatalError(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    fatalErrorText(buffer);
}
