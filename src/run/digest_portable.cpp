// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "run/digest.h"
#include "run/sha256_portable.h"

void sha256(std::span<const ByteSpan> parts, Sha256Sum& out) {
    PortableSha256 digest;
    for (const ByteSpan part : parts) digest.add(part.data(), part.size());
    digest.finish(out.data());
}
