/*
 * Runs the app with posix_spawn and collects its output lines from a pipe that the child sees as
 * descriptor 3. Each started process has two threads: one reads the pipe into lines_ and
 * arrivals_, the other waits for the exit and sets status_. Both record their results under mutex_
 * and wake waiting callers through changed_. finish() waits for both ends, joins the threads and
 * gathers the result; the destructor does the same, after a kill, for a run that was not finished.
 */
#include "tests/e2e/app_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace e2e {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A line that does not parse is kept as a JSON text, so stray output still shows up among the
// lines.
platform::Json lineValue(const std::string& line) {
  if (auto value = platform::parseJson(line)) return *value;
  return platform::Json(line);
}

bool isEvent(const platform::Json& line, const std::string& event) {
  if (!line.is_object()) return false;
  auto it = line.find("event");
  return it != line.end() && it->is_string() && it->get<std::string>() == event;
}

}  // namespace

std::filesystem::path builtAppDir() { return GS_APP_DIR; }

std::string builtUiText(const std::string& key) {
  std::optional<testing_support::TestBundleFiles> files = testing_support::builtBundleFiles();
  if (!files || !files->uiTexts || !files->uiTexts->contains(key)) return "<no UI text " + key + ">";
  const platform::Json& entry = (*files->uiTexts)[key];
  // A plain text is used as it stands; otherwise the entry is read as an object keyed by language.
  if (entry.is_string()) return entry.get<std::string>();
  return entry.value("en", "<no English " + key + ">");
}

std::filesystem::path copyAppBundle(const std::filesystem::path& dest, bool withEngine) {
  namespace fs = std::filesystem;
  fs::path from = builtAppDir();
  fs::create_directories(dest);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!withEngine && entry.path().filename() == "Frameworks") continue;
    fs::copy(entry.path(), dest / entry.path().filename(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  return dest;
}

std::vector<std::string> AppResult::events() const {
  std::vector<std::string> out;
  // A line without a text event adds an empty string, so the positions here match those in lines.
  for (const auto& line : lines)
    out.push_back(line.is_object() && line.contains("event") && line["event"].is_string()
                      ? line["event"].get<std::string>()
                      : std::string());
  return out;
}

// The pointer leads into lines, so it is valid only while this result exists and its lines stay
// unchanged.
const platform::Json* AppResult::find(const std::string& event) const {
  for (const auto& line : lines)
    if (isEvent(line, event)) return &line;
  return nullptr;
}

// An object comes back even when the start fails: pid_ then stays -1 and startError_ holds the
// reason.
std::unique_ptr<AppProcess> AppProcess::start(AppRunOptions options) {
  std::unique_ptr<AppProcess> self(new AppProcess());
  AppProcess& p = *self;
  p.options_ = std::move(options);
  // The bound counts from here, so the preparation before the spawn uses up part of it.
  p.deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(p.options_.timeoutSeconds));
  p.workDir_ = testing_support::makeTempDir("gs-e2e-");
  if (p.options_.containerDir.empty()) {
    p.containerDir_ = p.workDir_ / "container";
  } else {
    p.containerDir_ = p.options_.containerDir;
  }
  std::filesystem::path appDir = p.options_.appDir.empty() ? builtAppDir() : p.options_.appDir;
  std::filesystem::path script = p.workDir_ / "script.txt";
  // The temporary stream closes at the end of this statement, so the script is written out before
  // the child can open it.
  std::ofstream(script) << p.options_.script;

  std::vector<std::string> args{(appDir / "GameShell").string(), "--game-script=" + script.string(),
                                "--game-output=fd:3"};
  for (const auto& a : p.options_.args) args.push_back(a);
  std::map<std::string, std::string> envMap;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // Only the first '=' splits the entry: "A=b=c" gives the name "A" and the value "b=c".
    auto eq = entry.find('=');
    if (eq != std::string::npos) envMap[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  envMap["GS_CONTAINER_DIR"] = p.containerDir_.string();
  // Written last, so a test's variable replaces both an inherited one and the container folder set
  // above.
  for (const auto& [name, value] : p.options_.env) envMap[name] = value;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : envMap) envStrings.push_back(name + "=" + value);
  // These arrays point into the strings of args and envStrings, which must not change or move
  // until the spawn is done. Each array ends with a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps the original pipe ends out of the child, and out of other children this
  // process may start meanwhile. A stray copy of the write end would hold back the end of the
  // output. The duplicate made as descriptor 3 does not inherit the flag and stays open in the
  // app.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    p.startError_ = std::string("pipe: ") + std::strerror(errno);
    return self;
  }
  std::string outPath = (p.workDir_ / "stdout.txt").string();
  std::string errPath = (p.workDir_ / "stderr.txt").string();
  std::string workDir = p.workDir_.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // The child starts with no blocked signals, whatever threads of this process block.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without this flag posix_spawn ignores the mask set above.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  p.spawnedAt_ = std::chrono::steady_clock::now();
  int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  // posix_spawn returns its error number instead of setting errno, so the message below uses rc.
  if (rc != 0) {
    ::close(fds[0]);
    p.startError_ = "cannot start " + args[0] + ": " + std::strerror(rc);
    return self;
  }
  p.pid_ = pid;
  // The threads start after pid_ is set, because waitForExit() needs it. They may hold a reference
  // to the object because it lives on the heap and does not move when the unique_ptr is returned.
  p.reader_ = std::thread([&p, fd = fds[0]] { p.readGameOutput(fd); });
  p.waiter_ = std::thread([&p] { p.waitForExit(); });
  return self;
}

// The read reports the end only when no process holds the write end any more, which is why start()
// closes its own copy after the spawn.
void AppProcess::readGameOutput(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    std::vector<platform::Json> got;
    // Takes the complete lines and leaves the rest for the next read: "a\nb\nc" yields "a" and
    // "b", start ends at 4, and "c" stays in pending.
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      got.push_back(lineValue(pending.substr(start, nl - start)));
    pending.erase(0, start);
    if (!got.empty()) {
      // Lines completed by the same read share one arrival time. lines_ and arrivals_ grow
      // together under the lock, since arrivalOf() uses one index for both.
      auto now = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& g : got) {
        lines_.push_back(std::move(g));
        arrivals_.push_back(now);
      }
      changed_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  // A last line without a newline still counts.
  if (!pending.empty()) {
    lines_.push_back(lineValue(pending));
    arrivals_.push_back(std::chrono::steady_clock::now());
  }
  // Set after the last line is stored, so a waiter that sees the flag also sees all the lines.
  outputEnded_ = true;
  changed_.notify_all();
}

void AppProcess::waitForExit() {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, 0);
  } while (rc < 0 && errno == EINTR);
  // The lock is taken only after waitpid returns; holding it during the wait would block the
  // reader and the callers. A child ended by SIGKILL, signal 9, gets the status 128 + 9 = 137.
  std::lock_guard<std::mutex> lock(mutex_);
  if (rc < 0) status_ = -1;
  else if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) status_ = 128 + WTERMSIG(status);
  exited_ = true;
  changed_.notify_all();
}

std::optional<platform::Json> AppProcess::waitForEvent(const std::string& event, int count, double seconds) {
  auto until = std::min(deadline_, std::chrono::steady_clock::now() +
                                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(seconds)));
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<platform::Json> found;
  // Each wake-up counts again from the first line, so lines that came before the call count too.
  // With the events login, logout, login, a count of 2 finds the third line. The end of the output
  // stops the wait with nothing found.
  changed_.wait_until(lock, until, [&] {
    int seen = 0;
    for (const auto& line : lines_)
      if (isEvent(line, event) && ++seen == count) {
        found = line;
        return true;
      }
    return outputEnded_ || !started();
  });
  return found;
}

std::vector<platform::Json> AppProcess::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::optional<double> AppProcess::arrivalOf(const std::string& event, int count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int seen = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (isEvent(lines_[i], event) && ++seen == count)
      return std::chrono::duration<double>(arrivals_[i] - spawnedAt_).count();
  return std::nullopt;
}

void AppProcess::signal(int sig) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once the exit is recorded the pid may belong to another process, so nothing is sent.
  if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

AppResult AppProcess::finish() {
  AppResult result;
  // A second call, or a call after a failed start, gets the default result with status -1.
  if (finished_ || !started()) return result;
  finished_ = true;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_until(lock, deadline_, [&] { return exited_ && outputEnded_; })) {
      // An app that has exited while its output is still open does not count as timed out.
      result.timedOut = !exited_;
      if (!exited_) ::kill(pid_, SIGKILL);
    }
  }
  // The lock is released by now, because the waiter needs it to record the exit.
  waiter_.join();
  // The pipe ends with the process, unless the app handed its end on to a child of its
  // own that outlives it; the bound holds for that too.
  reader_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  result.status = status_;
  result.lines = lines_;
  result.out = readFile(workDir_ / "stdout.txt");
  result.err = readFile(workDir_ / "stderr.txt");
  return result;
}

AppProcess::~AppProcess() {
  if (started() && !finished_) {
    // The kill keeps the destructor from waiting out the run's bound; finish() then joins the
    // threads, since destroying a joinable std::thread would terminate the program.
    signal(SIGKILL);
    finish();
  }
  // The work folder holds the container unless the test brought its own.
  std::error_code ec;
  // The overload with an error code is used so that a failed removal does not throw from the
  // destructor.
  std::filesystem::remove_all(workDir_, ec);
}

AppResult runApp(AppRunOptions options) {
  auto process = AppProcess::start(std::move(options));
  if (!process->started()) {
    // The status stays -1 and the reason for the failed start goes into err.
    AppResult failed;
    failed.err = process->startError();
    return failed;
  }
  return process->finish();
}

}  // namespace e2e
