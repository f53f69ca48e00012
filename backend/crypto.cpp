/*
 * Draws random tokens, keys and player identifiers and computes SHA-256 and HMAC digests through
 * three libcrypto functions looked up at run time. The lookup happens once, on first use, and its
 * result is shared by the random and hashing paths, so callers need no setup call. A failed load,
 * draw or hash surfaces as std::runtime_error.
 */
#include "backend/crypto.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

// OpenSSL's libcrypto is opened at the first token or hash, not linked: the game embeds
// this service and starts on every launch, most of which reach the first login only
// later, and the library is large to load and relocate. A program that already has it
// (the server, through its TLS library) gets the copy it has.
#define ZEPH_STRINGIFY2(x) #x
// The second level expands the argument before # quotes it: a version of 3 gives "libcrypto.so.3",
// where a single level would quote the macro's name.
#define ZEPH_STRINGIFY(x) ZEPH_STRINGIFY2(x)
#define ZEPH_LIBCRYPTO "libcrypto.so." ZEPH_STRINGIFY(OPENSSL_SHLIB_VERSION)

namespace zeph::backend {
namespace {

struct Crypto {
    // decltype doesn't evaluate its operand, so the header supplies the exact signature without
    // creating a link-time reference to libcrypto.
    decltype(&RAND_bytes) randBytes = nullptr;
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    std::string error;
};

const Crypto& Library() {
    // Initialised once, even with concurrent first callers. A failure is stored rather than thrown
    // here, since a throwing initialiser would run again on the next call; instead each call
    // throws the stored message.
    static const Crypto lib = [] {
        Crypto c;
        // The handle is never closed, because the function pointers stay valid only while the
        // library is loaded.
        void* handle = dlopen(ZEPH_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            c.error = std::string("cannot load " ZEPH_LIBCRYPTO ": ") + (why ? why : "not found");
            return c;
        }
        c.randBytes = reinterpret_cast<decltype(&RAND_bytes)>(dlsym(handle, "RAND_bytes"));
        c.digest = reinterpret_cast<decltype(&EVP_Digest)>(dlsym(handle, "EVP_Digest"));
        c.sha256 = reinterpret_cast<decltype(&EVP_sha256)>(dlsym(handle, "EVP_sha256"));
        if (!c.randBytes || !c.digest || !c.sha256) c.error = ZEPH_LIBCRYPTO " lacks RAND_bytes, EVP_Digest or EVP_sha256";
        return c;
    }();
    if (!lib.error.empty()) throw std::runtime_error(lib.error);
    return lib;
}

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // High four bits first, so 0xA7 becomes "a7".
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

void RandomBytes(unsigned char* p, int n) {
    if (Library().randBytes(p, n) != 1) throw std::runtime_error("the system's random generator failed");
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
        // Clearing the top bit keeps the signed result from being negative. Zero is drawn again
        // because the rank index marks empty slots with it.
        v &= 0x7FFFFFFFFFFFFFFFull;
        if (v != 0) return static_cast<long long>(v);
    }
}

namespace {
std::string Sha256Raw(std::string_view text) {
    const Crypto& lib = Library();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lib.digest(text.data(), text.size(), md, &len, lib.sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    // The digest is raw bytes and may contain zeros, so its length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(md), len);
}
}  // namespace

std::string HmacSha256Hex(std::string_view key, std::string_view text) {
    // RFC 2104 over SHA-256 (64-byte blocks).
    std::string k = key.size() > 64 ? Sha256Raw(key) : std::string(key);
    // Only pads: a 65-byte key is already down to its 32-byte digest, while a 64-byte key is used
    // as it is.
    k.resize(64, '\0');
    std::string inner(64, '\0'), outer(64, '\0');
    for (int i = 0; i < 64; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    // The inner digest goes in as 32 raw bytes, making the outer input 96 bytes; hex here would
    // change the result.
    std::string h = Sha256Raw(outer + Sha256Raw(inner + std::string(text)));
    return Hex(reinterpret_cast<const unsigned char*>(h.data()), h.size());
}

std::string RandomKeyHex() {
    unsigned char b[32];
    RandomBytes(b, sizeof b);
    return Hex(b, sizeof b);
}

std::string Sha256Hex(std::string_view text) {
    const Crypto& lib = Library();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lib.digest(text.data(), text.size(), md, &len, lib.sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return Hex(md, len);
}

}  // namespace zeph::backend
