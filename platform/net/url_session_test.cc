/*
 * Checks, without any network traffic, how transport failures become platform errors and how
 * response headers are looked up. The first test runs pairs of curl result and errno through the
 * mapping and inspects the error built from each; the next two call the description and error
 * builders directly, the second with a URL full of unprintable bytes. The last test fills a
 * response by hand and queries its headers.
 */
#include "platform/net/url_session.h"

#include <curl/curl.h>

#include <cerrno>
#include <set>

#include <gtest/gtest.h>

#include "platform/net/url_session_curl.h"

namespace platform {
namespace {

TEST(UrlError, CurlResultsMapToThePlatformCodes) {
  const struct {
    CURLcode curl;
    // The errno can decide the code: under CURLE_COULDNT_CONNECT, ECONNREFUSED must give
    // kCannotConnectToHost but ENETUNREACH kNotConnectedToInternet.
    int osErrno;
    std::int64_t code;
  } cases[] = {
      {CURLE_OPERATION_TIMEDOUT, 0, url_error::kTimedOut},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, url_error::kCannotConnectToHost},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, url_error::kNotConnectedToInternet},
      {CURLE_COULDNT_RESOLVE_HOST, 0, url_error::kCannotFindHost},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, url_error::kCannotFindHost},
      {CURLE_RECV_ERROR, ECONNRESET, url_error::kNetworkConnectionLost},
      {CURLE_SEND_ERROR, EPIPE, url_error::kNetworkConnectionLost},
      {CURLE_GOT_NOTHING, 0, url_error::kNetworkConnectionLost},
      {CURLE_PARTIAL_FILE, 0, url_error::kNetworkConnectionLost},
      {CURLE_URL_MALFORMAT, 0, url_error::kBadUrl},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, url_error::kUnsupportedUrl},
      {CURLE_PEER_FAILED_VERIFICATION, 0, url_error::kServerCertificateUntrusted},
      {CURLE_SSL_CONNECT_ERROR, 0, url_error::kSecureConnectionFailed},
      {CURLE_SSL_CACERT_BADFILE, 0, url_error::kSecureConnectionFailed},
      {CURLE_WEIRD_SERVER_REPLY, 0, url_error::kCannotParseResponse},
      {CURLE_ABORTED_BY_CALLBACK, 0, url_error::kCancelled},
      {CURLE_OUT_OF_MEMORY, 0, url_error::kUnknown},
  };
  for (const auto& c : cases) {
    Error error = urlErrorFromCurl(c.curl, c.osErrno, "", "http://h/p");
    EXPECT_EQ(error.domain, "NSURLErrorDomain") << c.curl;
    EXPECT_EQ(error.code, c.code) << "curl code " << c.curl;
    EXPECT_EQ(error.description, url_error::describe(c.code));
    // The default of -1 matches no row of the table, so a missing curlCode key fails here.
    EXPECT_EQ(error.userInfo.value("curlCode", -1), static_cast<int>(c.curl));
    EXPECT_EQ(error.userInfo.value(url_error::kFailingUrlKey, ""), "http://h/p");
    EXPECT_FALSE(error.userInfo.value("detail", "").empty()) << "curl's own text stands in for a missing detail";
  }
}

TEST(UrlError, EveryCodeHasItsOwnReadableDescription) {
  const std::int64_t codes[] = {url_error::kCancelled, url_error::kBadUrl, url_error::kTimedOut,
                                url_error::kCannotFindHost, url_error::kCannotConnectToHost,
                                url_error::kNetworkConnectionLost, url_error::kNotConnectedToInternet,
                                url_error::kServerCertificateUntrusted, url_error::kSecureConnectionFailed};
  std::set<std::string> seen;
  for (auto code : codes) {
    std::string text = url_error::describe(code);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(seen.insert(text).second) << code << " shares its text";
    // A listed code must not end up with the text that the unlisted number 12345 gets.
    EXPECT_NE(text, url_error::describe(12345));
  }
}

TEST(UrlError, UserInfoStaysPrintableWhateverTheUrlHolds) {
  // The explicit length of 13 counts nine printable bytes, then 0xff, newline, NUL and x; built
  // from a plain C string, the URL would end at the NUL.
  Error error = url_error::make(url_error::kBadUrl, std::string("http://h/\xff\n\0x", 13), "bad");
  std::string url = error.userInfo[url_error::kFailingUrlKey];
  EXPECT_EQ(url, "http://h/%FF%0A%00x");
  EXPECT_NO_THROW(error.userInfo.dump());
  // With no URL given the key must be missing altogether, not present with an empty text.
  EXPECT_FALSE(url_error::make(url_error::kTimedOut).userInfo.contains(url_error::kFailingUrlKey));
}

TEST(UrlResponse, HeaderLookupIgnoresCaseAndTakesTheFirst) {
  UrlResponse response;
  response.headers = {{"Content-Type", "a"}, {"content-type", "b"}, {"X-Other", ""}};
  EXPECT_EQ(response.header("CONTENT-TYPE"), "a");
  // A header that is present but empty answers "", which differs from the nullopt of a missing
  // one.
  EXPECT_EQ(response.header("x-other"), "");
  EXPECT_EQ(response.header("Missing"), std::nullopt);
  // A mere prefix of a stored name must not match.
  EXPECT_EQ(response.header("Content-Typ"), std::nullopt);
}

}  // namespace
}  // namespace platform
