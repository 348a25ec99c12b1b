#pragma once
// Small result types for operations that can fail with a text the user must see.

#include <optional>
#include <string>
#include <utility>

namespace vorn {

// Success, or a failure with the message to show ("Read failed!", ...).
struct Status {
  bool ok = true;
  std::string message;

  static Status success() { return {}; }
  static Status failure(std::string text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

// A value, or a failure message. `silent` marks failures the user is not told about
// (a series file with a foreign signature is refused without a message).
template <class T>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  static Expected failure(std::string text, bool silent = false) {
    Expected e;
    e.message_ = std::move(text);
    e.silent_ = silent;
    return e;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& message() const { return message_; }
  bool silent() const { return silent_; }
  Status status() const { return ok() ? Status::success() : Status::failure(message_); }

 private:
  Expected() = default;
  std::optional<T> value_;
  std::string message_;
  bool silent_ = false;
};

}  // namespace vorn
