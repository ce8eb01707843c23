#include "platform/web/DomKeys.h"

#include <cstring>

namespace {

struct Named {
    const char* name;
    int virtualKey;
};

// KeyboardEvent.key values of the keys that are not characters.
const Named kNamedKeys[] = {
    {"Backspace", 8},   {"Tab", 9},          {"Enter", 13},      {"Shift", 16},
    {"Control", 17},    {"Alt", 18},         {"Pause", 19},      {"CapsLock", 20},
    {"Escape", 27},     {" ", 32},           {"PageUp", 33},     {"PageDown", 34},
    {"End", 35},        {"Home", 36},        {"ArrowLeft", 37},  {"ArrowUp", 38},
    {"ArrowRight", 39}, {"ArrowDown", 40},   {"PrintScreen", 44}, {"Insert", 45},
    {"Delete", 46},     {"Clear", 12},       {"NumLock", 144},   {"ScrollLock", 145},
    {"F1", 112},        {"F2", 113},         {"F3", 114},        {"F4", 115},
    {"F5", 116},        {"F6", 117},         {"F7", 118},        {"F8", 119},
    {"F9", 120},        {"F10", 121},        {"F11", 122},       {"F12", 123},
};

// KeyboardEvent.code values: the keypad (Num Lock on) and the punctuation keys, whose
// symbols move from layout to layout while Windows names the key.
const Named kCodes[] = {
    {"NumpadMultiply", 106}, {"NumpadAdd", 107},  {"NumpadSubtract", 109},
    {"NumpadDecimal", 110},  {"NumpadDivide", 111}, {"NumpadEnter", 13},
    {"Semicolon", 186},      {"Equal", 187},      {"Comma", 188},
    {"Minus", 189},          {"Period", 190},     {"Slash", 191},
    {"Backquote", 192},      {"BracketLeft", 219}, {"Backslash", 220},
    {"BracketRight", 221},   {"Quote", 222},
};

int find(const Named* table, size_t count, const char* name) {
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return table[i].virtualKey;
    return 0;
}

bool startsWith(const char* text, const char* prefix, size_t& rest) {
    const size_t length = std::strlen(prefix);
    if (std::strncmp(text, prefix, length) != 0) return false;
    rest = length;
    return true;
}

}  // namespace

int virtualKeyFromDom(const char* key, const char* code, int keyCode) {
    key = key ? key : "";
    code = code ? code : "";
    if (int named = find(kNamedKeys, sizeof kNamedKeys / sizeof *kNamedKeys, key)) return named;
    size_t at = 0;
    if (startsWith(code, "Numpad", at) && code[at] >= '0' && code[at] <= '9' && !code[at + 1])
        return 96 + (code[at] - '0');
    if (int coded = find(kCodes, sizeof kCodes / sizeof *kCodes, code)) return coded;
    // One Latin letter or digit: its own code, with or without Shift.
    if (key[0] && !key[1]) {
        const char c = key[0];
        if (c >= 'a' && c <= 'z') return 'A' + (c - 'a');
        if (c >= 'A' && c <= 'Z') return c;
        if (c >= '0' && c <= '9') return c;
    }
    // Any other symbol: the position. Digit keys give their digit even where the
    // layout puts symbols on them unshifted (French).
    if (startsWith(code, "Key", at) && code[at] >= 'A' && code[at] <= 'Z' && !code[at + 1])
        return code[at];
    if (startsWith(code, "Digit", at) && code[at] >= '0' && code[at] <= '9' && !code[at + 1])
        return code[at];
    // What the browser's legacy number says, for the rest of what it knows.
    return keyCode > 0 && keyCode < 256 ? keyCode : 0;
}
