// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The join code a host invites with: JOIN_CODE_LETTERS characters of
// Crockford's base 32 (the digits and the letters but I L O U: 50 bits),
// shown as two groups of five ("7KQ2M-XR9TD"). What it proves is in
// run/net/handshake.h; here is only how it is written and read, for the
// command line as well.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t JOIN_CODE_LETTERS = 10;
constexpr char JOIN_CODE_ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The code as typed (either case, with or without the dash or spaces, I
// and L for 1, O for 0) in the shown form; false when it is not one.
bool normalJoinCode(const std::string& typed, std::string& code);
