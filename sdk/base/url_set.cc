/*
 * Describes UrlSet to the model mapping by pairing a field name with the member that holds it. The
 * description is built on the first call and the same object is returned from then on.
 */
#include "sdk/base/url_set.h"

namespace sdk {

const ModelClass& UrlSet::describe() {
  using U = UrlSet;
  // The names must match the keys of the urlSetKeyMap entry in the string table:
  // KeyMapsCoverEveryFieldOfEveryModel compares the two sets, so a new path needs its member, its
  // line here and its key map entry together.
  static const ModelClass cls = ModelClass::of<U>(
      "UrlSet", "urlSetKeyMap", field("quickLoginUrl", &U::quickLoginUrl), field("registerUrl", &U::registerUrl),
      field("passwordLoginUrl", &U::passwordLoginUrl), field("phoneLoginUrl", &U::phoneLoginUrl),
      field("tokenLoginUrl", &U::tokenLoginUrl), field("facebookBindUrl", &U::facebookBindUrl),
      field("vkBindUrl", &U::vkBindUrl), field("sendCodeUrl", &U::sendCodeUrl),
      field("resetPasswordUrl", &U::resetPasswordUrl), field("changePasswordUrl", &U::changePasswordUrl),
      field("bindPhoneUrl", &U::bindPhoneUrl), field("orderUrl", &U::orderUrl),
      field("alternateOrderUrl", &U::alternateOrderUrl), field("receiptUrl", &U::receiptUrl),
      field("orderStatusUrl", &U::orderStatusUrl), field("alternateOrderStatusUrl", &U::alternateOrderStatusUrl),
      field("roleReportUrl", &U::roleReportUrl), field("valueReportUrl", &U::valueReportUrl),
      field("pairReportUrl", &U::pairReportUrl), field("textListUrl", &U::textListUrl),
      field("channelConfigUrl", &U::channelConfigUrl), field("accountRequestUrl", &U::accountRequestUrl),
      field("logoutUrl", &U::logoutUrl), field("unbindFacebookUrl", &U::unbindFacebookUrl),
      field("unbindVkUrl", &U::unbindVkUrl), field("unbindPhoneUrl", &U::unbindPhoneUrl),
      field("deleteAccountUrl", &U::deleteAccountUrl), field("giftCodeUrl", &U::giftCodeUrl),
      field("noticeUrl", &U::noticeUrl), field("serviceUrl", &U::serviceUrl), field("agreementUrl", &U::agreementUrl));
  return cls;
}

}  // namespace sdk
