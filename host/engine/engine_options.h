#pragma once
// What the engine takes from its command line and environment: the sample game's script,
// where the game writes what it receives, and the URL the app is launched with.
//
//   --game-script=PATH    a script file (also GS_GAME_SCRIPT)
//   --game-step=STEP      one more step after the file's (repeatable)
//   --game-output=DEST    a file path, "fd:N" or "-" (also GS_GAME_OUTPUT); default:
//                         standard error
//   --launch-url=URL      launch options carrying this URL
//   --startup-hooks=off   runs the app without the start-up hooks the executable
//                         registered (also GS_STARTUP_HOOKS=off): the shell and the engine
//                         alone, without the SDK's start-up, to see what that costs
//   --language=TAGS       the device's preferred languages, BCP 47 tags most preferred
//                         first, comma-separated ("ru-RU", "de,en"; also GS_LANGUAGE);
//                         default en-US
//   --region=CODE         the device's region, two letters ("RU"; also GS_REGION);
//                         default US
//   --time-zone=NAME      the device's time zone, an IANA name ("Asia/Tokyo"; also
//                         GS_TIME_ZONE); default UTC
//
// The command line wins over the environment. Other arguments are left to the app.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/engine/game_script.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"

namespace host {

struct EngineOptions {
  std::optional<std::string> scriptFile;
  std::vector<std::string> steps;
  std::optional<std::string> output;
  std::optional<std::string> launchUrl;
  bool startupHooks = true;
  // The device's language, region and time zone.
  platform::LocaleSettings locale;

  using Getenv = std::function<const char*(const char* name)>;
  // nullopt, with the reason in `error`, for a --game-* or --launch-* argument that is
  // unknown or has no value, for a start-up hooks setting that is not on or off, and for
  // a language tag, region or time zone that is not one.
  static std::optional<EngineOptions> parse(int argc, const char* const* argv, const Getenv& getenv,
                                            std::string* error = nullptr);

  // The script: the file's steps, then the command-line steps. nullopt, with the reason,
  // when the file cannot be read or a step does not parse.
  std::optional<GameScript> loadScript(std::string* error = nullptr) const;
  // {"UIApplicationLaunchOptionsURLKey": url} with a launch URL, else an empty object.
  platform::Json launchOptions() const;
};

}  // namespace host
