#pragma once

#include <stdexcept>
#include <string>

namespace orvane {

// Every error raised by the model, the file layer and the engines carries the
// text a user reads; the type says which kind of failure it is.
class OrvaneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    // Short type name shown in solver issues ("ValueError: ...").
    virtual const char* type_name() const noexcept { return "Error"; }
};

// A value that a model or operation cannot use.
class ValueError : public OrvaneError {
  public:
    using OrvaneError::OrvaneError;
    const char* type_name() const noexcept override { return "ValueError"; }
};

// A lookup of an id or kind that is not present; key() is what was looked up.
class KeyError : public OrvaneError {
  public:
    KeyError(std::string key, const std::string& message)
        : OrvaneError(message), key_(std::move(key)) {}
    const std::string& key() const noexcept { return key_; }
    const char* type_name() const noexcept override { return "KeyError"; }

  private:
    std::string key_;
};

// Reading or writing a file failed; the text names the file and the reason.
class FileError : public OrvaneError {
  public:
    using OrvaneError::OrvaneError;
    const char* type_name() const noexcept override { return "FileError"; }
};

}  // namespace orvane
