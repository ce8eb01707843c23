// The browser's keys in the Windows virtual-key numbering the key handlers are written
// for. Plain C++, so the mapping is tested natively.
#pragma once

// `key` and `code` are a KeyboardEvent's (the symbol and the physical key), `keyCode`
// its legacy number; 0 when the key has no virtual-key code. The symbol decides where
// it has a code (so AZERTY's A is A); a key whose symbol has none (a Cyrillic or Greek
// letter) is read by its position, as on a US keyboard. The keypad's digits are the
// navigation keys they are labelled with while Num Lock is off, which the browser
// already says through `key`.
int virtualKeyFromDom(const char* key, const char* code, int keyCode);
