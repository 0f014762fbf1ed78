#pragma once
// Carries out the server action list of the start-up and login answers: each action is
// dispatched by its type code, in order, and the next one follows at once (the handlers
// that wait only schedule their work). Unknown kinds are skipped. Class-level; no state.
// Main thread.
//
// Handlers: 0 log; 1 after 0.5 s a notice whose closing ends the process with status 0;
// 2 after 0.5 s the update prompt (its update button opens the address and shows the
// prompt again 0.5 s later; a forced prompt has no later button); 3 disables the SDK,
// drops the host's delegate and shows the address as a blocking popup; 4 a web popup;
// 6 the phone-binding screen; 8 connects the message channel.

#include <functional>
#include <memory>
#include <vector>

namespace sdk {

struct ServerAction;

class ServerActionProcessor {
 public:
  using Actions = std::vector<std::shared_ptr<ServerAction>>;

  // How long the notice and the update prompt wait before they show.
  static constexpr double kAlertDelay = 0.5;

  ServerActionProcessor() = delete;

  // Dispatches actions[index...] in order, then calls `completion` (when given). Null
  // entries are skipped.
  static void runActions(Actions actions, std::size_t index, std::function<void()> completion);
  // One action's handler.
  static void dispatch(const ServerAction& action);

 private:
  static void showNotice(const ServerAction& action);
  static void showUpdatePrompt(const ServerAction& action);
};

}  // namespace sdk
