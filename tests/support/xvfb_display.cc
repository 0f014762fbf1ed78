/*
 * Runs Xvfb as a child process and ties its life to an object. Starting it forks, executes the
 * server and reads the display number from a pipe, which doubles as the sign that the server is
 * ready or has ended. Each failure after the fork stops and reaps the child before returning null.
 * On top of this sits one mutex-guarded instance for the process, which also points DISPLAY at the
 * server and puts the old value back when it is destroyed at exit.
 */
#include "tests/support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace testing_support {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Waits for `pid` to end for at most `seconds`; true once it has been reaped.
bool reapWithin(pid_t pid, double seconds) {
  auto deadline = SteadyClock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    pid_t rc = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as gone. The check comes
    // before the deadline test, so it runs at least once even with a wait of zero.
    if (rc == pid || (rc < 0 && errno == ECHILD)) return true;
    if (SteadyClock::now() >= deadline) return false;
    // A short pause between checks: the server ends within milliseconds of SIGTERM.
    ::poll(nullptr, 0, 10);
  }
}

void stopProcess(pid_t pid) {
  // kill treats zero and negative ids as process groups, so such a value must not reach it.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (reapWithin(pid, 5)) return;
  ::kill(pid, SIGKILL);
  reapWithin(pid, 5);
}

}  // namespace

std::unique_ptr<XvfbDisplay> XvfbDisplay::start(const XvfbOptions& options, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<XvfbDisplay> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                       std::to_string(options.depth);
  // The child writes the display number to fd 3.
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
  // The argument list is built before the fork, as a child forked from a threaded process should
  // not allocate memory. The pointers lead into args, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    // close may overwrite errno, so the fork's reason is saved first.
    int saved = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(std::string("fork: ") + std::strerror(saved));
  }
  if (pid == 0) {
    // The server must not outlive a test binary that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent ended before prctl took effect, no death signal would come; a changed parent
    // id reveals that case.
    if (::getppid() != parent) ::_exit(126);
    ::setpgid(0, 0);  // keeps a terminal's Ctrl-C for the test binary, which stops the server itself
    if (::dup2(fds[1], 3) < 0) ::_exit(126);
    if (!options.verbose) {
      int devNull = ::open("/dev/null", O_RDWR);
      if (devNull >= 0) {
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
      }
    }
    ::close_range(4, ~0U, 0);
    ::execvp("Xvfb", argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);

  std::string got;
  std::optional<std::string> why;
  auto deadline = SteadyClock::now() + std::chrono::duration<double>(options.startTimeoutSeconds);
  for (;;) {
    // The remaining time is worked out anew on each pass, so interrupted polls and partial reads
    // do not extend the total wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) {
      why = "Xvfb did not report a display within " + std::to_string(options.startTimeoutSeconds) + " s";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      why = std::string("poll: ") + std::strerror(errno);
      break;
    }
    if (rc == 0) continue;
    char buffer[64];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file arrives once no process holds the write end. The parent closed its copy after
    // the fork, so without that close a server that ended early would look like a slow one.
    if (n <= 0) {
      why = "Xvfb ended before it reported a display (is the xvfb package installed?)";
      break;
    }
    got.append(buffer, static_cast<size_t>(n));
    // The number may come in pieces, and only the newline proves it complete: "1" followed by
    // "2\n" is display 12, not 1.
    if (got.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  if (!why) {
    char* end = nullptr;
    long number = std::strtol(got.c_str(), &end, 10);
    // strtol leaves end at the start when it found no digits, which tells unreadable text from a
    // real display 0.
    if (end == got.c_str() || number < 0) why = "Xvfb reported an unreadable display: " + got;
    else return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(pid, static_cast<int>(number)));
  }
  stopProcess(pid);
  return fail(*why);
}

XvfbDisplay::~XvfbDisplay() { stopProcess(pid_); }

bool XvfbDisplay::alive() const {
  if (pid_ <= 0) return false;
  int status = 0;
  // waitpid gives 0 only while the child has not ended; an ended or already reaped child gives its
  // id or -1, both read as false.
  return ::waitpid(pid_, &status, WNOHANG) == 0;
}

namespace {

// State behind forProcess. A failed start is remembered with its reason, so later calls report it
// at once instead of waiting for another timeout.
struct ProcessDisplay {
  std::mutex mutex;
  bool tried = false;
  std::string error;
  std::unique_ptr<XvfbDisplay> display;
  std::optional<std::string> previousDisplay;

  ~ProcessDisplay() {
    if (!display) return;
    display.reset();
    if (previousDisplay) ::setenv("DISPLAY", previousDisplay->c_str(), 1);
    else ::unsetenv("DISPLAY");
  }
};

ProcessDisplay& processDisplay() {
  static ProcessDisplay instance;
  return instance;
}

}  // namespace

XvfbDisplay* XvfbDisplay::forProcess(std::string* error) {
  ProcessDisplay& p = processDisplay();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.tried) {
    p.tried = true;
    p.display = start(XvfbOptions{}, &p.error);
    if (p.display) {
      // The old value is copied because the setenv that follows may invalidate the pointer getenv
      // returned.
      if (const char* old = std::getenv("DISPLAY")) p.previousDisplay = old;
      ::setenv("DISPLAY", p.display->name().c_str(), 1);
      // Nothing of the session's own (a developer's Wayland socket) may be picked instead.
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("GDK_BACKEND", "x11", 1);
    }
  }
  if (!p.display && error) *error = p.error;
  return p.display.get();
}

}  // namespace testing_support
