#include "session/HttpClientCurl.h"

#include <bit>
#include <exception>
#include <memory>

#include "session/PluginLog.h"

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 30;

// No VAPIX answer comes near this; a camera that announces or sends more is
// cut off (libcurl then fails the transfer) rather than allowed to exhaust memory.
constexpr size_t kMaxResponseBytes = 64u * 1024 * 1024;
static_assert(std::has_single_bit(kMaxResponseBytes), "the answer grows by powers of two up to the cap");

// A camera that keeps redirecting is given up on after this many hops.
constexpr long kMaxRedirects = 5;

// Where the answer goes. Nothing may be thrown through libcurl's C frames:
// a failure to store the answer (std::bad_alloc) stops the transfer and is
// thrown again once libcurl has returned.
struct BodySink {
  std::string* body = nullptr;
  std::exception_ptr error;
};

size_t AppendToBody(char* data, size_t size, size_t count, void* userdata) {
  auto* sink = static_cast<BodySink*>(userdata);
  const size_t bytes = size * count;
  if (sink->body->size() + bytes > kMaxResponseBytes) return 0;
  try {
    // Whole powers of two, so that the library's own doubling never overshoots
    // the cap (itself one) and a growing copy stays within it.
    std::string& body = *sink->body;
    if (body.size() + bytes > body.capacity()) body.reserve(std::bit_ceil(body.size() + bytes));
    body.append(data, bytes);
  } catch (...) {
    sink->error = std::current_exception();
    return 0;
  }
  return bytes;
}

// "http://user:password@host/path" -> "http://host/path": a URL fit for the log.
std::string UrlWithoutCredentials(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", authority);
  const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < authority) return url;
  return url.substr(0, authority) + url.substr(at + 1);
}

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;

void AppendHeader(CurlHeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    list.release();
    list.reset(grown);
  }
}

CurlHeaderList BuildHeaderList(const HttpReqHeader& headers) {
  CurlHeaderList list;
  if (!headers.host.empty()) AppendHeader(list, "Host: " + headers.host);
  if (!headers.date.empty()) AppendHeader(list, "Date: " + headers.date);
  if (!headers.authorization.empty()) AppendHeader(list, "Authorization: " + headers.authorization);
  if (!headers.connection.empty()) AppendHeader(list, "Connection: " + headers.connection);
  if (!headers.contentType.empty()) AppendHeader(list, "Content-Type: " + headers.contentType);
  for (const auto& [name, value] : headers.extraHeaders) AppendHeader(list, name + ": " + value);
  return list;
}

// Credentials longer than the limit are not handed over as their text.
std::string LimitedCredential(const std::string& text) {
  return text.size() <= CHttpClientCurl::kMaxCredentialLength ? text : std::string();
}

}  // namespace

CHttpClientCurl::~CHttpClientCurl() { UnInit(); }

bool CHttpClientCurl::Init() {
  // libcurl's global set-up runs once, before the first handle of any thread.
  static const bool globalReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  kor::CGuard guard(m_mutex);
  if (m_pCurl != nullptr) return true;
  if (!globalReady) return false;
  m_pCurl = curl_easy_init();
  return m_pCurl != nullptr;
}

void CHttpClientCurl::UnInit() {
  kor::CGuard guard(m_mutex);
  if (m_pCurl != nullptr) {
    curl_easy_cleanup(m_pCurl);
    m_pCurl = nullptr;
  }
}

bool CHttpClientCurl::GetSend(HttpRsp& response, const std::string& url, const HttpReqHeader& headers,
                              const std::string& user, const std::string& password) {
  kor::CGuard guard(m_mutex);
  if (m_pCurl == nullptr || url.empty()) {
    PLG_ERROR("[%s]curl send failed, handle or url is null, handle[%p], url[%s]\n[%s(%d)]", static_cast<void*>(m_pCurl),
              url.c_str());
    return false;
  }
  CURLcode result = Perform(response, url, headers, nullptr, user, password);
  if (result != CURLE_OK) {
    PLG_ERROR("[%s]curl_easy_perform failed, handle[%p], err[%d]\n[%s(%d)]", static_cast<void*>(m_pCurl),
              static_cast<int>(result));
  }
  return result == CURLE_OK;
}

bool CHttpClientCurl::PostSend(HttpRsp& response, const std::string& url, const HttpReqHeader& headers,
                               const std::string& body, const std::string& user, const std::string& password) {
  kor::CGuard guard(m_mutex);
  if (m_pCurl == nullptr || url.empty()) {
    PLG_ERROR("[%s]curl send failed, handle or url is null, handle[%p], url[%s]\n[%s(%d)]", static_cast<void*>(m_pCurl),
              url.c_str());
    return false;
  }
  CURLcode result = Perform(response, url, headers, &body, user, password);
  if (result != CURLE_OK) {
    PLG_ERROR("[%s]curl_easy_perform failed, handle[%p], err[%d]\n[%s(%d)]", static_cast<void*>(m_pCurl),
              static_cast<int>(result));
  }
  return result == CURLE_OK;
}

CURLcode CHttpClientCurl::Perform(HttpRsp& response, const std::string& url, const HttpReqHeader& headers,
                                  const std::string* postBody, const std::string& user, const std::string& password) {
  // No option survives from an earlier request on this handle.
  curl_easy_reset(m_pCurl);
  CurlHeaderList headerList = BuildHeaderList(headers);
  const std::string limitedUser = LimitedCredential(user);
  const std::string limitedPassword = LimitedCredential(password);

  curl_easy_setopt(m_pCurl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, headerList.get());
  if (postBody != nullptr) {
    curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDS, postBody->c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
  }
  if (!user.empty() && !password.empty()) {
    curl_easy_setopt(m_pCurl, CURLOPT_USERNAME, limitedUser.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_PASSWORD, limitedPassword.c_str());
    // GET insists on Digest; POST lets the library pick among what the camera offers.
    curl_easy_setopt(m_pCurl, CURLOPT_HTTPAUTH, postBody != nullptr ? CURLAUTH_ANY : CURLAUTH_DIGEST);
  }
  BodySink sink{&response.body, nullptr};
  curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, AppendToBody);
  curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(m_pCurl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(m_pCurl, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
  curl_easy_setopt(m_pCurl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
  // Redirects are followed for GET only: a POST body is never re-sent elsewhere.
  if (postBody == nullptr) {
    curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_MAXREDIRS, kMaxRedirects);
  }
  // The host's threads must never receive signals from us.
  curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);

  CURLcode result = curl_easy_perform(m_pCurl);
  if (sink.error) std::rethrow_exception(sink.error);
  if (result == CURLE_OK) curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &response.statusCode);
  if (result == CURLE_TOO_MANY_REDIRECTS) {
    const char* last = nullptr;
    curl_easy_getinfo(m_pCurl, CURLINFO_EFFECTIVE_URL, &last);
    PLG_ERROR("[%s]Redirect limit reached, limit[%ld], url[%s], last-url[%s].[%s(%d)]", kMaxRedirects,
              UrlWithoutCredentials(url).c_str(), UrlWithoutCredentials(last != nullptr ? last : "").c_str());
  }
  return result;
}
