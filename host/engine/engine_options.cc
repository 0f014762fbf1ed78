#include "host/engine/engine_options.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace host {
namespace {

constexpr std::string_view kLaunchUrlKey = "UIApplicationLaunchOptionsURLKey";

struct Flag {
  std::string_view name;
  std::optional<std::string> EngineOptions::*single;
  bool repeated;
};

// "on" or "off"; nullopt for anything else.
std::optional<bool> onOff(std::string_view value) {
  if (value == "on") return true;
  if (value == "off") return false;
  return std::nullopt;
}

}  // namespace

std::optional<EngineOptions> EngineOptions::parse(int argc, const char* const* argv, const Getenv& getenv,
                                                  std::string* error) {
  EngineOptions options;
  if (getenv) {
    if (const char* v = getenv("GS_GAME_SCRIPT"); v && *v) options.scriptFile = v;
    if (const char* v = getenv("GS_GAME_OUTPUT"); v && *v) options.output = v;
    if (const char* v = getenv("GS_STARTUP_HOOKS"); v && *v) {
      std::optional<bool> on = onOff(v);
      if (!on) {
        if (error) *error = "GS_STARTUP_HOOKS must be on or off, not '" + std::string(v) + "'";
        return std::nullopt;
      }
      options.startupHooks = *on;
    }
  }
  const Flag flags[] = {
      {"--game-script", &EngineOptions::scriptFile, false},
      {"--game-output", &EngineOptions::output, false},
      {"--launch-url", &EngineOptions::launchUrl, false},
      {"--game-step", nullptr, true},
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (!arg.starts_with("--game-") && !arg.starts_with("--launch-") && !arg.starts_with("--startup-")) continue;
    std::size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    if (name == "--startup-hooks") {
      std::optional<bool> on = eq == std::string_view::npos ? std::nullopt : onOff(arg.substr(eq + 1));
      if (!on) {
        if (error) *error = "--startup-hooks needs on or off (--startup-hooks=off)";
        return std::nullopt;
      }
      options.startupHooks = *on;
      continue;
    }
    const Flag* flag = nullptr;
    for (const auto& f : flags)
      if (f.name == name) flag = &f;
    if (!flag) {
      if (error) *error = "unknown option " + std::string(name);
      return std::nullopt;
    }
    if (eq == std::string_view::npos || (flag->single && eq + 1 == arg.size())) {
      if (error) *error = std::string(name) + " needs a value (" + std::string(name) + "=...)";
      return std::nullopt;
    }
    std::string value(arg.substr(eq + 1));
    if (flag->repeated) options.steps.push_back(std::move(value));
    else options.*(flag->single) = std::move(value);
  }
  return options;
}

std::optional<GameScript> EngineOptions::loadScript(std::string* error) const {
  GameScript script;
  int lines = 0;
  if (scriptFile) {
    std::ifstream in(*scriptFile, std::ios::binary);
    if (!in) {
      if (error) *error = "cannot read the game script " + *scriptFile;
      return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    std::string reason;
    auto parsed = GameScript::parse(body, &reason);
    if (!parsed) {
      if (error) *error = *scriptFile + ", " + reason;
      return std::nullopt;
    }
    script.append(std::move(*parsed));
    for (char c : body) lines += c == '\n';
    if (!body.empty() && body.back() != '\n') ++lines;
  }
  for (const auto& step : steps) {
    std::string reason;
    auto parsed = GameScript::parse(step, &reason, ++lines);
    if (!parsed) {
      if (error) *error = "--game-step, " + reason;
      return std::nullopt;
    }
    script.append(std::move(*parsed));
  }
  return script;
}

platform::Json EngineOptions::launchOptions() const {
  platform::Json options = platform::Json::object();
  if (launchUrl) options[std::string(kLaunchUrlKey)] = *launchUrl;
  return options;
}

}  // namespace host
