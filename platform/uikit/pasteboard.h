#pragma once
// The general pasteboard stand-in: one text per environment, kept in memory. Any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class Environment;

class Pasteboard {
 public:
  static std::unique_ptr<Pasteboard> create(Environment& env);
  // The current environment's pasteboard; null without an environment.
  static Pasteboard* general();

  std::optional<std::string> string() const;
  void setString(std::string text);
  // How many times something was put on the pasteboard.
  int changeCount() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  int changeCount_ = 0;
};

}  // namespace platform
