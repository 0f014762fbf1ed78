#pragma once
// A scenario: what the emulator answers at start-up (switches, login ways, theme, links,
// service settings, extra settings, the action list, the signing key and device id), plus
// any further sections that other operations read. Written with the SDK's model field
// names (see server/README.md); converted once, when it is set, into the members the SDK
// reads.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace server {

class ProtocolTexts;

class Scenario {
 public:
  // Written anywhere in a scenario's texts, stands for the emulator's own base URL
  // ("http://127.0.0.1:8480"), so a scenario can point the SDK at documents the emulator
  // serves without knowing its port.
  static constexpr std::string_view kEmulatorUrlPlaceholder = "${EMULATOR_URL}";

  // How the start-up answer treats the signing key.
  enum class SignKeyMode {
    generated,  // "signKey" absent: a random key made when the emulator starts
    fixed,      // "signKey": "<text>"
    none,       // "signKey": null: no key in the answer; the SDK keeps its app key's
  };

  // Checks and converts a scenario; nullopt with a message naming the faulty section
  // and field when it is not usable. Unknown top-level sections are kept as they are.
  static std::optional<Scenario> parse(const platform::Json& source, const ProtocolTexts& texts, std::string* error);
  // The scenario used when none is given.
  static platform::Json defaultSource();

  // A copy with kEmulatorUrlPlaceholder replaced by `emulatorUrl` in every text of every
  // part and section; source() stays as it was given.
  Scenario withEmulatorUrl(const std::string& emulatorUrl) const;

  // The scenario as it was given.
  const platform::Json& source() const { return source_; }
  // A top-level section (null when absent), for the operations that read one.
  const platform::Json& section(const std::string& name) const;

  // Start-up answer parts, in wire form.
  const platform::Json& switches() const { return switches_; }
  const platform::Json& extraSettings() const { return extra_; }
  const platform::Json& serviceSettings() const { return services_; }
  const platform::Json& actions() const { return actions_; }

  SignKeyMode signKeyMode() const { return signKeyMode_; }
  // The fixed key (mode fixed).
  const std::string& signKey() const { return signKey_; }
  // The device id every start-up answer gives; nullopt: the device's own id is kept (a
  // new one is issued to a device that sent none).
  const std::optional<std::string>& deviceId() const { return deviceId_; }
  // A tip added to the start-up answer.
  const std::optional<std::string>& startupTip() const { return startupTip_; }
  // UrlSet field name -> URL, in place of the emulator's own address for that field.
  const platform::Json& urlOverrides() const { return urlOverrides_; }
  // "answerRepeatsAlike": true: a request byte-identical to an earlier one (path,
  // signature and body; a client's retry after a lost answer) gets the earlier answer
  // again and the operation does not run a second time. Off by default, as a plain
  // server would run it again.
  bool answersRepeatsAlike() const { return answerRepeatsAlike_; }

 private:
  platform::Json source_;
  platform::Json sections_;  // source_ with the placeholder replaced
  platform::Json switches_ = platform::Json::object();
  platform::Json extra_ = platform::Json::object();
  platform::Json services_ = platform::Json::object();
  platform::Json actions_ = platform::Json::array();
  SignKeyMode signKeyMode_ = SignKeyMode::generated;
  std::string signKey_;
  std::optional<std::string> deviceId_;
  std::optional<std::string> startupTip_;
  platform::Json urlOverrides_ = platform::Json::object();
  bool answerRepeatsAlike_ = false;
};

}  // namespace server
