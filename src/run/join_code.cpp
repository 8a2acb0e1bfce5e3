// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/join_code.h"

#include <cstring>

namespace {

constexpr std::size_t GROUP = 5;

}  // namespace

bool normalJoinCode(const std::string& typed, std::string& code) {
    code.clear();
    std::string letters;
    for (char c : typed) {
        if (c == '-' || c == ' ') continue;
        char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper == 'I' || upper == 'L') upper = '1';
        if (upper == 'O') upper = '0';
        if (upper == '\0' || std::strchr(JOIN_CODE_ALPHABET, upper) == nullptr) return false;
        letters += upper;
        if (letters.size() > JOIN_CODE_LETTERS) return false;
    }
    if (letters.size() != JOIN_CODE_LETTERS) return false;
    code = letters.substr(0, GROUP) + "-" + letters.substr(GROUP);
    return true;
}
