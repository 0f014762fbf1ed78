#pragma once
// A fuzz target's environment: virtual time, and a throw-away folder as both the app
// container and the bundle, removed when the process ends.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <stdlib.h>

#include "platform/foundation/environment.h"

namespace fuzzing {

struct FuzzWorld {
  std::string dir;
  std::unique_ptr<platform::Environment> env;

  // Makes the folder and the environment; `prefix` names the folder ("gs-mapping-fuzz").
  void start(const char* prefix) {
    dir = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(dir.data())) std::abort();
    platform::EnvironmentOptions options;
    options.containerDir = dir;
    options.bundleDir = dir;
    options.virtualTime = true;
    env = std::make_unique<platform::Environment>(options);
  }
  ~FuzzWorld() {
    env.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace fuzzing
