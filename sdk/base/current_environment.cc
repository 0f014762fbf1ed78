/*
 * Names the type on stderr and aborts, so the caller never resumes.
 */
#include "sdk/base/current_environment.h"

#include <cstdio>
#include <cstdlib>

namespace sdk {

void failWithoutEnvironment(const char* typeName) {
  std::fprintf(stderr, "%s::shared() called without an environment\n", typeName);
  std::abort();
}

}  // namespace sdk
