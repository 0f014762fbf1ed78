#pragma once
// The server paths of every operation, from the start-up answer (held by the runtime
// state). A missing path is treated as "" by the operations.

#include <optional>
#include <string>

#include "sdk/base/model.h"

namespace sdk {

struct UrlSet : ModelOf<UrlSet> {
  std::optional<std::string> quickLoginUrl;
  std::optional<std::string> registerUrl;
  std::optional<std::string> passwordLoginUrl;
  std::optional<std::string> phoneLoginUrl;
  std::optional<std::string> tokenLoginUrl;
  std::optional<std::string> facebookBindUrl;
  std::optional<std::string> vkBindUrl;
  std::optional<std::string> sendCodeUrl;
  std::optional<std::string> resetPasswordUrl;
  std::optional<std::string> changePasswordUrl;
  std::optional<std::string> bindPhoneUrl;
  std::optional<std::string> orderUrl;
  std::optional<std::string> alternateOrderUrl;
  std::optional<std::string> receiptUrl;
  std::optional<std::string> orderStatusUrl;
  std::optional<std::string> alternateOrderStatusUrl;
  std::optional<std::string> roleReportUrl;
  std::optional<std::string> valueReportUrl;
  std::optional<std::string> pairReportUrl;
  std::optional<std::string> textListUrl;
  std::optional<std::string> channelConfigUrl;
  std::optional<std::string> accountRequestUrl;
  // Carried from the server; no operation of this SDK reads them.
  std::optional<std::string> logoutUrl;
  std::optional<std::string> unbindFacebookUrl;
  std::optional<std::string> unbindVkUrl;
  std::optional<std::string> unbindPhoneUrl;
  std::optional<std::string> deleteAccountUrl;
  std::optional<std::string> giftCodeUrl;
  std::optional<std::string> noticeUrl;
  std::optional<std::string> serviceUrl;
  std::optional<std::string> agreementUrl;

  static const ModelClass& describe();
};

}  // namespace sdk
