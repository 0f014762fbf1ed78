// The executable's entry: load the game engine from the app bundle and hand it the run
// loop. Everything else happens inside the engine.

#include <elf.h>
#include <link.h>

#include "app/bridge/framework_bundle.h"

// The linker's symbol for the first byte of this executable's image: its ELF header.
extern "C" const ElfW(Ehdr) __ehdr_start;

int main(int argc, char* argv[]) { return app::runGameEngine("GameShell", &__ehdr_start, argc, argv); }
