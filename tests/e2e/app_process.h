#pragma once
// Runs the app bundle as a child process, the way a player starts the game: a fresh app
// container (GS_CONTAINER_DIR), a script for the sample game, and the game's output on a
// pipe of its own, read line by line as the game writes it. Standard output (the SDK's
// console log) and standard error (NSLog, start-up failures) are captured to files. Every
// wait has a real-time bound and waits on the child or the pipe, never by sleeping; a
// child still running at the end is killed.

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/json.h"

namespace e2e {

// The app bundle the build made (GameShell.app).
std::filesystem::path builtAppDir();

// Copies the built app bundle to `dest` (created; the executable, the Info dictionary and
// the resource bundle, and the engine framework unless `withEngine` is false), so a test
// can change a copy: its resources, or the engine missing.
std::filesystem::path copyAppBundle(const std::filesystem::path& dest, bool withEngine = true);

// The English UI text of an entry of the built bundle ("<no UI text KEY>" without one).
std::string builtUiText(const std::string& key);

struct AppRunOptions {
  // The sample game's script (written to a file and passed with --game-script).
  std::string script;
  // More command-line arguments, after the script's.
  std::vector<std::string> args;
  // More environment variables (they win over the test process's own).
  std::map<std::string, std::string> env;
  // The app bundle to run; empty: builtAppDir().
  std::filesystem::path appDir;
  // The app container; empty: a fresh temporary one, removed with the process object.
  std::filesystem::path containerDir;
  // The bound on the whole run, counted from the start.
  double timeoutSeconds = 60;
};

struct AppResult {
  int status = -1;         // exit status; 128 + signal when a signal ended it
  bool timedOut = false;   // the bound ran out and the process was killed
  std::string out;         // standard output
  std::string err;         // standard error
  std::vector<platform::Json> lines;  // the game output, one value a line (a text for a line that is not JSON)

  // The "event" member of every line, in order.
  std::vector<std::string> events() const;
  // The first line whose "event" is `event`, or null.
  const platform::Json* find(const std::string& event) const;
};

class AppProcess {
 public:
  // Starts the app. started() tells whether it is running; startError() why not.
  static std::unique_ptr<AppProcess> start(AppRunOptions options);
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& startError() const { return startError_; }
  const std::filesystem::path& containerDir() const { return containerDir_; }
  // The app's working folder (the script, captured output, relative screenshot paths).
  const std::filesystem::path& workDir() const { return workDir_; }
  pid_t pid() const { return pid_; }

  // Waits until the game has written its `count`-th line (1-based, counting all lines)
  // whose "event" is `event`, or the process's output ended, or `seconds` passed (and
  // the run's own bound is kept too). Answers that line, or nullopt.
  std::optional<platform::Json> waitForEvent(const std::string& event, int count = 1, double seconds = 30);
  // The game output so far.
  std::vector<platform::Json> lines() const;
  // When the `count`-th line whose "event" is `event` came in, in seconds since the app was
  // spawned (taken as the line was read off the pipe); nullopt while it has not.
  std::optional<double> arrivalOf(const std::string& event, int count = 1) const;
  // Sends a signal to the app.
  void signal(int sig);
  // Waits for the app to end within the run's bound (killing it when that runs out) and
  // collects what it wrote. Call once.
  AppResult finish();

 private:
  AppProcess() = default;
  void readGameOutput(int fd);
  void waitForExit();

  AppRunOptions options_;
  std::filesystem::path workDir_;
  std::filesystem::path containerDir_;
  pid_t pid_ = -1;
  std::string startError_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point spawnedAt_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<platform::Json> lines_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;  // one per line
  bool outputEnded_ = false;
  bool exited_ = false;
  int status_ = -1;
  std::thread reader_;
  std::thread waiter_;
  bool finished_ = false;
};

// Starts the app and waits for its end: AppProcess::start + finish.
AppResult runApp(AppRunOptions options);

}  // namespace e2e
