// A game's host in its smallest form: sets up the platform's environment (the app bundle
// and container given on the command line, virtual time: nothing here waits), hands the
// SDK its delegate and asks the facade what a host asks before anyone has logged in.
// Exits 0 when the answers are the expected ones.
//   consumer_host <GameShell.app> <container folder>

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/foundation/environment.h"
#include "sdk/core/sdk_delegate.h"
#include "sdk/core/sdk_facade.h"

namespace {

class HostDelegate : public sdk::SdkDelegate {
 public:
  void didLogin(const platform::Json& loginResult) override { std::printf("logged in: %s\n", loginResult.dump().c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <GameShell.app> <container folder>\n", argv[0]);
    return 2;
  }
  platform::EnvironmentOptions options;
  options.bundleDir = argv[1];
  options.containerDir = argv[2];
  options.virtualTime = true;
  platform::Environment env(std::move(options));
  auto delegate = std::make_shared<HostDelegate>();
  sdk::SdkFacade::setDelegate(delegate);
  const bool facebookBound = sdk::SdkFacade::isFacebookBound();
  const bool vkBound = sdk::SdkFacade::isVkBound();
  const bool handled = sdk::SdkFacade::handleOpenUrl("not a url", std::nullopt, std::nullopt);
  std::printf("consumer host: facebook bound %d, vk bound %d, \"not a url\" handled %d\n", facebookBound, vkBound,
              handled);
  return facebookBound || vkBound || handled ? 1 : 0;
}
