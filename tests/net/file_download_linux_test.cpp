// The receive time-out is honoured by the Linux port only (WinINet under
// Wine ignores it), so the stalled server is tried here; so is what needs
// TLS on loopback, symbolic links or another user's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "fs_paths.h"
#include "net/file_download.h"
#include "no_prompt.h"
#include "process_flags.h"
#include "scoped_env_posix.h"
#include "support/digest.h"
#include "test_server.h"

namespace QuickKit {
namespace {

namespace fs = std::filesystem;
using test::NoPrompt;
using test::TestRequest;
using test::TestResponse;

// The server sends 120,000 of the 200,000 bytes (6/10 of the body) and then stalls instead of
// closing, so only the receive time-out can end the first try.
TEST(FileDownloadLinux, AStalledServerTimesOutAndTheRestIsFetched) {
  ScopedProcessFlags flags{&connectionPromptSettled};
  connectionPromptSettled = true;
  const std::string body = test::PatternBytes(200 * 1000);
  auto server = test::StartTestServer([&](const TestRequest& request) {
    // A request with a Range gets the matching slice under the same strong tag, so the second try
    // can append. The first request has no Range and gets the stalling cut body.
    if (!request.range.empty()) return test::RangedBody(request, body, "\"v1\"");
    return test::BodyCutAt(body, body.size() * 6 / 10, "\"v1\"", TestResponse::Mode::StallAt);
  });
  ASSERT_NE(server, nullptr);
  // The folder is only named here, not created, so the download has to make its cache folder
  // itself.
  const fs::path folder =
      fs::temp_directory_path() / ("norvane-dl-" + std::to_string(std::random_device()()));
  NoPrompt prompt;
  DownloadRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(server->Port()) + "/setup.exe";
  request.cacheFolder = PathToUtf8(folder);
  request.fileName = "setup.exe";
  request.sha256 = Sha256Hex(body);
  DownloadControl control;
  control.prompt = &prompt;
  control.cancel = std::make_shared<CancelFlag>();
  // The pause before the next try returns at once rather than sleeping.
  control.waitForTesting = [](std::chrono::milliseconds) { return false; };
  // 300 ms keeps the stalled first try short. The time-out turns the stall into a failed try,
  // which is then tried again.
  control.receiveTimeoutMsForTesting = 300;
  const DownloadResult result = DownloadFile(request, control);
  EXPECT_EQ(result.status, DownloadStatus::Complete);
  EXPECT_EQ(result.tries, 2);
  ASSERT_EQ(server->Requests().size(), 2u);
  // 120000 is where the first response stopped: 200,000 * 6 / 10.
  EXPECT_EQ(server->Requests()[1].range, "bytes=120000-");
  // 120,000 bytes first and 80,000 after add up to the 200,000 of the body, so no byte was sent
  // twice.
  EXPECT_EQ(server->BodyBytesSent(), body.size());
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Unlike the folder named in the first test, this one exists before the download, and only its
// owner may read, write or enter it.
fs::path TempFolder() {
  const fs::path folder =
      fs::temp_directory_path() / ("norvane-dl-" + std::to_string(std::random_device()()));
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  return folder;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the text as raw bytes and replaces any file already at the path.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Without an SHA-256, only a strong ETag over https lets a cut download go
// on; a weak tag or a date starts over.
TEST(FileDownloadLinux, WithoutADigestOnlyAStrongTagOverHttpsResumes) {
  ScopedProcessFlags flags{&connectionPromptSettled};
  connectionPromptSettled = true;
  // NORVANE_CA_FILE points the client at the test CA, so the loopback server's certificate is
  // accepted. The URL below names localhost to match the certificate files given to the server.
  const std::string tls = std::string(NORVANE_TEST_DATA) + "/tls/";
  ScopedEnv ca("NORVANE_CA_FILE", (tls + "ca.pem").c_str());
  const test::TlsFiles files{tls + "localhost.pem", tls + "localhost.key"};
  const std::string body = test::PatternBytes(100 * 1000);
  // 60,000 of the 100,000 bytes arrive in the first response.
  const std::size_t cut = body.size() * 6 / 10;
  const struct {
    const char* name;
    const char* header;
    const char* value;
    bool resumes;
  } cases[] = {
      {"strong ETag", "ETag", "\"v1\"", true},
      {"weak ETag", "ETag", "W/\"v1\"", false},
      {"Last-Modified only", "Last-Modified", "Wed, 21 Oct 2026 07:28:00 GMT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts responses across the server's handler calls. The first response is the cut body, and
    // every later one is the range asked for.
    std::atomic<int> served{0};
    auto server = test::StartTestServer(
        [&](const TestRequest& request) {
          TestResponse response = served++ == 0 ? test::BodyCutAt(body, cut, c.value)
                                                : test::RangedBody(request, body, c.value);
          // In the Last-Modified case this leaves no ETag at all, so the date is the only
          // validator.
          response.headers[0] = {c.header, c.value};  // in place of the ETag both set
          return response;
        },
        0, &files);
    ASSERT_NE(server, nullptr);
    const fs::path folder = TempFolder();
    NoPrompt prompt;
    DownloadRequest request;
    request.url = "https://localhost:" + std::to_string(server->Port()) + "/setup.exe";
    request.cacheFolder = PathToUtf8(folder);
    request.fileName = "setup.exe";
    DownloadControl control;
    control.prompt = &prompt;
    control.waitForTesting = [](std::chrono::milliseconds) { return false; };
    const DownloadResult result = DownloadFile(request, control);
    ASSERT_EQ(result.status, DownloadStatus::Complete);
    EXPECT_TRUE(FileText(result.path) == body);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Only the strong tag gives bytes=60000-. Otherwise the part is dropped and the second request
    // has no Range, so all 100,000 bytes come again.
    EXPECT_EQ(requests[1].range, c.resumes ? "bytes=" + std::to_string(cut) + "-" : "");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

// A partial file or record that is a link, or that another user owns, is
// deleted and the file fetched whole; a link's target is left alone.
TEST(FileDownloadLinux, APartialFileNotOursIsDeletedNotResumed) {
  ScopedProcessFlags flags{&connectionPromptSettled};
  connectionPromptSettled = true;
  const std::string body = test::PatternBytes(100 * 1000);
  const std::size_t cut = 60 * 1000;
  auto server = test::StartTestServer(
      [&](const TestRequest& request) { return test::RangedBody(request, body, "\"v1\""); });
  ASSERT_NE(server, nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(server->Port()) + "/setup.exe";
  // An id that differs from the effective uid, used as both owner and group of the planted file.
  const uid_t stranger = ::geteuid() + 4242;
  enum class Plant { Ours, LinkedPart, StrangersPart, StrangersRecord };
  const struct {
    const char* name;
    Plant plant;
  } cases[] = {
      {"our own part and record", Plant::Ours},
      {"part is a link", Plant::LinkedPart},
      {"part owned by another user", Plant::StrangersPart},
      {"record owned by another user", Plant::StrangersRecord},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = TempFolder();
    const fs::path part = folder / "setup.exe.part";
    const fs::path record = folder / "setup.exe.part.info";
    // A sibling of the folder, so removing the folder leaves it in place. Each case removes it on
    // its own at the end.
    const fs::path elsewhere = folder.string() + "-elsewhere";
    // The record gives this URL, the strong tag "v1" and the full length of 100,000, one per line.
    // Only ownership or a link can then stop a resume.
    WriteText(record, url + "\n\"v1\"\n" + std::to_string(body.size()) + "\n");
    if (c.plant == Plant::LinkedPart) {
      WriteText(elsewhere, body.substr(0, cut));
      // The part is a link to 60,000 good bytes outside the folder.
      fs::create_symlink(elsewhere, part);
    } else {
      WriteText(part, body.substr(0, cut));
    }
    if (c.plant == Plant::StrangersPart || c.plant == Plant::StrangersRecord) {
      const fs::path& theirs = c.plant == Plant::StrangersPart ? part : record;
      // Only root can give a file away. Otherwise the case fails and is skipped; no request was
      // made, so seen still matches the server's count.
      if (::chown(theirs.c_str(), stranger, stranger) != 0) {
        ADD_FAILURE() << "giving a file to another user needs root";
        continue;
      }
    }
    NoPrompt prompt;
    DownloadRequest request;
    request.url = url;
    request.cacheFolder = PathToUtf8(folder);
    request.fileName = "setup.exe";
    // A digest is given, so plain http may resume, and the case with our own files can show a
    // resume at all.
    request.sha256 = Sha256Hex(body);
    DownloadControl control;
    control.prompt = &prompt;
    const DownloadResult result = DownloadFile(request, control);
    ASSERT_EQ(result.status, DownloadStatus::Complete);
    EXPECT_TRUE(FileText(result.path) == body);
    struct stat info {};
    // lstat reports on the path itself, not on what a link points to, so the result must be a real
    // entry owned by us.
    ASSERT_EQ(::lstat(result.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    const auto requests = server->Requests();
    // One server serves every case, so its requests add up. seen holds the count from before this
    // case, and each case makes exactly one request.
    ASSERT_EQ(requests.size(), seen + 1);
    EXPECT_EQ(requests[seen].range,
              c.plant == Plant::Ours ? "bytes=" + std::to_string(cut) + "-" : "");
    seen = requests.size();
    if (c.plant == Plant::LinkedPart) {
      // The link was removed, not written through: its target still holds the first 60,000 bytes.
      EXPECT_TRUE(FileText(elsewhere) == body.substr(0, cut));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove(elsewhere, ignored);
  }
}

}  // namespace
}  // namespace QuickKit
