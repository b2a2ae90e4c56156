/*
 * Runs the shared HTTP rules over the platform calls in internet_os. A session opens the platform
 * session with the built user agent and hands its CancelFlag to every stream, connection and
 * request opened on it. InternetStream opens a URL by walking redirects one hop at a time, checks
 * the status with CheckStatus, learns Content-Length, and then Read compares delivered bytes with
 * that length. HttpConnection and HttpRequest reuse CheckStatus and the stream's read path for the
 * POST. A 407 credentials dialog goes through a runner that is kept under a mutex.
 */
#include "net/internet.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "net/internet_os.h"
#include "support/ascii.h"
#include "support/config.h"

namespace QuickKit {
namespace {

// Guards g_dialogRunner, which SetSystemDialogRunner may replace from any thread while transfers
// on other threads read it.
std::mutex g_dialogRunnerLock;
SystemDialogRunner g_dialogRunner;  // under g_dialogRunnerLock

// Whether the dialog ran (on the user-interface thread when a runner is
// set).
bool RunSystemDialog(std::function<void()> dialog) {
  // The runner is copied out under the lock and called after the lock is released, so a dialog
  // that waits on the user-interface thread never holds the lock and SetSystemDialogRunner can
  // proceed meanwhile.
  SystemDialogRunner runner;
  {
    const std::lock_guard<std::mutex> guard(g_dialogRunnerLock);
    runner = g_dialogRunner;
  }
  if (!runner) {
    dialog();
    return true;
  }
  // False means the dialog never ran; CheckStatus treats that like a declined dialog.
  return runner(std::move(dialog));
}

}  // namespace

void SetSystemDialogRunner(SystemDialogRunner runner) {
  const std::lock_guard<std::mutex> guard(g_dialogRunnerLock);
  g_dialogRunner = std::move(runner);
}

void InternetObjectTraits::Close(Handle handle) { internet_os::Close(handle); }

// --- InternetSession ---

InternetSession::InternetSession(bool allowUi, WindowHandle parentWindow)
    : m_allowUi(allowUi), m_parentWindow(parentWindow) {}

HRESULT InternetSession::Open() {
  if (m_handle.IsValid()) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  internet_os::Object* session = nullptr;
  const HRESULT hr = internet_os::OpenSession(BuildUserAgent(), &session);
  if (FAILED(hr)) return hr;
  m_handle.Reset(session);
  // A flag given before Open could only be stored, so it is applied here; SetCancel after Open
  // applies it at once instead.
  if (m_cancel != nullptr) internet_os::SetCancel(session, m_cancel);
  return S_OK;
}

void InternetSession::SetCancel(std::shared_ptr<CancelFlag> cancel) {
  m_cancel = std::move(cancel);
  if (m_handle.IsValid()) internet_os::SetCancel(m_handle.Get(), m_cancel);
}

HRESULT InternetSession::SetTimeoutsForTesting(std::uint32_t connectMs, std::uint32_t receiveMs) {
  // Timeouts belong to the platform session, so they can only be set after Open.
  if (!m_handle.IsValid()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  return internet_os::SetTimeouts(m_handle.Get(), connectMs, receiveMs);
}

DialogOwner InternetSession::OwnerFor(WindowHandle parent) const {
  // nullopt means no dialog at all, which differs from a null window (the desktop).
  if (!m_allowUi) return std::nullopt;
  return parent != nullptr ? parent : m_parentWindow;
}

// --- InternetStream ---

HRESULT InternetStream::OpenUrlStream(InternetSession* session, const std::string& url,
                                      WindowHandle parent) {
  if (session == nullptr || !session->IsOpen()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // The stream takes the session's flag at each open; a flag set on the session later reaches this
  // stream only at its next open.
  m_cancel = session->CancelHook();
  internet_os::Object* transfer = nullptr;
  HRESULT hr = IsCancelled() ? kTransferCancelled : E_FAIL;
  // ftp goes passive first: it passes more firewalls. Active mode is the
  // second try, and the only one for every other scheme.
  if (!IsCancelled() && url.find("ftp://") != std::string::npos) {
    hr = internet_os::OpenUrl(session->Handle(), url, m_requestHeaders, true, &transfer);
  }
  // Each redirect is judged before its target is asked for.
  std::string current = url;
  // Each pass opens `current` if no transfer is held, then asks whether the response redirects.
  // With kMaxRedirects at 10, ten hops are followed, and an eleventh redirect (seen while
  // redirects is 10) fails.
  for (int redirects = 0;; ++redirects) {
    if (transfer == nullptr) {
      if (!IsCancelled()) {
        hr = internet_os::OpenUrl(session->Handle(), current, m_requestHeaders, false, &transfer);
      }
      if (IsCancelled()) hr = kTransferCancelled;
      if (FAILED(hr)) {
        // A failed open may still have produced a transfer, which is closed here so it does not
        // leak.
        if (transfer != nullptr) internet_os::Close(transfer);
        Close();  // what an earlier open left must not be read as this URL's body
        return hr;
      }
    }
    std::string next;
    // False means the response is no redirect, so the loop ends with its transfer kept.
    if (!internet_os::RedirectTarget(transfer, current, &next)) break;
    // The redirect response is closed before the allow check, so that neither outcome leaves it
    // open.
    internet_os::Close(transfer);
    transfer = nullptr;
    if (redirects == kMaxRedirects || !RedirectAllowed(current, next)) {
      Close();
      return HRESULT_FROM_WIN32(ERROR_HTTP_REDIRECT_FAILED);
    }
    current = std::move(next);
  }
  // Attach also clears the announced length and delivered count of any earlier transfer.
  Attach(transfer);
  // The name comes from the URL asked for, not from the last redirect target.
  m_name = NameFromUrl(url);
  // A 407 here can make CheckStatus resend, and the new response never went through
  // RedirectTarget; the next check catches that.
  hr = CheckStatus(m_handle.Get(), session->OwnerFor(parent));
  // A status that could not be read counts as success: after a cancel that
  // would let a dead transfer pass.
  if (IsCancelled()) return kTransferCancelled;
  // A redirect that came only after new proxy credentials was not judged:
  // its body is not the file.
  if (SUCCEEDED(hr) && IsFollowedRedirect(HttpStatus())) {
    Close();
    return HRESULT_FROM_WIN32(ERROR_HTTP_REDIRECT_FAILED);
  }
  // After a failed status the response stays open, but no length is learned, so Read's short-body
  // check is off.
  if (SUCCEEDED(hr)) LearnAnnouncedLength();
  return hr;
}

void InternetStream::Attach(internet_os::Object* handle) {
  m_handle.Reset(handle);
  m_announcedLength.reset();
  m_delivered = 0;
}

void InternetStream::LearnAnnouncedLength() {
  // Read as text, so that lengths beyond 32 bits are checked too.
  std::string text;
  // With no readable header the length stays unknown and Read cannot tell a short body.
  if (FAILED(internet_os::QueryText(m_handle.Get(), internet_os::Header::ContentLength, &text))) {
    return;
  }
  std::uint64_t length = 0;
  bool any = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    // Blanks anywhere are skipped ("1 000" reads 1000), and any other non-digit drops the whole
    // header. The bound keeps length*10+9 within 64 bits.
    if (c < '0' || c > '9' || length > (~std::uint64_t{0} - 9) / 10) return;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  // A header of blanks only gives no length rather than zero.
  if (any) m_announcedLength = length;
}

void InternetStream::Close() { Attach(nullptr); }

std::uint32_t InternetStream::HttpStatus() const {
  std::uint32_t status = 0;
  // A cancelled transfer reports 0, and so does a QueryNumber success other than S_OK, so callers
  // never act on a stopped response.
  if (!m_handle.IsValid() || IsCancelled() ||
      internet_os::QueryNumber(m_handle.Get(), internet_os::Header::StatusCode, &status) != S_OK) {
    return 0;
  }
  return status;
}

HRESULT InternetStream::ResponseHeader(HttpHeader header, std::string* text) const {
  text->clear();
  if (IsCancelled()) return kTransferCancelled;
  if (!m_handle.IsValid()) return E_HANDLE;
  if (header == HttpHeader::StatusCode) {
    const std::uint32_t status = HttpStatus();
    if (status == 0) return HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND);
    *text = std::to_string(status);
    return S_OK;
  }
  return internet_os::QueryText(m_handle.Get(), header, text);
}

HRESULT InternetStream::Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  // The count is cleared before every early return.
  if (bytesRead != nullptr) *bytesRead = 0;
  if (IsCancelled()) return kTransferCancelled;
  if (!m_handle.IsValid()) return E_HANDLE;
  std::uint32_t n = 0;
  const HRESULT hr = internet_os::ReadData(m_handle.Get(), buffer, count, &n);
  // Bytes that came with the cancel are dropped with the transfer: an end
  // of data seen now may be the cancel's doing, not the body's end.
  if (IsCancelled()) return kTransferCancelled;
  if (FAILED(hr)) return hr;
  // Counts every byte since Attach, for comparison with the announced length.
  m_delivered += n;
  if (bytesRead != nullptr) *bytesRead = n;
  // A connection that ends before the announced length is a failed
  // download, not a short file: the caller must never take it for whole.
  if (n == 0 && count != 0 && m_announcedLength && m_delivered < *m_announcedLength) {
    return HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET);
  }
  // Example: count 4096 with n 4096 gives S_OK; with n 100 it gives S_FALSE.
  return (n == count && count != 0) ? S_OK : S_FALSE;
}

HRESULT InternetStream::Write(const void* buffer, std::uint32_t count,
                              std::uint32_t* bytesWritten) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (IsCancelled()) return kTransferCancelled;
  if (!m_handle.IsValid()) return E_HANDLE;
  std::uint32_t n = 0;
  const HRESULT hr = internet_os::WriteData(m_handle.Get(), buffer, count, &n);
  // Unlike Read, the partial count is reported even when a cancel follows.
  if (bytesWritten != nullptr) *bytesWritten = n;
  if (IsCancelled()) return kTransferCancelled;
  if (FAILED(hr)) return hr;
  return (n == count && count != 0) ? S_OK : S_FALSE;
}

HRESULT InternetStream::Stat(StreamStat* stat, std::uint32_t flags) {
  if (stat == nullptr) return E_POINTER;
  if (IsCancelled()) return kTransferCancelled;
  if ((flags & STATFLAG_NONAME) == 0) {
    std::string name;
    std::string text;
    if (SUCCEEDED(internet_os::QueryText(m_handle.Get(), internet_os::Header::ContentDisposition,
                                         &text))) {
      static constexpr std::string_view kFileName = "filename=";
      const std::size_t at = text.find(kFileName);
      // Everything after "filename=" is kept as is, with any quotes or later parameters.
      if (at != std::string::npos) name = text.substr(at + kFileName.size());
    }
    if (name.empty() &&
        SUCCEEDED(internet_os::QueryText(m_handle.Get(), internet_os::Header::Location, &text))) {
      name = NameFromUrl(text);
    }
    if (name.empty()) name = m_name;
    stat->name = std::move(name);
  }
  std::uint32_t length = 0;
  const HRESULT hr =
      internet_os::QueryNumber(m_handle.Get(), internet_os::Header::ContentLength, &length);
  if (FAILED(hr)) {
    stat->size = kUnknownStreamSize;
  } else {
    // Content-Length is read as 32 bits here; a success other than S_OK reports size 0.
    stat->size = hr == S_OK ? length : 0;
  }
  return S_OK;
}

// --- HttpConnection and HttpRequest ---

HRESULT HttpConnection::Connect(InternetSession* session) {
  UrlParts collector;
  // Only the host and port of the collector URL are used.
  if (!SplitUrl(CollectorUrl(), &collector)) return HRESULT_FROM_WIN32(ERROR_INTERNET_INVALID_URL);
  return Connect(session, collector.host, collector.port);
}

HRESULT HttpConnection::Connect(InternetSession* session, const std::string& host,
                                std::uint16_t port) {
  if (session == nullptr || !session->IsOpen()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  m_session = session;
  // Every connection made here is marked secure, and OpenRequest passes that on.
  m_secure = true;
  if (session->IsCancelled()) return kTransferCancelled;
  internet_os::Object* connection = nullptr;
  HRESULT hr = internet_os::Connect(session->Handle(), host, port, &connection);
  if (FAILED(hr)) return session->IsCancelled() ? kTransferCancelled : hr;
  m_handle.Reset(connection);
  // A connection usually has no status, so CheckStatus gives S_OK; a 407 would use the session's
  // parent window.
  hr = CheckStatus(m_handle.Get(), session->OwnerFor(nullptr));
  return session->IsCancelled() ? kTransferCancelled : hr;
}

HRESULT HttpRequest::OpenRequest(HttpConnection* connection, const std::string& objectName) {
  if (connection == nullptr || connection->Handle() == nullptr) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  m_connection = connection;
  m_cancel = connection->Session()->CancelHook();
  if (IsCancelled()) return kTransferCancelled;
  internet_os::Object* request = nullptr;
  HRESULT hr = internet_os::OpenRequest(connection->Handle(), "POST", objectName,
                                        connection->Secure(), &request);
  if (FAILED(hr)) return IsCancelled() ? kTransferCancelled : hr;
  Attach(request);
  m_name = NameFromUrl(objectName);
  // When the session allows UI the dialog owner is the desktop, not the session's parent window.
  const DialogOwner owner =
      connection->Session()->AllowUi() ? DialogOwner(nullptr) : DialogOwner(std::nullopt);
  hr = CheckStatus(m_handle.Get(), owner);
  return IsCancelled() ? kTransferCancelled : hr;
}

HRESULT HttpRequest::Send() {
  if (m_connection == nullptr || !m_handle.IsValid())
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (IsCancelled()) return kTransferCancelled;
  // The connection's headers are added again at each send.
  if (!m_connection->extraHeaders.empty()) {
    const HRESULT hr = internet_os::AddRequestHeaders(m_handle.Get(), m_connection->extraHeaders);
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = internet_os::SendRequest(m_handle.Get());
  if (IsCancelled()) return kTransferCancelled;
  if (FAILED(hr)) return hr;
  // The length is learned so that Read's short-body check covers the answer's body.
  LearnAnnouncedLength();
  // No CheckStatus here: no dialog is shown, and only 407 and 5xx fail.
  return SendStatusToResult(HttpStatus());
}

// --- Rules ---

HRESULT StatusToResult(std::uint32_t status) {
  // Examples: 302 gives S_OK, 410 gives file-not-found, 418 gives E_FAIL.
  if (status < 400) return S_OK;
  if (status == 401 || status == 403) return E_ACCESSDENIED;
  if (status == 404 || status == 410) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return E_FAIL;
}

HRESULT SendStatusToResult(std::uint32_t status) {
  if (status == 407) return E_ACCESSDENIED;
  // A 400 gives S_OK: the answer is final and the request is not kept.
  if (status >= 500) return E_FAIL;
  return S_OK;
}

HRESULT CheckStatus(internet_os::Object* handle, const DialogOwner& owner) {
  // Dialogs are shown while attempts runs from 0 to 6, so at most seven; the eighth 407 gives
  // E_ACCESSDENIED.
  for (int attempts = 0;; ++attempts) {
    std::uint32_t status = 0;
    if (internet_os::QueryNumber(handle, internet_os::Header::StatusCode, &status) != S_OK) {
      // An unreadable status (ftp, a connection) counts as success.
      return S_OK;
    }
    if (status != 407) return StatusToResult(status);
    if (!owner || attempts == kMaxProxyAuthDialogs) return E_ACCESSDENIED;
    // The answer is kept apart from this frame: a wait ended by the
    // shutdown returns before the dialog may have.
    const auto retry = std::make_shared<bool>(false);
    const WindowHandle window = *owner;
    const bool asked = RunSystemDialog(
        [retry, window, handle] { *retry = internet_os::ProxyAuthDialog(window, handle); });
    if (!asked || !*retry) return E_ACCESSDENIED;
    // The resend reuses the handle, and the loop then reads the new status.
    const HRESULT hr = internet_os::Resend(handle);
    if (FAILED(hr)) return hr;
  }
}

bool IsFollowedRedirect(std::uint32_t status) {
  // Other 3xx codes such as 300 and 304 are not followed.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string UrlScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (scheme.empty() || !other)) return {};
    scheme += AsciiLower(c);
  }
  return scheme;
}

bool RedirectAllowed(std::string_view from, std::string_view to) {
  const std::string target = UrlScheme(to);
  if (target == "https") return true;
  // Examples: http to https, https to https and http to http are allowed; https to http, any move
  // to ftp, and a target without a scheme are refused.
  return target == "http" && UrlScheme(from) != "https";
}

std::string NameFromUrl(std::string_view url) {
  const std::size_t slash = url.find('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t query = url.find('?', start);
  return std::string(url.substr(start, query == std::string_view::npos ? url.npos : query - start));
}

std::string FormatUserAgent(std::string_view system, unsigned major, unsigned minor,
                            std::string_view language, std::string_view country) {
  // Example: ("Windows", 10, 0, "en", "US") gives "Unknown (Windows 10.0; en-US)".
  std::string text = "Unknown (";
  text += system;
  text += ' ';
  text += std::to_string(major);
  text += '.';
  text += std::to_string(minor);
  text += "; ";
  text += language;
  text += '-';
  text += country;
  text += ')';
  return text;
}

std::string BuildUserAgent() {
  const internet_os::UserAgentParts parts = internet_os::GetUserAgentParts();
  return FormatUserAgent(parts.system, parts.major, parts.minor, parts.language, parts.country);
}

}  // namespace QuickKit
