/*
 * Tests the download code first through its rule functions, which take plain values, and then
 * through whole downloads against a loopback HTTP server. The FileDownloadTest fixture starts a
 * server whose handler gives each request, in turn, to the next answer in m_answers, repeating the
 * last one. A test sets m_answers, calls Download, then checks the result against the requests and
 * bytes the server saw. Waits between tries are recorded in m_waits instead of slept, and progress
 * calls are collected. Tests that loop over cases reset m_served, and some also restart the
 * server, so each case begins with the first answer.
 */
#include "net/file_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "fs_paths.h"
#include "no_prompt.h"
#include "process_flags.h"
#include "support/digest.h"
#include "test_server.h"

namespace QuickKit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::NoPrompt;
using test::TestRequest;
using test::TestResponse;

// --- The rules ---

TEST(DownloadRules, TransientFailures) {
  const HRESULT refused = HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT);
  const HRESULT reset = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET);
  const HRESULT aborted = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED);
  const HRESULT timeout = HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT);
  const HRESULT unresolved = HRESULT_FROM_WIN32(ERROR_INTERNET_NAME_NOT_RESOLVED);
  // Connection failures are transient whatever the status, even when a 200 was already seen; a
  // name that does not resolve is not. Among statuses, only 408, 429, 500, 502, 503 and 504 are
  // tried again. 501, 505 and a cancelled transfer are not.
  const struct {
    HRESULT hr;
    std::uint32_t status;
    bool transient;
  } cases[] = {
      {refused, 0, true},
      {reset, 0, true},
      {aborted, 0, true},
      {timeout, 0, true},
      {reset, 200, true},
      {unresolved, 0, false},
      {E_FAIL, 408, true},
      {E_FAIL, 429, true},
      {E_FAIL, 500, true},
      {E_FAIL, 502, true},
      {E_FAIL, 503, true},
      {E_FAIL, 504, true},
      {E_FAIL, 400, false},
      {E_FAIL, 416, false},
      {E_FAIL, 501, false},
      {E_FAIL, 505, false},
      {E_ACCESSDENIED, 403, false},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 404, false},
      {kTransferCancelled, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTransientFailure(c.hr, c.status), c.transient)
        << std::hex << c.hr << std::dec << " status " << c.status;
  }
}

TEST(DownloadRules, RetryWaitsGrowAndHonourAShortRetryAfter) {
  const RetryPolicy policy;  // the program's: 2, 4, 8 s; Retry-After up to 60 s
  // failedTries counts tries that have already failed. The program's own wait doubles from 2 s,
  // and a fourth failure or zero gives no wait. A Retry-After of whole seconds from 0 to 60 is
  // used, with spaces around it trimmed. A value over 60, a negative one, text or a date falls
  // back to the program's wait for that try.
  const struct {
    int failedTries;
    const char* retryAfter;
    std::optional<std::chrono::milliseconds> wait;
  } cases[] = {
      {1, "", 2s},     {2, "", 4s},
      {3, "", 8s},     {4, "", {}},
      {4, "5", {}},  // no fourth wait, whatever the server says
      {1, "5", 5s},    {2, " 60 ", 60s},
      {1, "0", 0s},    {1, "61", 2s},
      {3, "3600", 8s},  // longer than the program waits: its own wait
      {1, "soon", 2s}, {1, "Fri, 31 Dec 1999 23:59:59 GMT", 2s},
      {1, "-1", 2s},   {0, "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetryWait(policy, c.failedTries, c.retryAfter), c.wait)
        << c.failedTries << " '" << c.retryAfter << "'";
  }
}

TEST(DownloadRules, ContentRangeAndTheAnswerToAResume) {
  ContentRange range;
  // The first two numbers are inclusive byte positions and the third is the total, so 600-999 is
  // 400 bytes of 1000.
  ASSERT_TRUE(ParseContentRange("bytes 600-999/1000", &range));
  EXPECT_EQ(range.first, 600u);
  EXPECT_EQ(range.last, 999u);
  EXPECT_EQ(range.length, 1000u);
  // Each bad form breaks one rule: a known total, a byte range, a total at all, the bytes unit,
  // first not above last, last below the total, digits only, or non-empty text.
  for (const char* bad : {"bytes 600-999/*", "bytes */1000", "bytes 600-999", "600-999/1000",
                          "bytes 999-600/1000", "bytes 600-1000/1000", "bytes 6x0-999/1000", ""}) {
    EXPECT_FALSE(ParseContentRange(bad, &range)) << bad;
  }

  // Resuming 600 of 1000 bytes saved with validator "v1".
  const struct {
    std::uint32_t status;
    const char* contentRange;
    const char* validator;
    ResumeAnswer answer;
  } cases[] = {
      {206, "bytes 600-999/1000", "v1", ResumeAnswer::Append},
      {206, "bytes 600-999/1000", "", ResumeAnswer::Append},  // no validator repeated
      {200, "", "v1", ResumeAnswer::FromStart},               // Range ignored
      {200, "", "v2", ResumeAnswer::FromStart},               // changed file, sent whole
      {206, "bytes 600-999/1000", "v2", ResumeAnswer::StartOver},
      {206, "bytes 0-999/1000", "v1", ResumeAnswer::StartOver},
      {206, "bytes 600-1099/1100", "v1", ResumeAnswer::StartOver},
      {206, "bytes 600-899/1000", "v1", ResumeAnswer::StartOver},
      {206, "", "v1", ResumeAnswer::StartOver},
      {416, "bytes */1000", "v1", ResumeAnswer::StartOver},
  };
  for (const auto& c : cases) {
    // The arguments are the answer's status, Content-Range and validator, then the 600 bytes held,
    // the saved validator and the total of 1000. Append needs a 206 running from 600 to 999 of
    // 1000 whose validator is "v1" or absent. Any 200 is FromStart, and every other 206 or a 416
    // is StartOver.
    EXPECT_EQ(JudgeResumeAnswer(c.status, c.contentRange, c.validator, 600, "v1", 1000), c.answer)
        << c.status << " '" << c.contentRange << "' " << c.validator;
  }

  // A strong ETag wins over the date. A weak one falls back to Last-Modified, and with neither
  // there is nothing to send in If-Range.
  EXPECT_EQ(ResumeValidator("\"abc\"", "Tue, 1 Jan 2030 00:00:00 GMT"), "\"abc\"");
  EXPECT_EQ(ResumeValidator("W/\"abc\"", "Tue, 1 Jan 2030 00:00:00 GMT"),
            "Tue, 1 Jan 2030 00:00:00 GMT");  // a weak tag may not be used in If-Range
  EXPECT_EQ(ResumeValidator("W/\"abc\"", ""), "");
  EXPECT_EQ(ResumeValidator("", ""), "");
}

TEST(DownloadRules, RoomForTheFileAndItsUnpacking) {
  constexpr std::uint64_t kMiB = 1 << 20;
  // The figures fit the file size plus the larger of 64 MiB and 10 % of it, less the part already
  // on disk: 1000 + 100 - 600 gives 500 MiB.
  EXPECT_EQ(RoomNeeded(10 * kMiB, 0), 74 * kMiB);              // 64 MiB beats 10 %
  EXPECT_EQ(RoomNeeded(1000 * kMiB, 0), 1100 * kMiB);          // 10 % beats 64 MiB
  EXPECT_EQ(RoomNeeded(1000 * kMiB, 600 * kMiB), 500 * kMiB);  // the part on disk counts
  EXPECT_EQ(RoomNeeded(0, 0), 64 * kMiB);
}

TEST(DownloadRules, FreeSpaceOfARealFileSystem) {
  std::uint64_t free = 0;
  ASSERT_EQ(QueryFreeDiskSpace(PathToUtf8(fs::temp_directory_path()), &free), S_OK);
  EXPECT_GT(free, 0u);
  // A folder that does not exist is an error; the query does not report a parent's free space
  // instead.
  EXPECT_TRUE(FAILED(QueryFreeDiskSpace(
      PathToUtf8(fs::temp_directory_path() / "norvane-no-such-folder" / "below"), &free)));
}

// --- Against the loopback server ---

class Progress : public IProgressCallback {
 public:
  void OnProgress(std::uint32_t done, std::uint32_t total) override {
    // Calls are appended under the mutex. Tests read calls only after DownloadFile has returned.
    std::lock_guard<std::mutex> lock(m_mutex);
    calls.push_back({done, total});
  }
  // Never cancels, so every transfer runs until it completes or fails.
  bool IsCancelled() override { return false; }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;

 private:
  std::mutex m_mutex;
};

// Answers by what the test set for each request in turn; the last answer
// repeats.
class FileDownloadTest : public testing::Test {
 protected:
  using Answer = std::function<TestResponse(const TestRequest&)>;

  void SetUp() override {
    connectionPromptSettled = true;
    // The handler calls Serve, which picks the answer under the fixture's mutex.
    m_server = test::StartTestServer([this](const TestRequest& r) { return Serve(r); });
    ASSERT_NE(m_server, nullptr);
    // Only named here, not created. TearDown removes whatever the downloads left in it.
    m_folder = fs::temp_directory_path() / ("norvane-dl-" + std::to_string(std::random_device()()));
    m_control.prompt = &m_prompt;
    m_control.cancel = std::make_shared<CancelFlag>();
    // Waits are recorded, not slept: the server decides at once.
    m_control.waitForTesting = [this](std::chrono::milliseconds wait) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_waits.push_back(wait);
      return false;
    };
    m_control.progress = &m_progress;
  }
  void TearDown() override {
    m_server.reset();
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  TestResponse Serve(const TestRequest& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With two answers, requests 0 and 1 get them in order and every later request gets the
    // second. m_served counts requests since it was last reset.
    const std::size_t turn = std::min(m_served++, m_answers.size() - 1);
    return m_answers[turn](request);
  }

  // An empty sha256 means no digest, which decides whether plain http may resume.
  DownloadResult Download(const std::string& sha256 = "") {
    DownloadRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/files/setup.exe";
    request.cacheFolder = PathToUtf8(m_folder);
    request.fileName = "setup.exe";
    request.sha256 = sha256;
    return DownloadFile(request, m_control);
  }

  std::string FileText(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path Part() const { return m_folder / "setup.exe.part"; }

  // The body, cut after 60 %, with the validator "v1".
  static Answer CutAt60(const std::string& body) {
    // The body is copied into the answer, so it outlives the caller's string.
    return [body](const TestRequest&) {
      return test::BodyCutAt(body, body.size() * 6 / 10, "\"v1\"");
    };
  }
  static Answer Status(int status, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return [status, headers](const TestRequest&) {
      TestResponse response;
      response.status = status;
      response.headers = headers;
      // For a three-digit status the body is 10 bytes, such as "status 416"; the byte counts in
      // the tests rely on this.
      response.body = "status " + std::to_string(status);
      return response;
    };
  }

  ScopedProcessFlags m_flags{&connectionPromptSettled};
  std::unique_ptr<test::TestHttpServer> m_server;
  std::mutex m_mutex;
  std::vector<Answer> m_answers;
  // Requests served since the last reset, read and advanced only under m_mutex.
  std::size_t m_served = 0;
  // Each wait DownloadFile asked for, in order, guarded by m_mutex.
  std::vector<std::chrono::milliseconds> m_waits;
  fs::path m_folder;
  NoPrompt m_prompt;
  Progress m_progress;
  DownloadControl m_control;
};

TEST_F(FileDownloadTest, ACutDownloadIsResumedWithOnlyTheMissingPart) {
  // 1,000,000 bytes: the first answer stops at 600,000, and the second sends the rest for a Range.
  const std::string body = test::PatternBytes(1000 * 1000);
  m_answers = {CutAt60(body),
               [&](const TestRequest& r) { return test::RangedBody(r, body, "\"v1\""); }};
  const DownloadResult result = Download(Sha256Hex(body));
  ASSERT_EQ(result.status, DownloadStatus::Complete);
  EXPECT_EQ(FileText(result.path), body);
  EXPECT_EQ(result.path, PathToUtf8(m_folder / "setup.exe"));
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(m_folder / "setup.exe.part.info"));
  // 60 % and then 40 %: the whole file crossed the network once.
  EXPECT_EQ(m_server->BodyBytesSent(), body.size());
  EXPECT_EQ(result.bytesReceived, body.size());
  EXPECT_EQ(result.tries, 2);
  const auto requests = m_server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[1].range, "bytes=600000-");
  EXPECT_EQ(requests[1].ifRange, "\"v1\"");
  // One failed try means one wait, the first of the doubling waits.
  EXPECT_EQ(m_waits, std::vector<std::chrono::milliseconds>{2s});
  // The progress of the whole file goes on from the part kept, never back.
  for (std::size_t i = 1; i < m_progress.calls.size(); ++i) {
    EXPECT_GE(m_progress.calls[i].first, m_progress.calls[i - 1].first);
    EXPECT_EQ(m_progress.calls[i].second, body.size());
  }
  // The last report covers all 1,000,000 bytes.
  EXPECT_EQ(m_progress.calls.back().first, body.size());
}

TEST_F(FileDownloadTest, AnswersThatDoNotContinueThePartStartOver) {
  const std::string body = test::PatternBytes(100 * 1000);
  // Another 100,000 bytes of the same length, taken from 7 bytes into a longer pattern.
  const std::string changed = test::PatternBytes(100 * 1000 + 7).substr(7);
  const std::size_t cut = body.size() * 6 / 10;
  const auto whole = [](const std::string& bytes, const char* etag) {
    return [bytes, etag](const TestRequest&) {
      TestResponse response;
      response.headers = {{"ETag", etag}};
      response.body = bytes;
      return response;
    };
  };
  const auto part = [&](const char* etag, const std::string& contentRange) {
    // body is captured by reference, so the answer may be used only while this test runs.
    return [&body, cut, etag, contentRange](const TestRequest&) {
      TestResponse response;
      response.status = 206;
      response.headers = {{"ETag", etag}, {"Content-Range", contentRange}};
      response.body = body.substr(cut);
      return response;
    };
  };
  // bytes 60000-99999/100000, the range a correct resume would receive.
  const std::string rest = "bytes " + std::to_string(cut) + "-" + std::to_string(body.size() - 1) +
                           "/" + std::to_string(body.size());
  // A 200 keeps its body as the whole file, so two requests are enough. A 206 that does not fit
  // the part, or a 416, is discarded and the whole file is asked for a third time. The bytes sent
  // are 60,000 + 100,000, or 60,000 + 40,000 + 100,000; the 416 sends its 10-byte body in place of
  // the 40,000.
  const struct {
    const char* name;
    Answer second;
    std::string expected;     // the file in the end
    std::size_t requests;     // 3: the part was dropped and the whole asked for again
    std::uint64_t bytesSent;  // by the server, every response
  } cases[] = {
      {"Range answered with 200", whole(body, "\"v1\""), body, 2, cut + body.size()},
      {"changed ETag, whole new file", whole(changed, "\"v2\""), changed, 2, cut + body.size()},
      {"206 with another ETag", part("\"v2\"", rest), body, 3,
       cut + (body.size() - cut) + body.size()},
      {"206 from the wrong place", part("\"v1\"", "bytes 0-39999/100000"), body, 3,
       cut + (body.size() - cut) + body.size()},
      {"206 of another length", part("\"v1\"", "bytes 60000-99999/200000"), body, 3,
       cut + (body.size() - cut) + body.size()},
      {"416", Status(416, {{"Content-Range", "bytes */100000"}}), body, 3, cut + 10 + body.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case starts its request and byte counts at zero. m_served is reset so the
    // cut answer comes first again.
    m_server = test::StartTestServer([this](const TestRequest& r) { return Serve(r); });
    ASSERT_NE(m_server, nullptr);
    m_served = 0;
    const std::string& final = c.expected;
    // The third answer is the whole expected file, tagged "v1" when it is the original body and
    // "v2" when it is the changed one.
    m_answers = {CutAt60(body), c.second, whole(final, c.expected == body ? "\"v1\"" : "\"v2\"")};
    const DownloadResult result = Download(Sha256Hex(c.expected));
    ASSERT_EQ(result.status, DownloadStatus::Complete);
    EXPECT_TRUE(FileText(result.path) == c.expected);
    const auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), c.requests);
    // A digest is given, so plain http may resume, and the second request always asks for the last
    // 40,000 bytes.
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cut) + "-");
    if (c.requests == 3) {
      EXPECT_EQ(requests[2].range, "");  // the whole, at once
    }
    EXPECT_EQ(m_server->BodyBytesSent(), c.bytesSent);
  }
}

TEST_F(FileDownloadTest, TransientFailuresAreTriedAgainOthersOnce) {
  const std::string body = test::PatternBytes(5000);
  const Answer ok = [&](const TestRequest&) {
    TestResponse response;
    response.body = body;
    return response;
  };
  // The waits follow the retry rules. Retry-After 7 sets the first wait, and the second falls back
  // to 4 s; 120 is over 60, so the program's own 2 s applies. A lone 502 answer repeats for every
  // request, giving four tries and three waits. 404 and 403 end after one try with no wait, so the
  // ok answer is never reached.
  const struct {
    const char* name;
    std::vector<Answer> answers;
    DownloadStatus status;
    int tries;
    std::vector<std::chrono::milliseconds> waits;
  } cases[] = {
      {"503 then success", {Status(503), ok}, DownloadStatus::Complete, 2, {2s}},
      {"Retry-After honoured",
       {Status(503, {{"Retry-After", "7"}}), Status(429), ok},
       DownloadStatus::Complete,
       3,
       {7s, 4s}},
      {"Retry-After too long",
       {Status(503, {{"Retry-After", "120"}}), ok},
       DownloadStatus::Complete,
       2,
       {2s}},
      {"always 502: three more tries", {Status(502)}, DownloadStatus::Failed, 4, {2s, 4s, 8s}},
      {"404 once", {Status(404), ok}, DownloadStatus::Failed, 1, {}},
      {"403 once", {Status(403), ok}, DownloadStatus::Failed, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_server = test::StartTestServer([this](const TestRequest& r) { return Serve(r); });
    ASSERT_NE(m_server, nullptr);
    m_served = 0;
    m_waits.clear();
    m_answers = c.answers;
    const DownloadResult result = Download();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.tries, c.tries);
    // Each try is one request to the server.
    EXPECT_EQ(m_server->Requests().size(), static_cast<std::size_t>(c.tries));
    EXPECT_EQ(m_waits, c.waits);
    if (c.status == DownloadStatus::Complete) {
      EXPECT_TRUE(FileText(result.path) == body);
    }
  }
}

TEST_F(FileDownloadTest, ARefusedConnectionIsTriedAgain) {
  // Nothing listens on this port, so every connect is refused. That failure is transient, so the
  // result is four tries ending with the refusal's error.
  const std::uint16_t port = test::UnusedPort();
  DownloadRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/setup.exe";
  request.cacheFolder = PathToUtf8(m_folder);
  request.fileName = "setup.exe";
  const DownloadResult result = DownloadFile(request, m_control);
  EXPECT_EQ(result.status, DownloadStatus::Failed);
  EXPECT_EQ(result.error, HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT));
  EXPECT_EQ(result.tries, 4);
}

TEST_F(FileDownloadTest, AWrongDigestIsDeletedAndNotTriedAgain) {
  const std::string body = test::PatternBytes(5000);
  m_answers = {[&](const TestRequest&) {
    TestResponse response;
    response.headers = {{"ETag", "\"v1\""}};
    response.body = body;
    return response;
  }};
  // 64 'a' characters have the form of a hex SHA-256, but the body does not match them.
  const DownloadResult result = Download(std::string(64, 'a'));
  EXPECT_EQ(result.status, DownloadStatus::Damaged);
  // A damaged body is not retried. After one try the part, the record and the file are all
  // deleted.
  EXPECT_EQ(result.tries, 1);
  EXPECT_EQ(m_server->Requests().size(), 1u);
  EXPECT_TRUE(result.path.empty());
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(m_folder / "setup.exe"));
  EXPECT_FALSE(fs::exists(m_folder / "setup.exe.part.info"));
}

TEST_F(FileDownloadTest, TooLittleDiskSpaceFailsBeforeWriting) {
  const std::string body = test::PatternBytes(5000);
  m_answers = {[&](const TestRequest&) {
    TestResponse response;
    response.body = body;
    return response;
  }};
  // Collects each folder the free-space query was asked about.
  std::vector<std::string> asked;
  // No small file system can be made here: the figure is given.
  m_control.freeSpaceForTesting = [&](const std::string& folder, std::uint64_t* bytes) {
    asked.push_back(folder);
    *bytes = RoomNeeded(body.size(), 0) - 1;
    return S_OK;
  };
  DownloadResult result = Download();
  EXPECT_EQ(result.status, DownloadStatus::DiskFull);
  EXPECT_EQ(result.tries, 1);
  // The space is asked for once, for the cache folder itself.
  EXPECT_EQ(asked, std::vector<std::string>{PathToUtf8(m_folder)});
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(m_folder / "setup.exe"));

  // One byte more is enough.
  m_control.freeSpaceForTesting = [&](const std::string&, std::uint64_t* bytes) {
    *bytes = RoomNeeded(body.size(), 0);
    return S_OK;
  };
  // The single answer repeats, so this second download gets the whole body again and completes
  // with exactly the room needed.
  result = Download();
  EXPECT_EQ(result.status, DownloadStatus::Complete);
}

// Without an SHA-256 nothing would notice a changed file spliced onto the
// old part under the same ETag: over plain http the part is dropped and the
// new file comes whole.
TEST_F(FileDownloadTest, WithoutADigestPlainHttpIsNeverResumed) {
  const std::string body = test::PatternBytes(100 * 1000);
  const std::string changed = test::PatternBytes(100 * 1000 + 7).substr(7);
  // The first answer cuts the original at 60,000. With no digest the client sends no Range, so
  // RangedBody sends the changed file whole.
  m_answers = {CutAt60(body), [&](const TestRequest& r) {
                 // The same tag for another file: only the digest could tell.
                 return test::RangedBody(r, changed, "\"v1\"");
               }};
  const DownloadResult result = Download();
  ASSERT_EQ(result.status, DownloadStatus::Complete);
  EXPECT_TRUE(FileText(result.path) == changed);
  const auto requests = m_server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Neither Range nor If-Range: the part was dropped before the second request was made.
  EXPECT_EQ(requests[1].range, "");
  EXPECT_EQ(requests[1].ifRange, "");
}

// A body of unknown length is cut off at the limit (4 GiB in the program,
// small here) and fails; a body of exactly the limit is whole.
TEST_F(FileDownloadTest, ABodyOfUnknownLengthStopsAtTheLimit) {
  // 65,536 bytes: a body of exactly the limit completes, and one byte more fails.
  m_control.unknownLengthLimitForTesting = 64 * 1024;
  const struct {
    std::size_t size;
    DownloadStatus expected;
  } cases[] = {
      {64 * 1024, DownloadStatus::Complete},
      {64 * 1024 + 1, DownloadStatus::Failed},
      {1024 * 1024, DownloadStatus::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string body = test::PatternBytes(c.size);
    m_served = 0;
    m_answers = {[&body](const TestRequest&) {
      TestResponse response;
      // NoLength sends the body without announcing its size, so only the limit can stop it.
      response.mode = TestResponse::Mode::NoLength;
      response.body = body;
      return response;
    }};
    const DownloadResult result = Download();
    EXPECT_EQ(result.status, c.expected);
    EXPECT_EQ(result.tries, 1);
    if (c.expected == DownloadStatus::Complete) {
      EXPECT_TRUE(FileText(result.path) == body);
      // Removed so the next case does not find a finished file already there.
      fs::remove(result.path);
      continue;
    }
    EXPECT_EQ(result.error, kStreamTooLong);
    // Reading stops at the limit rather than taking the whole megabyte.
    EXPECT_LE(result.bytesReceived, m_control.unknownLengthLimitForTesting);
    // Nothing is kept for a later resume.
    EXPECT_FALSE(fs::exists(Part()));
    EXPECT_FALSE(fs::exists(m_folder / "setup.exe"));
  }
}

// A length beyond 32 bits is checked against the real free space too, and
// fails before the first byte is written.
TEST_F(FileDownloadTest, AHugeAnnouncedLengthIsDiskFullBeforeTheFirstByte) {
  m_answers = {[](const TestRequest&) {
    TestResponse response = test::BodyCutAt(test::PatternBytes(5000), 5000, "\"v1\"");
    // Far more than 32 bits can hold, so the length is checked as a 64-bit count against the real
    // free space.
    response.announced = 1000000000000000;  // 10^15 bytes
    return response;
  }};
  const DownloadResult result = Download();
  EXPECT_EQ(result.status, DownloadStatus::DiskFull);
  EXPECT_EQ(result.tries, 1);
  // DiskFull comes from the announced length alone, before any body byte is counted.
  EXPECT_EQ(result.bytesReceived, 0u);
  EXPECT_FALSE(fs::exists(Part()));
  EXPECT_FALSE(fs::exists(m_folder / "setup.exe.part.info"));
}

}  // namespace
}  // namespace QuickKit
