/*
 * Checks that a download killed with SIGKILL halfway through is picked up again by the next start.
 * The test server stalls the body after 60 % of it. A spawned download_child writes the part into
 * the cache and saves its queue, and it is killed once that part nears the cut. A new
 * SerialInstaller then resumes the saved run. It must ask for the bytes from the kept size onward,
 * receive only that rest, start the installer and remove the cache.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>

#include "fake_installer_fixture.h"
#include "install/installer_state.h"
#include "install/serial_installer.h"
#include "net/buffered_stream.h"
#include "no_prompt.h"
#include "process_flags.h"
#include "registry_fixture.h"
#include "support/digest.h"
#include "support/registry.h"
#include "test_server.h"

// Passed to posix_spawn so the child gets the test's own environment.
extern char** environ;

namespace bright_setup {
namespace {

using namespace testing_fake;
using QuickKit::test::NoPrompt;
using QuickKit::test::TestRequest;
using QuickKit::test::TestResponse;

class Ends : public UiDeck::ICustomMessagePoster {
 public:
  // Called on the installer's thread while the test polls ended, hence the atomic.
  bool PostCustomMessage(UiDeck::InstallStatus status, std::int32_t) override {
    if (status == UiDeck::kInstallFinished) ended = true;
    return true;
  }
  std::atomic<bool> ended{false};
};

// The program killed in the middle of a download: the next start resumes
// the saved run, and only the rest of the file travels.
TEST(SerialInstallerLinux, APartialDownloadSurvivesSigkillAndIsResumedAtTheNextStart) {
  QuickKit::ScopedProcessFlags flags{&QuickKit::connectionPromptSettled};
  QuickKit::connectionPromptSettled = true;
  QuickKit::TemporaryRegistry registry;
  InstallerFolder folder;
  InstallerFolder cacheRoot;
  const std::string cache = QuickKit::PathToUtf8(cacheRoot.Path() / "cache");
  // Large enough that most of the cut part has left the program's write
  // buffer when it dies; an ELF file runs with anything after it.
  std::string body = ReadText(FakeInstaller());
  ASSERT_FALSE(body.empty());
  // Pads with zero bytes to at least 4 MiB; for a 1 MiB fake the body becomes 4194304 bytes and
  // the cut falls at 4194304 * 6 / 10 = 2516582.
  body.resize(std::max<std::size_t>(body.size(), 4 << 20), '\0');
  const std::size_t cut = body.size() * 6 / 10;
  auto server = QuickKit::test::StartTestServer([&](const TestRequest& request) {
    // Only the resumed request carries a Range header; the first one gets the stalled body.
    if (!request.range.empty()) return QuickKit::test::RangedBody(request, body, "\"v1\"");
    // Silent after the cut until the program is killed.
    return QuickKit::test::BodyCutAt(body, cut, "\"v1\"", TestResponse::Mode::StallAt);
  });
  ASSERT_NE(server, nullptr);
  const std::string name = ExeName("killed");
  const std::string url = "http://127.0.0.1:" + std::to_string(server->Port()) + "/" + name;
  const std::string guid = "{killed}";
  folder.Orders("NorvaneInstaller_" + name, "register " + guid);

  const std::string child = QuickKit::PathToUtf8(FakeInstaller().parent_path() / "download_child");
  // The digest lets the part be resumed over plain http.
  std::vector<std::string> args = {child,           url,   guid,
                                   folder.Folder(), cache, QuickKit::Sha256Hex(body)};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  const fs::path part = fs::path(cache) / ("NorvaneInstaller_" + name + ".part");
  const auto partSize = [&] {
    std::error_code ignored;
    const auto size = fs::file_size(part, ignored);
    // A part that does not exist yet counts as 0 bytes instead of failing the wait.
    return ignored ? std::uintmax_t{0} : size;
  };
  const bool inFlight = WaitFor(
      [&] {
        // The part on disk must lie within one write buffer of the cut, so that most of the sent
        // bytes are on disk when the kill lands.
        return server->BodyBytesSent() >= cut &&
               partSize() + QuickKit::BufferedSeqStream::kDefaultCapacity >= cut;
      },
      std::chrono::seconds(30));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(inFlight);
  ASSERT_TRUE(WIFSIGNALED(status));

  // What the killed program left: its saved run and the part, with its
  // record.
  const std::uintmax_t kept = partSize();
  ASSERT_GT(kept, 0u);
  EXPECT_TRUE(fs::exists(fs::path(cache) / ("NorvaneInstaller_" + name + ".part.info")));
  // Product 1 is still queued: the child saved its queue before the download and never reached the
  // end.
  EXPECT_EQ(LoadState().queue, std::vector<std::int32_t>{1});

  CatalogueProduct product;
  product.productIndex = 1;
  product.url = url;
  product.guid = guid;
  product.sha256 = QuickKit::Sha256Hex(body);
  NoPrompt prompt;
  auto ends = std::make_shared<Ends>();
  // Taken now so that the check below counts only what the resume transferred.
  const std::uint64_t sentBefore = server->BodyBytesSent();
  {
    SerialInstaller installer(
        {product}, [&] { return folder.Folder(); }, [&] { return cache; }, ends, "/opt/norvane",
        &prompt);
    const std::uint32_t run = installer.ResumeInstallation();
    ASSERT_NE(run, 0u);
    ASSERT_TRUE(WaitFor([&] { return ends->ended.load(); }, std::chrono::seconds(30)));
    RunOutcome outcome;
    ASSERT_TRUE(installer.GetOutcome(run, &outcome));
    ASSERT_EQ(outcome.products.size(), 1u);
    EXPECT_EQ(outcome.products[0].result, ProductResult::Installed);
  }
  EXPECT_EQ(server->Requests().back().range, "bytes=" + std::to_string(kept) + "-");
  // Exactly the missing tail travelled, e.g. 4194304 - 2516582 bytes if the part was kept up to
  // the cut.
  EXPECT_EQ(server->BodyBytesSent() - sentBefore, body.size() - kept);
  EXPECT_NE(folder.Started().find("NorvaneInstaller_" + name), std::string::npos);
  EXPECT_FALSE(fs::exists(cache));
  // Removes the uninstall key that the fake installer registered under guid.
  QuickKit::DeleteRegistryTree(QuickKit::RegistryHive::CurrentUser,
                               std::string(QuickKit::kUninstallKeyPath) + "\\" + guid);
  ClearState();
}

}  // namespace
}  // namespace bright_setup
