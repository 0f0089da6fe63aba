#pragma once

// Sets or removes an environment variable of the test process, for tests that
// steer the CoolProp lookup or the stand-in library.

#include <cstdlib>
#include <string>

namespace orvane::test {

inline void set_environment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_environment(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

}  // namespace orvane::test
