/*
 * Builds repeatable installer bytes and their SHA-256 as lower-case hex, and turns a temporary
 * directory's path into a filesystem path.
 */
#pragma once

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "test_files.h"

namespace orvane::update::testing {

// Bytes that look like an installer: "MZ" and then a pattern.
inline std::string fake_installer(std::size_t size, const char* head = "MZ") {
    std::string bytes(size, '\0');
    // The pattern starts 7, 138, 18 and repeats every 251 bytes.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    // Stops at the terminator or at `size`, so a size of 1 gives just "M".
    for (std::size_t i = 0; head[i] != '\0' && i < size; ++i)
        bytes[i] = head[i];
    return bytes;
}

inline std::string sha256_hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

using testing_support::read_text;
using testing_support::write_text;

inline std::filesystem::path temp_path(const QTemporaryDir& dir) {
    return std::filesystem::path(dir.path().toStdString());
}

}  // namespace orvane::update::testing
