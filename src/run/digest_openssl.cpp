// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include <openssl/evp.h>

#include "run/digest.h"

void sha256(std::span<const ByteSpan> parts, Sha256Sum& out) {
    // One context for the whole run, made on first use and never given back.
    static EVP_MD_CTX* const context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (const ByteSpan part : parts) EVP_DigestUpdate(context, part.data(), part.size());
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, out.data(), &length);
}
