// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/web/web_keys.h"

#include "run/keys.h"

namespace {

// Looks a browser key code up in one key table, both to build its keyboard bytes and to decide
// whether the page gives it up.
bool isFunctionKey(std::string_view code) {
    // The length test comes first, so a shorter code is never indexed.
    return code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] >= '1' &&
           code[1] <= '9';
}

}  // namespace

int webKeyBytes(std::string_view code, bool pressed, std::uint8_t out[2]) {
    const KeyInfo* key = keyByWebCode(code);
    if (key == nullptr) return 0;
    int count = 0;
    if (key->extended) out[count++] = KEY_EXTENDED_PREFIX;
    out[count++] = pressed ? key->make : static_cast<std::uint8_t>(key->make | KEY_BREAK_BIT);
    return count;
}

bool webKeyKeptFromPage(std::string_view code, bool ctrl, bool alt, bool meta) {
    if (ctrl || alt || meta) return false;
    // Tested before the lookup, which would claim any function key the table holds.
    if (isFunctionKey(code)) return false;
    return keyByWebCode(code) != nullptr;
}
