/*
 * Draws random bytes from the operating system and turns them into hexadecimal text and version-4
 * UUIDs. Both random_hex and random_uuid4 rest on fill_random, which either fills the whole buffer
 * or throws. random_uuid4 goes through a per-thread pool, so threads share no state and need no
 * lock, and uuid4_hex only spells out its result.
 */
#include "common/random.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/errors.h"

#ifdef _WIN32
#include <bcrypt.h>
#include <windows.h>
#else
#include <sys/random.h>
#endif

namespace orvane {

void fill_random(std::uint8_t* out, std::size_t n) {
#ifdef _WIN32
    if (BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw OrvaneError("The system's random number source is unavailable.");
#else
    // getrandom may deliver fewer bytes than asked, so the loop moves on by what it got until n
    // reaches 0.
    while (n > 0) {
        ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            // A signal arrived before any byte was written: ask again with out and n unchanged.
            if (errno == EINTR)
                continue;
            throw OrvaneError("The system's random number source is unavailable.");
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
#endif
}

std::string random_hex(std::size_t n) {
    static constexpr char hex[] = "0123456789abcdef";
    // Rounded up so that an odd n has enough digits: n = 5 takes 3 bytes, and the low half of the
    // last one goes unused.
    std::string bytes((n + 1) / 2, '\0');
    fill_random(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i / 2]);
        out += hex[i % 2 == 0 ? b >> 4 : b & 0xF];
    }
    return out;
}

std::array<std::uint8_t, 16> random_uuid4() {
    // Ids come by the thousand when a large group is pasted: the bytes are
    // drawn from the system a page at a time rather than once per id.
    thread_local std::array<std::uint8_t, 4096> pool{};
    // Starting at the pool's end marks it as spent, so a thread's first call fills it.
    thread_local std::size_t used = pool.size();
    std::array<std::uint8_t, 16> u{};
    // One fill serves 4096 / 16 = 256 ids. The offset is reset only after fill_random returns, so
    // if it throws the pool still counts as spent.
    if (used + u.size() > pool.size()) {
        fill_random(pool.data(), pool.size());
        used = 0;
    }
    std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(used), u.size(), u.begin());
    used += u.size();
    u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);  // version 4
    u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return u;
}

std::string uuid4_hex() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (auto b : random_uuid4()) {
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
    return out;
}

}  // namespace orvane
