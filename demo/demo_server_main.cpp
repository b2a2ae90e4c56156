// norvane-demo-server: serves the Norvane demo on this machine until it is
// told to stop. See kUsage.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "demo/demo_products.h"
#include "demo/demo_server.h"
#include "support/atomic_file.h"
#include "support/hresult.h"
#include "support/program_path.h"

namespace {

namespace fs = std::filesystem;

// Printed in full for --help.
constexpr char kUsage[] = R"(Usage: norvane-demo-server [OPTION]...

Serves the Norvane demo on this machine: the product catalogue (verinfo.txt),
the demo product installers, stand-in pages for the page's links and shares
and the share link's QR code over HTTP on 127.0.0.1, and the statistics
collector over HTTPS on localhost, with a certificate authority made for
this run alone.

Once it listens it prints three lines on the standard output, the settings
a run of the installer program needs:
  NORVANE_CATALOGUE_URL=...
  NORVANE_COLLECTOR_URL=...
  NORVANE_CA_FILE=...
and then serves until SIGINT, SIGTERM or SIGHUP. Everything else - each
download, each hit the collector receives - goes to the standard error, one
line each.

Options:
  --ca-file FILE    write the demo CA certificate (PEM) to FILE; without it,
                    it goes into a temporary folder that is removed at exit
  --hits-file FILE  append the request target of every hit to FILE, one a line
  --cut-short ID    the download of product ID ends halfway, short of its length
  --wrong-hash ID   product ID's file does not match its SHA-256 in the catalogue
  --stall ID        the download of product ID stops halfway and sends nothing
                    more until the server stops
  --fail-download ID  the download of product ID is answered 404 Not Found, so
                    the product fails (the last page then shows a failure)
  --site-port PORT  serve the site on this port of 127.0.0.1 (default: a free
                    one), so that a server started again has the same address
  --catalogue-delay MS  answer the catalogue only after MS milliseconds
  --help            show this text
ID is a product's id in the page: vault, fortress, tidy, patcher, kidzone,
shield, guard or scout. The four fault options may be repeated.
)";

// Usage errors exit with 2, failures at run time with 1, and a normal stop with 0.
constexpr int kUsageError = 2;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "norvane-demo-server: %s\nTry 'norvane-demo-server --help'.\n",
               message.c_str());
  return kUsageError;
}

// A private folder for the CA certificate when no file was named.
bool MakeTemporaryFolder(fs::path* folder) {
  // TMPDIR is used only when it is an absolute path; otherwise /tmp is used.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/norvane-demo-XXXXXX";
  // mkdtemp replaces the X's in place in the pattern's buffer and creates the folder with access
  // for its owner only.
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  *folder = pattern;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  norvane_demo::DemoOptions options;
  std::string caFile;
  // Every option except --help takes one value, so each pass consumes two arguments.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A last argument without a value is reported this way, even when it is not a known option.
    if (i + 1 >= argc) return UsageError("unknown option or missing value: " + arg);
    const std::string value = argv[++i];
    if (arg == "--ca-file") {
      caFile = value;
    } else if (arg == "--hits-file") {
      options.hitsFile = value;
    } else if (arg == "--site-port" || arg == "--catalogue-delay") {
      char* end = nullptr;
      // Base 10 parsing rejects an empty value, trailing characters such as "80x", negative
      // numbers and values over the limit: 65535 for a port, 600000 ms (ten minutes) for the
      // delay.
      const long number = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || number < 0 ||
          number > (arg == "--site-port" ? 65535 : 600000))
        return UsageError("not a valid number for " + arg + ": " + value);
      (arg == "--site-port" ? options.sitePort : options.catalogueDelayMs) =
          static_cast<int>(number);
    } else if (arg == "--cut-short" || arg == "--wrong-hash" || arg == "--stall" ||
               arg == "--fail-download") {
      // Options hold product indices, the same key ServeInstaller checks, which is why the id is
      // mapped here.
      const norvane_demo::DemoProduct* product = norvane_demo::DemoProductById(value);
      if (product == nullptr) return UsageError("no product has the id " + value);
      auto& set = arg == "--cut-short"    ? options.cutShort
                  : arg == "--wrong-hash" ? options.wrongHash
                  : arg == "--stall"      ? options.stall
                                          : options.failDownload;
      // A set, so repeating the same id changes nothing.
      set.insert(product->productIndex);
    } else {
      return UsageError("unknown option " + arg);
    }
  }

  // The stop signals are taken by sigwait below; blocked before any thread
  // starts, so that none of the server's threads receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // Threads inherit the mask, which is why the mask is set here on the main thread before Start
  // creates any threads.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up mid-response must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  // The demo installer is built beside this program.
  const fs::path self = fs::path(QuickKit::GetProgramPath());
  options.installerFile = (self.parent_path() / "norvane-demo-installer").string();

  fs::path temporaryFolder;
  if (caFile.empty()) {
    if (!MakeTemporaryFolder(&temporaryFolder)) {
      std::fprintf(stderr, "norvane-demo-server: cannot make a temporary folder\n");
      return 1;
    }
    caFile = (temporaryFolder / "ca.pem").string();
  }
  std::error_code ignored;
  // Made absolute so that the printed NORVANE_CA_FILE still works from another working directory.
  caFile = fs::absolute(caFile, ignored).string();

  int status = 0;
  {
    // Scoped so that the server's threads have ended and the server is gone before the temporary
    // folder is removed.
    norvane_demo::DemoServer server;
    std::string error;
    if (!server.Start(options, &error)) {
      std::fprintf(stderr, "norvane-demo-server: %s\n", error.c_str());
      status = 1;
    } else if (FAILED(QuickKit::WriteFileAtomically(caFile, server.CaCertificatePem()))) {
      std::fprintf(stderr, "norvane-demo-server: cannot write %s\n", caFile.c_str());
      status = 1;
    } else {
      std::printf("NORVANE_CATALOGUE_URL=%s\nNORVANE_COLLECTOR_URL=%s\nNORVANE_CA_FILE=%s\n",
                  server.CatalogueUrl().c_str(), server.CollectorUrl().c_str(), caFile.c_str());
      // Flushed so that a reader on a pipe gets the three settings at once, not when the buffer
      // fills.
      std::fflush(stdout);
      std::fprintf(stderr, "norvane-demo-server: serving the demo; stop with Ctrl+C\n");
      int received = 0;
      // Blocks until one of the three blocked signals arrives; received holds its number.
      sigwait(&stopSignals, &received);
      std::fprintf(stderr, "norvane-demo-server: stopping (%s)\n", strsignal(received));
    }
    // Runs on every path, including a failed Start or a failed write of the CA file.
    server.Stop();
  }
  // Errors during removal are ignored.
  if (!temporaryFolder.empty()) fs::remove_all(temporaryFolder, ignored);
  return status;
}
