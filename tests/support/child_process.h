#pragma once
// Runs one test of the current test binary in a child process (the binary re-executed
// with a gtest filter), for tests that need a second process on the same files. The child
// test finds its instructions in environment variables and ends with _exit(status); it
// skips itself when the variable that marks it as a child is not set.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  // Starts `/proc/self/exe --gtest_filter=<testName>` with `env` added to the current
  // environment. The child's standard output and error go to /dev/null unless `verbose`.
  // `keepFd`, when not -1, stays open in the child under the same number.
  static ChildProcess start(const std::string& testName, const std::map<std::string, std::string>& env,
                            int keepFd = -1, bool verbose = false) {
    std::string filter = "--gtest_filter=" + testName;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string color = "--gtest_color=no";
    char* argv[] = {exe.data(), filter.data(), color.data(), nullptr};

    pid_t pid = ::fork();
    if (pid == 0) {
      if (!verbose) {
        int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
          ::dup2(devNull, 1);
          ::dup2(devNull, 2);
        }
      }
      if (keepFd >= 0) {
        int flags = ::fcntl(keepFd, F_GETFD);
        if (flags >= 0) ::fcntl(keepFd, F_SETFD, flags & ~FD_CLOEXEC);
      }
      ::execve(exe.c_str(), argv, envp.data());
      ::_exit(127);
    }
    return ChildProcess(pid);
  }

  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Waits for the child to end; its exit status, or 128 + signal number when a signal
  // ended it, or -1 when there is no child.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t rc;
    do {
      rc = ::waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    pid_ = -1;
    if (rc < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

  // True once the child has ended (then wait() returns at once).
  bool exited() {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid_;
  }

  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// The value of a child's instruction variable, or empty.
inline std::string childEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace testing_support
