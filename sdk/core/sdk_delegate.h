#pragma once
// The host's receiver of the SDK's results (the game bridge implements it). The core
// holds it weakly: the host keeps its own strong reference. All four operations are
// optional; a delegate says which ones it answers, and the core skips the others
// silently. Every call arrives on the main thread.

#include "platform/foundation/json.h"

namespace sdk {

enum class SdkDelegateOperation { didLogin, didLogout, didFinishPayment, didReportRole };

class SdkDelegate {
 public:
  virtual ~SdkDelegate() = default;

  // Whether the delegate answers `operation`; the core asks before every call. The
  // default answers all four.
  virtual bool respondsTo(SdkDelegateOperation /*operation*/) const { return true; }

  // A login finished, or a login was asked for while already logged in. `loginResult` is
  // the account store's login dictionary: members "id", "name", "token" (a member whose
  // value is unknown is left out).
  virtual void didLogin(const platform::Json& /*loginResult*/) {}
  // A logout finished (about two seconds after it began: the SDK closes its windows
  // first).
  virtual void didLogout() {}
  // A payment the game started ended; true when it was paid.
  virtual void didFinishPayment(bool /*success*/) {}
  // A role report ended; true when the server accepted it.
  virtual void didReportRole(bool /*success*/) {}
};

}  // namespace sdk
