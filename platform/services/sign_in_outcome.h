#pragma once
// How a stand-in's sign-in answers: the player signs in, cancels, or the service fails.

namespace platform {

enum class SignInOutcome { succeeds, cancelled, fails };

}  // namespace platform
