/*
 * Turns the simulator's command line into options and back, and maps device kinds to names and
 * screen profiles. Parsing walks the arguments once: the ones it recognises set a field, the
 * others are kept in order for the engine, and the first bad one ends the parse. One table ties
 * kinds to names, so parsing, printing and stepping to the next device agree. ownArgs writes the
 * syntax that parse reads, so its output can be parsed again.
 */
#include "app/simulator/simulator_options.h"

#include <cstdlib>
#include <iterator>
#include <string_view>

namespace simulator {
namespace {

struct DeviceEntry {
  DeviceKind kind;
  const char* name;
};
// The order matters: nextDevice steps through it and wraps, and the first entry is the fallback
// for a kind that isn't listed.
constexpr DeviceEntry kDevices[] = {
    {DeviceKind::notchedPhone, "notched-phone"},
    {DeviceKind::buttonPhone, "button-phone"},
    {DeviceKind::tablet, "tablet"},
};

// "--name=value" → value, when `arg` is that option.
std::optional<std::string> valueOf(std::string_view arg, std::string_view name) {
  // The size test comes first so that the index of '=' is in range. For "--zoom=2" the '=' is at 6
  // and the value starts at 7; "--zoom=" gives an empty string, not nullopt.
  if (arg.size() <= name.size() + 2 || arg.substr(0, 2) != "--" || arg.substr(2, name.size()) != name ||
      arg[2 + name.size()] != '=')
    return std::nullopt;
  return std::string(arg.substr(name.size() + 3));
}

// Also matches the bare "--zoom", which valueOf turns down, but not a longer name such as
// "--zoomed".
bool isOption(std::string_view arg, std::string_view name) {
  return arg.size() >= name.size() + 2 && arg.substr(0, 2) == "--" && arg.substr(2, name.size()) == name &&
         (arg.size() == name.size() + 2 || arg[2 + name.size()] == '=');
}

}  // namespace

const char* deviceName(DeviceKind kind) {
  for (const auto& d : kDevices)
    if (d.kind == kind) return d.name;
  return kDevices[0].name;
}

std::optional<DeviceKind> deviceNamed(const std::string& name) {
  for (const auto& d : kDevices)
    if (name == d.name) return d.kind;
  return std::nullopt;
}

DeviceKind nextDevice(DeviceKind kind) {
  // The modulo closes the cycle: the tablet at index 2 gives (2 + 1) % 3 = 0, the notched phone.
  for (std::size_t i = 0; i < std::size(kDevices); ++i)
    if (kDevices[i].kind == kind) return kDevices[(i + 1) % std::size(kDevices)].kind;
  return kDevices[0].kind;
}

platform::DeviceProfile deviceProfile(DeviceKind kind, bool landscape) {
  using platform::DeviceProfile;
  if (kind == DeviceKind::notchedPhone)
    return landscape ? DeviceProfile::notchedPhoneLandscape() : DeviceProfile::notchedPhonePortrait();
  DeviceProfile p = kind == DeviceKind::tablet ? DeviceProfile::tablet() : DeviceProfile::phoneWithoutNotch();
  if (!landscape) return p;
  p.name += ", landscape";
  // The braces read both old values before the assignment, so neither side is lost in the swap.
  p.screenSize = {p.screenSize.height, p.screenSize.width};
  p.orientation = platform::InterfaceOrientation::landscapeRight;
  // A phone hides its status bar in landscape; a tablet keeps it.
  if (kind == DeviceKind::buttonPhone) p.safeAreaInsets = {};
  return p;
}

std::optional<SimulatorOptions> SimulatorOptions::parse(int argc, const char* const* argv, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<SimulatorOptions> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  SimulatorOptions o;
  if (argc > 0) o.engineArgs.emplace_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (auto v = valueOf(arg, "device")) {
      auto kind = deviceNamed(*v);
      if (!kind) return fail("unknown device '" + *v + "' (notched-phone, button-phone, tablet)");
      o.device = *kind;
    } else if (auto v = valueOf(arg, "orientation")) {
      if (*v != "portrait" && *v != "landscape") return fail("unknown orientation '" + *v + "' (portrait, landscape)");
      o.landscape = *v == "landscape";
    } else if (auto v = valueOf(arg, "zoom")) {
      char* end = nullptr;
      double zoom = std::strtod(v->c_str(), &end);
      // Rejects text with no number, trailing characters as in "2x", and values out of range. The
      // range test is negated so that NaN, which fails every comparison, is rejected too.
      if (end == v->c_str() || *end != '\0' || !(zoom >= 0.5 && zoom <= 4))
        return fail("the zoom must be a number from 0.5 to 4, not '" + *v + "'");
      o.zoom = zoom;
    } else if (auto v = valueOf(arg, "screenshot-dir")) {
      o.screenshotDir = *v;
    } else if (auto v = valueOf(arg, "views-out")) {
      o.viewsOut = *v;
    } else if (arg == "--screenshot-reference") {
      o.screenshotReference = true;
    } else if (arg == "--no-overlays") {
      o.overlays = false;
    } else if (isOption(arg, "device") || isOption(arg, "orientation") || isOption(arg, "zoom") ||
               isOption(arg, "screenshot-dir") || isOption(arg, "views-out")) {
      // Without this branch a bare "--zoom" would pass silently to the engine.
      return fail("the option " + std::string(arg) + " needs a value (" + std::string(arg) + "=...)");
    } else {
      o.engineArgs.emplace_back(arg);
    }
  }
  return o;
}

std::vector<std::string> SimulatorOptions::ownArgs() const {
  std::vector<std::string> args{"--device=" + std::string(deviceName(device)),
                                std::string("--orientation=") + (landscape ? "landscape" : "portrait"),
                                "--zoom=" + std::to_string(zoom)};
  if (!screenshotDir.empty()) args.push_back("--screenshot-dir=" + screenshotDir.string());
  if (screenshotReference) args.emplace_back("--screenshot-reference");
  if (!viewsOut.empty()) args.push_back("--views-out=" + viewsOut.string());
  if (!overlays) args.emplace_back("--no-overlays");
  return args;
}

}  // namespace simulator
