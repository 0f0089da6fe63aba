#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvane {

// Bytes from the operating system's entropy source (getrandom or /dev/urandom,
// BCryptGenRandom on Windows). Throws OrvaneError when none is available.
void fill_random(std::uint8_t* out, std::size_t n);

// n lower-case hexadecimal digits of fresh random data.
std::string random_hex(std::size_t n);

// A random version-4 UUID (RFC 4122 variant) as 16 bytes.
std::array<std::uint8_t, 16> random_uuid4();

// The UUID in its canonical lower-case hexadecimal text without hyphens.
std::string uuid4_hex();

}  // namespace orvane
