#pragma once
// The singleton slot of the current environment for a class-level operation: a use
// without an environment is a programming error, reported and ended at once.

#include "platform/foundation/environment.h"

namespace sdk {

[[noreturn]] void failWithoutEnvironment(const char* typeName);

template <class T>
T& sharedOfCurrentEnvironment(const char* typeName) {
  platform::Environment* env = platform::Environment::current();
  if (!env) failWithoutEnvironment(typeName);
  return env->shared<T>();
}

}  // namespace sdk
