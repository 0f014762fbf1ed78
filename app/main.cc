// The executable's entry: load the game engine from the app bundle and hand it the run
// loop. Everything else happens inside the engine.

#include <elf.h>
#include <link.h>

#include <cstdio>
#include <string>

#include "app/bridge/framework_bundle.h"
#include "host/engine/unity_framework.h"

// The linker's symbol for the first byte of this executable's image: its ELF header.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace {

int cannotStart(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "GameShell: cannot load the game engine framework %s: %s\n", path.c_str(), reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  {  // what the steps make is released when this scope closes
    std::string path = app::FrameworkBundle::mainBundlePath().string() + "/Frameworks/UnityFramework.framework";
    auto bundle = app::FrameworkBundle::bundleWithPath(path);
    if (!bundle) return cannotStart(path, "no such folder");
    if (!bundle->isLoaded()) bundle->load();

    auto* principal = static_cast<const host::UnityFrameworkClass*>(bundle->principalClass());
    if (!principal) return cannotStart(path, bundle->loadError());
    host::UnityFramework* engine = principal->getInstance();
    if (!engine) return cannotStart(path, "its principal class gave no engine object");

    if (!engine->appController()) engine->setExecuteHeader(&__ehdr_start);
    engine->runUIApplicationMainWithArgc(argc, argv);
  }
  return 0;
}
