/*
 * Tests the HTTP client layer against a local test server: how InternetSession, InternetStream,
 * HttpConnection and HttpRequest turn statuses, redirects, body lengths, stalls and connection
 * failures into HRESULTs, and the pure rules RedirectAllowed, StatusToResult, NameFromUrl and
 * FormatUserAgent. The usual order is to open the session, open a stream on a URL, then drain it
 * with CopyStream into a sink and compare the result with what the server logged. The server's
 * request log grows across a whole test, so checks on it use indexes or differences. A CancelFlag
 * shared with the session ends a stalled transfer and every later call on that session.
 */
#include "net/internet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "net/internet_os.h"
#include "test_server.h"

namespace QuickKit {
namespace {

using test::StandardResponse;

// Each test gets its own plain-HTTP server on a port it picks and a session opened with false, the
// setting the 407 case below calls dialogs off.
class InternetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = test::StartTestServer(StandardResponse);
    ASSERT_NE(server, nullptr);
    // The session is opened here, so every test body can assume an open session; a failure stops
    // the test before its body runs.
    ASSERT_EQ(session.Open(), S_OK);
  }

  // The path must begin with '/'. The host is the loopback address and the port is the one the
  // server picked.
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server->Port()) + path;
  }

  std::unique_ptr<test::TestHttpServer> server;
  InternetSession session{false};
};

TEST_F(InternetTest, StatusDecidesTheOpenResult) {
  struct Case {
    const char* path;
    HRESULT expected;
  };
  // The cases run in order against one server, so the log is predictable: /status/200 is entry 0,
  // /redirect entry 1 and its followed target entry 2, which the checks below rely on.
  const Case cases[] = {
      {"/status/200", S_OK},
      {"/redirect", S_OK},  // followed to /status/200
      {"/status/204", S_OK},
      {"/status/400", E_FAIL},
      {"/status/401", E_ACCESSDENIED},
      {"/status/402", E_FAIL},
      {"/status/403", E_ACCESSDENIED},
      {"/status/404", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"/status/405", E_FAIL},
      {"/status/407", E_ACCESSDENIED},  // dialogs are off in this session
      {"/status/410", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"/status/500", E_FAIL},
      {"/status/503", E_FAIL},
  };
  for (const Case& c : cases) {
    InternetStream stream;
    EXPECT_EQ(stream.OpenUrlStream(&session, Url(c.path), nullptr), c.expected) << c.path;
  }
  // The redirect really reached its target.
  const auto requests = server->Requests();
  // At least three entries: one per case plus the extra request made by following the redirect.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[1].target, "/redirect");
  EXPECT_EQ(requests[2].target, "/status/200");
}

// Each redirect is judged before its target is asked for: only http and
// https are followed, at most kMaxRedirects in a row, and a redirect that is
// not followed is a failure, never a body.
TEST(Redirects, OnlyHttpAndHttpsAreFollowed) {
  // The server is declared before the handler is built because the handler captures it by
  // reference to read its own port. It runs only for requests made after the pointer has been
  // assigned.
  std::unique_ptr<test::TestHttpServer> server;
  server = test::StartTestServer([&](const test::TestRequest& request) {
    test::TestResponse response;
    response.status = 302;
    // Every redirect carries a body, so the test can show that a refused redirect never hands that
    // body out as the file.
    response.body = "not the file";
    const std::string self = "http://127.0.0.1:" + std::to_string(server->Port());
    if (request.target == "/to-ftp") {
      response.headers = {{"Location", "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/x"}};
    } else if (request.target == "/to-file") {
      response.headers = {{"Location", "file:///etc/hosts"}};
    } else if (request.target == "/loop") {
      response.headers = {{"Location", "/loop"}};
    } else if (request.target == "/relative") {
      response.headers = {{"Location", "target?x=1"}};
    } else if (request.target == "/absolute") {
      response.headers = {{"Location", self + "/target"}};
    } else if (request.target != "/no-location") {
      response.status = 200;
      response.body = "the file";
    }
    return response;
  });
  ASSERT_NE(server, nullptr);
  const HRESULT refused = HRESULT_FROM_WIN32(ERROR_HTTP_REDIRECT_FAILED);
  const struct {
    const char* path;
    HRESULT expected;
    // For /loop this is the first request plus kMaxRedirects followed hops; the next redirect
    // after those is refused without being requested.
    std::size_t requests;  // made for this open
  } cases[] = {
      {"/to-ftp", refused, 1},      {"/to-file", refused, 1},
      {"/no-location", refused, 1}, {"/loop", refused, static_cast<std::size_t>(kMaxRedirects) + 1},
      {"/relative", S_OK, 2},       {"/absolute", S_OK, 2},
  };
  InternetSession session(false);
  ASSERT_EQ(session.Open(), S_OK);
  // The log size after the previous case, so each case's request count is the difference.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    InternetStream stream;
    const std::string url = "http://127.0.0.1:" + std::to_string(server->Port()) + c.path;
    EXPECT_EQ(stream.OpenUrlStream(&session, url, nullptr), c.expected);
    const std::size_t now = server->Requests().size();
    EXPECT_EQ(now - seen, c.requests);
    seen = now;
    std::string body;
    StringAsSeqStreamA sink(&body);
    // The copy runs even after a failed open. Its result is checked only on success; on failure
    // the test checks only that the body stays empty.
    const HRESULT copied = CopyStream(&stream, nullptr, &sink, kUnknownTotal);
    if (c.expected == S_OK) {
      EXPECT_EQ(copied, S_OK);
      EXPECT_EQ(body, "the file");
    } else {
      EXPECT_TRUE(body.empty()) << body;  // the redirect's body is never read as the file
    }
  }
  // The log ends with /relative, /target?x=1, /absolute, /target. The relative "target?x=1"
  // therefore resolves against /relative to /target?x=1, three entries from the end.
  const auto requests = server->Requests();
  EXPECT_EQ(requests.back().target, "/target");
  EXPECT_EQ(requests[requests.size() - 3].target, "/target?x=1");
}

// Only http to http or https, and https to https, are allowed. Scheme case is ignored, and a
// scheme-relative "//a/x" or any other scheme is refused.
TEST(InternetRules, RedirectAllowedTable) {
  const struct {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"http://a/x", "http://b/y", true},     {"http://a/x", "https://b/y", true},
      {"https://a/x", "https://b/y", true},   {"HTTPS://a/x", "HTTPS://b/y", true},
      {"https://a/x", "http://a/x", false},   {"https://a/x", "HTTP://a/x", false},
      {"http://a/x", "ftp://a/x", false},     {"https://a/x", "ftp://a/x", false},
      {"http://a/x", "file:///etc/x", false}, {"http://a/x", "//a/x", false},
      {"http://a/x", "javascript:x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedirectAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  }
}

TEST_F(InternetTest, ReadsWholeBodyAndReportsItsSize) {
  // The same deterministic pattern as /file/N serves, so a byte-for-byte compare proves the whole
  // 100000-byte body arrived.
  const std::string expected = test::PatternBytes(100000);
  InternetStream stream;
  ASSERT_EQ(stream.OpenUrlStream(&session, Url("/file/100000?v=2"), nullptr), S_OK);
  StreamStat stat;
  // STATFLAG_DEFAULT fills in the name as well as the size; the size matches the 100000 bytes the
  // server sends.
  ASSERT_EQ(stream.Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.size, 100000u);
  // The URL rule: after the first '/', before the first '?'.
  EXPECT_EQ(stat.name, "/127.0.0.1:" + std::to_string(server->Port()) + "/file/100000");
  std::string body;
  StringAsSeqStreamA sink(&body);
  EXPECT_EQ(CopyStream(&stream, nullptr, &sink, kUnknownTotal), S_OK);
  ASSERT_EQ(body.size(), expected.size());
  EXPECT_TRUE(body == expected);
}

// A full buffer gives S_OK and a short read gives S_FALSE. With 3000 bytes and a 2000-byte buffer
// the reads return 2000 (S_OK), then 1000 (S_FALSE), then 0 (S_FALSE again).
TEST_F(InternetTest, ReadIsShortOnlyAtTheEnd) {
  InternetStream stream;
  ASSERT_EQ(stream.OpenUrlStream(&session, Url("/file/3000"), nullptr), S_OK);
  char buffer[2000];
  std::uint32_t read = 0;
  EXPECT_EQ(stream.Read(buffer, 2000, &read), S_OK);
  EXPECT_EQ(read, 2000u);
  EXPECT_EQ(stream.Read(buffer, 2000, &read), S_FALSE);
  EXPECT_EQ(read, 1000u);
  EXPECT_EQ(stream.Read(buffer, 2000, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
}

// With no length header, Stat reports kUnknownStreamSize, yet CopyStream with kUnknownTotal still
// reads to the real end.
TEST_F(InternetTest, WithoutContentLengthTheSizeIsUnknown) {
  InternetStream stream;
  ASSERT_EQ(stream.OpenUrlStream(&session, Url("/nolength/70000"), nullptr), S_OK);
  StreamStat stat;
  ASSERT_EQ(stream.Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.size, kUnknownStreamSize);
  std::string body;
  StringAsSeqStreamA sink(&body);
  EXPECT_EQ(CopyStream(&stream, nullptr, &sink, kUnknownTotal), S_OK);
  EXPECT_TRUE(body == test::PatternBytes(70000));
}

TEST_F(InternetTest, StatNameRules) {
  struct Case {
    const char* path;
    std::string name;
  };
  // Each path answers with a two-byte body; only the name differs between them.
  const Case cases[] = {
      {"/named", "setup.exe"},
      {"/named-quoted", "\"my setup.exe\""},  // quotes are kept
      {"/located", "/example.test/dl/app.exe"},
  };
  for (const Case& c : cases) {
    InternetStream stream;
    ASSERT_EQ(stream.OpenUrlStream(&session, Url(c.path), nullptr), S_OK) << c.path;
    StreamStat stat;
    ASSERT_EQ(stream.Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.name, c.name) << c.path;
    EXPECT_EQ(stat.size, 2u);
    // STATFLAG_NONAME leaves the name as the caller set it.
    StreamStat untouched;
    untouched.name = "keep";
    ASSERT_EQ(stream.Stat(&untouched, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(untouched.name, "keep");
  }
}

// /short reports 1100 bytes but ends early. The copy must fail with a reset rather than end with
// S_OK, and at most 100 bytes reach the sink.
TEST_F(InternetTest, BodyCutShortIsAFailureNotAnEnd) {
  InternetStream stream;
  ASSERT_EQ(stream.OpenUrlStream(&session, Url("/short"), nullptr), S_OK);
  StreamStat stat;
  ASSERT_EQ(stream.Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.size, 1100u);
  std::string body;
  StringAsSeqStreamA sink(&body);
  EXPECT_EQ(CopyStream(&stream, nullptr, &sink, 1100),
            HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET));
  EXPECT_LE(body.size(), 100u);
}

TEST_F(InternetTest, ConnectionRefused) {
  // UnusedPort gives 0 when it finds no free port, hence the check.
  const std::uint16_t port = test::UnusedPort();
  ASSERT_NE(port, 0);
  InternetStream stream;
  // The stream first holds a live transfer, so the failed reopen below must have dropped it.
  ASSERT_EQ(stream.OpenUrlStream(&session, Url("/file/10"), nullptr), S_OK);
  EXPECT_EQ(
      stream.OpenUrlStream(&session, "http://127.0.0.1:" + std::to_string(port) + "/x", nullptr),
      HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT));
  // The earlier transfer is closed: nothing can be read as this URL's body.
  char byte;
  EXPECT_TRUE(FAILED(stream.Read(&byte, 1, nullptr)));
}

TEST_F(InternetTest, FtpIsTriedPassiveThenActive) {
  // The listener accepts connections and closes them; Accepted() counts the connections, and an
  // ftp URL must cost exactly two of them.
  auto listener = test::StartClosingListener();
  ASSERT_NE(listener, nullptr);
  const std::string authority = "127.0.0.1:" + std::to_string(listener->Port());
  InternetStream stream;
  EXPECT_TRUE(FAILED(stream.OpenUrlStream(&session, "ftp://" + authority + "/setup.exe", nullptr)));
  EXPECT_EQ(listener->Accepted(), 2);
  // Any other scheme gets one attempt. (Wine's WinINet takes a connection
  // closed without a word for an empty answer, so only the count is shown.)
  (void)stream.OpenUrlStream(&session, "http://" + authority + "/setup.exe", nullptr);
  EXPECT_EQ(listener->Accepted(), 3);
}

TEST_F(InternetTest, SendsTheProgramsUserAgent) {
  InternetStream stream;
  ASSERT_EQ(stream.OpenUrlStream(&session, Url("/status/200"), nullptr), S_OK);
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].userAgent, BuildUserAgent());
  // The pattern allows either OS, a major.minor version and an empty language or region, matching
  // the "-" FormatUserAgent writes for empty parts.
  EXPECT_TRUE(
      std::regex_match(requests[0].userAgent,
                       std::regex(R"(Unknown \((Windows NT|Linux) \d+\.\d+; [a-z]*-[A-Z]*\))")))
      << requests[0].userAgent;
}

// A transfer that waits on a server that has stalled ends soon after its
// session's cancel, set from another thread; a session cancelled before
// the call ends it at once. Without the cancel, each of these waits for the
// 30 s or 60 s time-out (under Wine until the server goes away). The bound
// is generous: a wait ends within one 100 ms slice, but under ASan on a
// busy machine the TLS case may still be loading the CA store when the
// cancel comes.
TEST(SessionCancel, EndsAStalledTransferAndEveryLaterOne) {
  using Clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  auto server = test::StartTestServer(StandardResponse);
  ASSERT_NE(server, nullptr);
  // The silent listener accepts and never writes. It serves the Send case, where the TLS handshake
  // gets no answer.
  auto silent = test::StartSilentListener();
  ASSERT_NE(silent, nullptr);
  const std::string base = "http://127.0.0.1:" + std::to_string(server->Port());

  enum class Step { Open, Read, Send };
  struct Case {
    const char* name;
    Step step;
    const char* path;
    bool cancelledBefore;
  };
  const Case cases[] = {
      {"open, the server accepts and never answers", Step::Open, "/stall-headers", false},
      {"read, the body stalls after 100 bytes", Step::Read, "/stall-body", false},
      {"send, the TLS handshake is never answered", Step::Send, "", false},
      {"open on a session cancelled before", Step::Open, "/file/10", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh flag and session for each case: a cancelled session stays cancelled, so sharing one
    // would fail every later case at once.
    auto cancel = std::make_shared<CancelFlag>();
    InternetSession session(false);
    session.SetCancel(cancel);
    ASSERT_EQ(session.Open(), S_OK);
    InternetStream stream;
    HttpConnection connection;
    HttpRequest request;
    // Setup for Read and Send runs before any cancel and must succeed; only the step chosen below
    // is timed.
    if (c.step == Step::Read) {
      ASSERT_EQ(stream.OpenUrlStream(&session, base + c.path, nullptr), S_OK);
    }
    if (c.step == Step::Send) {
      ASSERT_EQ(connection.Connect(&session, "127.0.0.1", silent->Port()), S_OK);
      ASSERT_EQ(request.OpenRequest(&connection, "collect?v=1"), S_OK);
    }

    // Set here so it has a value even when no canceller thread runs; that case measures from start
    // instead.
    Clock::time_point cancelledAt = Clock::now();
    std::thread canceller;
    if (c.cancelledBefore) {
      cancel->Cancel();
    } else {
      // The 300 ms sleep lets the call block before the flag is set. cancelledAt is written here
      // and read only after the join.
      canceller = std::thread([&cancel, &cancelledAt] {
        std::this_thread::sleep_for(300ms);
        cancelledAt = Clock::now();
        cancel->Cancel();
      });
    }
    const Clock::time_point start = Clock::now();
    HRESULT hr = E_FAIL;
    switch (c.step) {
      case Step::Open:
        hr = stream.OpenUrlStream(&session, base + c.path, nullptr);
        break;
      case Step::Read: {
        NullSeqStream sink;
        hr = CopyStream(&stream, nullptr, &sink, 1100);
        break;
      }
      case Step::Send:
        hr = request.Send();
        break;
    }
    const Clock::time_point end = Clock::now();
    // Joining before the elapsed time is computed orders the thread's write of cancelledAt before
    // it is read.
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(hr, kTransferCancelled);
    // Example: cancel at 300 ms and return at 350 ms gives 50 ms, well under the 5 s bound.
    const auto took = end - (c.cancelledBefore ? start : cancelledAt);
    EXPECT_LT(took, 5s);
    // The figure is only printed; the 5 s bound is the only limit checked.
    std::cout << "[ figure   ] " << c.name << ": "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms after the cancel\n";

    // The session is done for good: every later open, send and read fails
    // the same way, at once.
    const Clock::time_point later = Clock::now();
    // Read and Stat also report kTransferCancelled rather than some other error, even on a stream
    // whose open was just refused.
    EXPECT_EQ(stream.OpenUrlStream(&session, base + "/file/10", nullptr), kTransferCancelled);
    char byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1, nullptr), kTransferCancelled);
    StreamStat stat;
    EXPECT_EQ(stream.Stat(&stat, STATFLAG_NONAME), kTransferCancelled);
    HttpConnection another;
    EXPECT_EQ(another.Connect(&session, "127.0.0.1", server->Port()), kTransferCancelled);
    if (c.step == Step::Send) {
      EXPECT_EQ(request.Send(), kTransferCancelled);
    }
    EXPECT_LT(Clock::now() - later, 1s);
  }
  // None of the opens after a cancel reached the server.
  for (const test::TestRequest& request : server->Requests()) {
    EXPECT_NE(request.target, "/file/10");
  }
  // Exactly one connection reached the silent listener: the one from the Send case.
  EXPECT_EQ(silent->Accepted(), 1);
}

TEST(InternetSession, OpenTwiceKeepsTheFirstHandle) {
  InternetSession session;
  EXPECT_FALSE(session.IsOpen());
  ASSERT_EQ(session.Open(), S_OK);
  internet_os::Object* first = session.Handle();
  // A second Open fails and keeps the handle; the following line expects the same code as a raw
  // value, so a third Open fails the same way.
  EXPECT_EQ(session.Open(), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
  EXPECT_EQ(session.Open(), static_cast<HRESULT>(0x800704DFu));  // error 1247
  EXPECT_EQ(session.Handle(), first);
}

// On a session never opened, a URL open and a Connect both return the same raw code. OpenRequest
// on the connection that failed to connect reports invalid state instead.
TEST(InternetSession, NothingOpensWithoutASession) {
  InternetSession session;
  InternetStream stream;
  EXPECT_EQ(stream.OpenUrlStream(&session, "http://127.0.0.1:1/", nullptr),
            static_cast<HRESULT>(0x8007139Fu));
  HttpConnection connection;
  EXPECT_EQ(connection.Connect(&session, "localhost", 443), static_cast<HRESULT>(0x8007139Fu));
  HttpRequest request;
  EXPECT_EQ(request.OpenRequest(&connection, "collect"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

// With dialogs off there is no owner. With dialogs on, the given parent comes first, then the
// session's window; with neither, a value holding nullptr is returned.
TEST(InternetSession, DialogOwnerRule) {
  int window = 0;
  int parent = 0;
  InternetSession quiet(false, &window);
  EXPECT_FALSE(quiet.OwnerFor(&parent).has_value());
  InternetSession asking(true, &window);
  EXPECT_EQ(asking.OwnerFor(&parent), DialogOwner(&parent));
  EXPECT_EQ(asking.OwnerFor(nullptr), DialogOwner(&window));
  InternetSession desktop(true, nullptr);
  ASSERT_TRUE(desktop.OwnerFor(nullptr).has_value());
  EXPECT_EQ(*desktop.OwnerFor(nullptr), nullptr);
}

// Everything below 400 is success, including 100 and 399. 401 and 403 are access denied, 404 and
// 410 share one code, and 400, 411 and 500 are E_FAIL.
TEST(InternetRules, StatusToResultTable) {
  const std::pair<std::uint32_t, HRESULT> cases[] = {
      {100, S_OK},
      {200, S_OK},
      {399, S_OK},
      {400, E_FAIL},
      {401, E_ACCESSDENIED},
      {403, E_ACCESSDENIED},
      {404, static_cast<HRESULT>(0x80070002u)},
      {410, static_cast<HRESULT>(0x80070002u)},
      {411, E_FAIL},
      {500, E_FAIL},
  };
  for (const auto& [status, expected] : cases)
    EXPECT_EQ(StatusToResult(status), expected) << status;
}

TEST(InternetRules, NameFromUrlTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://host/dir/setup.exe?x=1", "/host/dir/setup.exe"},
      {"http://host/setup.exe", "/host/setup.exe"},
      {"setup.exe", "setup.exe"},
      {"setup.exe?x", "setup.exe"},
      {"dl/setup.exe", "setup.exe"},
      {"", ""},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(NameFromUrl(url), name) << url;
}

TEST(InternetRules, UserAgentFormat) {
  // Versions are printed as major.minor, and an empty language and region still leave the '-'.
  EXPECT_EQ(FormatUserAgent("Windows NT", 6, 1, "en", "US"), "Unknown (Windows NT 6.1; en-US)");
  EXPECT_EQ(FormatUserAgent("Windows NT", 4, 0, "", ""), "Unknown (Windows NT 4.0; -)");
  EXPECT_EQ(FormatUserAgent("Linux", 6, 1, "de", "AT"), "Unknown (Linux 6.1; de-AT)");
}

}  // namespace
}  // namespace QuickKit
