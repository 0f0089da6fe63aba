#pragma once

// Tests of the real CoolProp library that the build puts in lib/ (the path is
// ORVANE_REAL_COOLPROP, and the test registration points the lookup at it).
// A build without CoolProp has no such file: those tests skip.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace orvane::test {

inline bool real_coolprop_present() {
    std::error_code ec;
    return std::filesystem::is_regular_file(ORVANE_REAL_COOLPROP, ec);
}

}  // namespace orvane::test

#define ORVANE_SKIP_WITHOUT_REAL_COOLPROP()                                                   \
    do {                                                                                      \
        if (!::orvane::test::real_coolprop_present())                                         \
            GTEST_SKIP() << "This build has no CoolProp library (" ORVANE_REAL_COOLPROP ")."; \
    } while (false)
