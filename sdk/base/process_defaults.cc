/*
 * Holds one optional bundle name for the whole process behind a mutex.
 */
#include "sdk/base/process_defaults.h"

#include <mutex>

namespace sdk {
namespace {

struct Values {
  std::mutex mutex;
  std::optional<std::string> bundleName;
};

Values& values() {
  // Built on first use, so a start-up hook can store a name before other statics exist.
  static Values v;
  return v;
}

}  // namespace

void ProcessDefaults::setBundleName(std::optional<std::string> name) {
  std::lock_guard<std::mutex> lock(values().mutex);
  values().bundleName = std::move(name);
}

std::optional<std::string> ProcessDefaults::bundleName() {
  std::lock_guard<std::mutex> lock(values().mutex);
  return values().bundleName;
}

}  // namespace sdk
