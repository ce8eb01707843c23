// Files as the page fetched them into /data: the program's page has its first files
// (the loading picture) before the program starts and the rest arrive while it runs;
// other pages have them all first.
#include "platform/Platform.h"
#include "platform/web/WebInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

bool webReadFile(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    uint8_t buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (std::ferror(file.get())) {
        error = "cannot read it";
        return false;
    }
    return true;
}

// The prelude counts nothing where it fetched every file before the program started.
bool platformDataFetched(int& arrived, int& total) {
    vornekkaDataArrival(&arrived, &total);
    return total > 0;
}
