#include "run/digest.h"

#include <openssl/evp.h>

void sha256Hex(const std::uint8_t* bytes, std::size_t size, HexDigest& out) {
    // One context for the whole run, made on first use and never given back.
    static EVP_MD_CTX* const context = EVP_MD_CTX_new();
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, bytes, size);
    EVP_DigestFinal_ex(context, sum, &length);
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (unsigned int i = 0; i < 32 && i < length; ++i) {
        out[2 * i] = DIGITS[sum[i] >> 4];
        out[2 * i + 1] = DIGITS[sum[i] & 0x0F];
    }
    out[64] = '\0';
}

std::string sha256Hex(const std::uint8_t* bytes, std::size_t size) {
    HexDigest hex{};
    sha256Hex(bytes, size, hex);
    return hex.data();
}
