#pragma once
// The feature switches and settings of the server's start-up answer (held by the
// runtime state) and their parts: the login ways, the theme colours, the floating
// ball, the outside links and the user-centre panel. Member names come from the
// string-table key maps named in each describe().

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"

namespace sdk {

// One way to log in offered by the login entry screen.
struct LoginWay : ModelOf<LoginWay> {
  std::optional<std::string> type;  // the way's name (its key in loginWayTable)
  std::optional<bool> enabled;
  std::optional<std::string> iconUrl;
  std::optional<std::string> color;
  std::optional<std::string> title;

  static const ModelClass& describe();
};

// Colours (hexadecimal texts) of the SDK screens.
struct ThemeColors : ModelOf<ThemeColors> {
  std::optional<std::string> backgroundColor;
  std::optional<std::string> accentColor;
  std::optional<std::string> navButtonColor;

  static const ModelClass& describe();
};

struct BallConfig : ModelOf<BallConfig> {
  std::optional<bool> enabled;  // show the floating ball after login
  std::optional<std::string> iconUrl;

  static const ModelClass& describe();
};

// Outside pages: the facade's pages, the agreement documents, the user-centre links.
struct LinkSet : ModelOf<LinkSet> {
  std::optional<std::string> facebookPageUrl;
  std::optional<std::string> vkGroupUrl;
  std::optional<std::string> firstDocumentUrl;
  std::optional<std::string> secondDocumentUrl;
  std::optional<std::string> firstCentreLink;
  std::optional<std::string> secondCentreLink;
  // The support screen's two contact values and its support page.
  std::optional<std::string> firstContact;
  std::optional<std::string> secondContact;
  std::optional<std::string> supportUrl;

  static const ModelClass& describe();
};

struct UserCentreConfig : ModelOf<UserCentreConfig> {
  std::optional<std::string> baseUrl;
  std::optional<double> panelSize;
  std::optional<std::string> panelText;

  static const ModelClass& describe();
};

struct ServerConfig : ModelOf<ServerConfig> {
  std::optional<bool> autoGuestLogin;
  // When false the logger's outputs are removed once start-up has finished; the
  // runtime state sets it true when it creates its ServerConfig.
  std::optional<bool> loggingEnabled;
  std::optional<bool> auxOn;
  std::optional<bool> appsFlyerOn;
  std::optional<bool> facebookOn;
  std::optional<bool> firebaseOn;
  // Way name -> way object.
  std::optional<platform::Json> loginWayTable;
  std::optional<bool> loginScreenSwitch;
  std::optional<std::string> logoUrl;
  std::shared_ptr<ThemeColors> themeColors;
  std::shared_ptr<BallConfig> ballConfig;
  std::shared_ptr<LinkSet> links;
  std::shared_ptr<UserCentreConfig> userCentre;

  // The enabled members of loginWayTable as LoginWay records, in the table's order:
  // each member whose value is a dictionary gets its name stored under the string-table
  // key `userNameKey` (read into `type`) and is kept when its member under `statusKey`
  // is a boolean, a number or a text whose truth value is true. Computed on the first
  // call and kept for the life of this object (a later change of loginWayTable is not
  // seen; a new start-up answer brings a new ServerConfig). Any thread.
  const std::vector<std::shared_ptr<LoginWay>>& loginWays() const;

  static const ModelClass& describe();

 private:
  // Computed on demand; a copy of the config starts without it and computes its own.
  struct LoginWaysCache {
    LoginWaysCache() = default;
    LoginWaysCache(const LoginWaysCache&) {}
    LoginWaysCache& operator=(const LoginWaysCache&) = delete;
    std::once_flag once;
    std::vector<std::shared_ptr<LoginWay>> ways;
  };
  mutable LoginWaysCache loginWays_;
};

}  // namespace sdk
