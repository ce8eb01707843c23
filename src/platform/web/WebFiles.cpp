// Files as the page fetched them into /data before the program started.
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
