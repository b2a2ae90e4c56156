/*
 * Tests the catalogue download against a local test server. DownloadCatalogue fetches the file
 * named by NORVANE_CATALOGUE_URL and parses it into a VerInfo, and on failure it may ask through
 * an IReconnectPrompt whether to reconnect. The fixture starts the server and points the variable
 * at it, then clears the variable in TearDown. The catalogue path serves the fixture's changeable
 * response, and other paths get the server's standard responses. connectionPromptSettled is
 * process-wide state held by the fixture's ScopedProcessFlags; with it true, failing downloads end
 * without asking.
 */
#include "catalogue/catalogue_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/catalogue_model.h"
#include "net/internet.h"
#include "process_flags.h"
#include "test_server.h"

namespace bright_setup {
namespace {

using QuickKit::IReconnectPrompt;
using QuickKit::test::TestRequest;
using QuickKit::test::TestResponse;

// The tests look up SHIELD.URL and SHIELD.AREAS with the language "en".
const char kCatalogue[] =
    "; test catalogue\n"
    "SHIELD.URL * https://dl.norvane.example/shield/NorvaneShieldSetup.exe\n"
    "SHIELD.AREAS * Device,Privacy\n";

// TearDown clears the override by passing an empty value.
void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

class ScriptedPrompt : public IReconnectPrompt {
 public:
  // Ignores the owner and texts, counts the call and returns the scripted answer. The default No
  // makes a failing download end instead of retrying.
  Answer Ask(QuickKit::WindowHandle, const std::string&, const std::string&) override {
    ++asked;
    return answer;
  }
  void PostClose(QuickKit::WindowHandle owner) override { closed.push_back(owner); }
  Answer answer = Answer::No;
  int asked = 0;
  std::vector<QuickKit::WindowHandle> closed;
};

class CatalogueDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The response member is returned by value on each request, so a test can change it between
    // downloads. The stall paths and /status/500 come from StandardResponse.
    server = QuickKit::test::StartTestServer([this](const TestRequest& request) {
      if (request.target == "/Fast/brightsetup/windows/verinfo.txt") return response;
      return QuickKit::test::StandardResponse(request);
    });
    ASSERT_NE(server, nullptr);
    ServeFrom("/Fast/brightsetup/windows/verinfo.txt");
    response.body = kCatalogue;
  }
  void TearDown() override { SetEnv("NORVANE_CATALOGUE_URL", ""); }

  void ServeFrom(const std::string& path) {
    SetEnv("NORVANE_CATALOGUE_URL", "http://127.0.0.1:" + std::to_string(server->Port()) + path);
  }

  static bool Finds(const VerInfo& catalogue, const char* key, std::string* value) {
    return FindCatalogueValue(catalogue, key, "en", *value);
  }

  QuickKit::ScopedProcessFlags flags{&QuickKit::connectionPromptSettled};
  TestResponse response;
  std::unique_ptr<QuickKit::test::TestHttpServer> server;
  // Only its address matters: it is the window handle passed to each download and expected back in
  // PostClose.
  int window = 0;
  ScriptedPrompt prompt;
};

TEST_F(CatalogueDownloadTest, LoadsTheServedCatalogue) {
  VerInfo catalogue;
  ASSERT_TRUE(DownloadCatalogue(&window, prompt, catalogue));
  std::string url;
  ASSERT_TRUE(Finds(catalogue, "SHIELD.URL", &url));
  EXPECT_EQ(url, "https://dl.norvane.example/shield/NorvaneShieldSetup.exe");
  EXPECT_EQ(prompt.asked, 0);
  // A successful download sets the flag, so later failures in the same start do not prompt.
  EXPECT_TRUE(QuickKit::connectionPromptSettled);
}

TEST_F(CatalogueDownloadTest, ByteOrderMarkMakesNoDifference) {
  // A UTF-8 byte order mark before the first line must give the same entries and values as the
  // bare file.
  response.body = std::string("\xEF\xBB\xBF") + kCatalogue;
  VerInfo withMark;
  ASSERT_TRUE(DownloadCatalogue(&window, prompt, withMark));
  response.body = kCatalogue;
  VerInfo without;
  ASSERT_TRUE(DownloadCatalogue(&window, prompt, without));
  ASSERT_EQ(withMark.Entries().size(), without.Entries().size());
  std::string a, b;
  ASSERT_TRUE(Finds(withMark, "SHIELD.AREAS", &a));
  ASSERT_TRUE(Finds(without, "SHIELD.AREAS", &b));
  EXPECT_EQ(a, b);
}

TEST_F(CatalogueDownloadTest, WhatIsNotACatalogueLoadsNothing) {
  struct Case {
    const char* what;
    TestResponse served;
  };
  // Each case must fail and leave no SHIELD.URL, even when the status is 200.
  std::vector<Case> cases;
  cases.push_back({"captive-portal page with status 200",
                   {200, {}, "<!DOCTYPE html>\n<HTML><head><title>Sign in</title></head></HTML>"}});
  cases.push_back({"grammar error", {200, {}, "SHIELD.URL\n"}});
  cases.push_back({"not UTF-8", {200, {}, "SHIELD.URL * caf\xE9\n"}});
  cases.push_back({"body cut short", {200, {}, kCatalogue, TestResponse::Mode::CutShort}});
  cases.push_back({"404", {404, {}, "gone"}});
  QuickKit::connectionPromptSettled = true;  // a connection has been made before
  for (const Case& c : cases) {
    response = c.served;
    VerInfo catalogue;
    EXPECT_FALSE(DownloadCatalogue(&window, prompt, catalogue)) << c.what;
    std::string url;
    EXPECT_FALSE(Finds(catalogue, "SHIELD.URL", &url)) << c.what;
  }
  EXPECT_EQ(prompt.asked, 0);
}

// A catalogue is a few kilobytes: a body beyond 1 MiB is refused, however
// well formed, and never held in memory whole.
TEST_F(CatalogueDownloadTest, ACatalogueOverTheLimitLoadsNothing) {
  // Pads a valid catalogue with a comment line to exactly size bytes: the head, then size -
  // head.size() - 1 x's, then the newline.
  const auto padded = [](std::size_t size) {
    const std::string head = std::string(kCatalogue) + "; ";
    return head + std::string(size - head.size() - 1, 'x') + "\n";
  };
  const struct {
    std::size_t size;
    bool loads;
  } cases[] = {
      {QuickKit::kSmallDownloadLimit, true},
      {QuickKit::kSmallDownloadLimit + 1, false},
      {8 * QuickKit::kSmallDownloadLimit, false},
  };
  QuickKit::connectionPromptSettled = true;
  for (const auto& c : cases) {
    response.body = padded(c.size);
    VerInfo catalogue;
    EXPECT_EQ(DownloadCatalogue(&window, prompt, catalogue), c.loads) << c.size;
    std::string url;
    EXPECT_EQ(Finds(catalogue, "SHIELD.URL", &url), c.loads) << c.size;
  }
}

// An empty body with status 200 is a valid catalogue with no entries, not a failure.
TEST_F(CatalogueDownloadTest, EmptyFileIsAnEmptyCatalogue) {
  response.body.clear();
  VerInfo catalogue;
  EXPECT_TRUE(DownloadCatalogue(&window, prompt, catalogue));
  EXPECT_TRUE(catalogue.Entries().empty());
}

// The start-up downloads the file once and parses it once: the product
// list, the QR-code lookup and the links all read the same catalogue.
TEST_F(CatalogueDownloadTest, OneDownloadIsTheOneSharedCatalogue) {
  const std::shared_ptr<const VerInfo> catalogue = DownloadSharedCatalogue(&window, prompt);
  ASSERT_NE(catalogue, nullptr);
  std::string url;
  EXPECT_TRUE(Finds(*catalogue, "SHIELD.URL", &url));
  // The shared catalogue took exactly one request.
  EXPECT_EQ(server->Requests().size(), 1u);

  // What the single form refuses gives no shared catalogue either.
  QuickKit::connectionPromptSettled = true;
  for (const TestResponse& served :
       {TestResponse{200, {}, "SHIELD.URL\n"}, TestResponse{200, {}, "SHIELD.URL * caf\xE9\n"},
        TestResponse{404, {}, "gone"}}) {
    response = served;
    EXPECT_EQ(DownloadSharedCatalogue(&window, prompt), nullptr) << served.body;
  }
  // After an empty body with status 200 is restored, an empty catalogue still comes back as a
  // non-null pointer.
  response.body.clear();
  response.status = 200;
  const std::shared_ptr<const VerInfo> empty = DownloadSharedCatalogue(&window, prompt);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Entries().empty());
  EXPECT_EQ(prompt.asked, 0);
}

TEST_F(CatalogueDownloadTest, ErrorStatusPromptsAndNoClosesTheWindow) {
  // The flag is unset here, so the 404 prompts, and the scripted No fails the download and asks to
  // close this window.
  response = {404, {}, "gone"};
  VerInfo first;
  EXPECT_FALSE(DownloadCatalogue(&window, prompt, first));
  EXPECT_EQ(prompt.asked, 1);
  EXPECT_EQ(prompt.closed, std::vector<QuickKit::WindowHandle>{&window});
  // The later downloads of the start fail without asking again.
  response.body = kCatalogue;
  response.status = 200;
  // The catalogue body is restored, but the URL now points at a 500 path. The second attempt fails
  // without a second prompt.
  ServeFrom("/status/500");
  VerInfo second;
  EXPECT_FALSE(DownloadCatalogue(&window, prompt, second));
  EXPECT_EQ(prompt.asked, 1);
}

TEST_F(CatalogueDownloadTest, YesRetriesUntilTheCatalogueArrives) {
  // The first answer is a 503; the retry gets the file.
  std::atomic<int> requests{0};
  // Replaces the fixture's server with one that counts requests: the first gets 503 and later ones
  // get the catalogue.
  server = QuickKit::test::StartTestServer([&requests](const TestRequest&) {
    TestResponse r;
    if (requests++ == 0) {
      r.status = 503;
    } else {
      r.body = kCatalogue;
    }
    return r;
  });
  ASSERT_NE(server, nullptr);
  // The new server has its own port, so the variable must be pointed at it again.
  ServeFrom("/Fast/brightsetup/windows/verinfo.txt");
  prompt.answer = IReconnectPrompt::Answer::Yes;
  VerInfo catalogue;
  // A Yes answer leads to a second request that succeeds, and no window is closed.
  EXPECT_TRUE(DownloadCatalogue(&window, prompt, catalogue));
  EXPECT_EQ(prompt.asked, 1);
  EXPECT_TRUE(prompt.closed.empty());
  EXPECT_EQ(requests, 2);
}

// The controller ends a download that hangs on a stalled server (the
// session ends during start-up): it fails soon after the cancel, and the
// user is neither asked to reconnect nor is the window closed, although no
// connection has been made yet and the answer would be Yes.
TEST_F(CatalogueDownloadTest, ACancelEndsAStalledDownloadWithoutAPrompt) {
  using Clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  const std::pair<const char*, const char*> cases[] = {
      {"the server never answers", "/stall-headers"},
      {"the body stalls", "/stall-body"},
  };
  prompt.answer = IReconnectPrompt::Answer::Yes;
  for (const auto& [what, path] : cases) {
    ServeFrom(path);
    // A fresh flag for each case keeps the second case from starting already cancelled. The
    // controller thread cancels after 300 ms.
    auto cancel = std::make_shared<QuickKit::CancelFlag>();
    Clock::time_point cancelledAt;
    std::thread controller([&cancel, &cancelledAt] {
      std::this_thread::sleep_for(300ms);
      cancelledAt = Clock::now();
      cancel->Cancel();
    });
    VerInfo catalogue;
    const bool loaded = DownloadCatalogue(&window, prompt, catalogue, cancel);
    const Clock::time_point end = Clock::now();
    // The join comes before any check, so cancelledAt is written before it is read.
    controller.join();
    EXPECT_FALSE(loaded) << what;
    EXPECT_LT(end - cancelledAt, 5s) << what;  // the fault waits 30 s
    EXPECT_EQ(prompt.asked, 0) << what;
    EXPECT_TRUE(prompt.closed.empty()) << what;
  }
}

}  // namespace
}  // namespace bright_setup
