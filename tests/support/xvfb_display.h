#pragma once
// A private X display for tests that need one (a real web view, an SDL window): Xvfb on
// a display number it picks itself (-displayfd), reachable only through its local socket
// (-nolisten tcp), with DISPLAY set for this process. It is stopped through its own
// process id when the object goes, and dies with the test binary if that crashes.
//
// One per test binary: XvfbDisplay::forProcess() starts it on first use and keeps it
// until the process exits. Tests never touch the developer's own display.

#include <sys/types.h>

#include <memory>
#include <string>

namespace testing_support {

struct XvfbOptions {
  int width = 1280;
  int height = 1024;
  int depth = 24;
  // Seconds to wait for the server to report its display number.
  double startTimeoutSeconds = 20;
  // Let the server's own output through to this process's standard error.
  bool verbose = false;
};

class XvfbDisplay {
 public:
  // Starts a server and waits until it accepts clients. Null, with `error` filled in,
  // when Xvfb is missing, ends early or does not report in time (any child is stopped).
  // Does not touch DISPLAY.
  static std::unique_ptr<XvfbDisplay> start(const XvfbOptions& options, std::string* error);

  // The binary's display, started on first call and set as DISPLAY (the previous value
  // comes back at exit); later calls return the same one. Null when it could not start
  // (the reason in `error`, when given, on every call). Thread-safe.
  static XvfbDisplay* forProcess(std::string* error = nullptr);

  // Stops the server: SIGTERM, then SIGKILL if it has not gone within 5 s; reaps it.
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  int number() const { return number_; }
  // ":<number>", the value for DISPLAY.
  std::string name() const { return ":" + std::to_string(number_); }
  pid_t pid() const { return pid_; }
  // True while the server process is still running.
  bool alive() const;

 private:
  XvfbDisplay(pid_t pid, int number) : pid_(pid), number_(number) {}
  pid_t pid_;
  int number_;
};

}  // namespace testing_support
