#include "backend/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace zeph::backend {
namespace {

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

void RandomBytes(unsigned char* p, int n) {
    if (RAND_bytes(p, n) != 1) throw std::runtime_error("the system's random generator failed");
}

}  // namespace

std::string NewSessionToken() {
    unsigned char b[32];
    RandomBytes(b, sizeof b);
    return Hex(b, sizeof b);
}

long long NewPlayerId() {
    for (;;) {
        std::uint64_t v;
        RandomBytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
        v &= 0x7FFFFFFFFFFFFFFFull;
        if (v != 0) return static_cast<long long>(v);
    }
}

std::string Sha256Hex(std::string_view text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return Hex(md, len);
}

}  // namespace zeph::backend
