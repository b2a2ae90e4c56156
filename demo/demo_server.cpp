#include "demo/demo_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "catalogue/catalogue_tables.h"
#include "demo/demo_products.h"
#include "demo/demo_site.h"
#include "demo/qr_png.h"
#include "support/digest.h"

namespace norvane_demo {
namespace {

// Both servers bind only to this address, so only this machine can reach them.
constexpr char kLoopback[] = "127.0.0.1";
// Size of each write in a halved download: with a 300000-byte body, half is 150000 and goes out as
// 65536, 65536 and 18928 bytes.
constexpr std::size_t kPiece = 64 * 1024;

// False when the file cannot be opened or a read error sets badbit; an empty file returns true
// with no bytes, and Start rejects that case itself.
bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  *bytes = content.str();
  return !file.bad();
}

// A small page for an address the catalogue hands out: the program opens
// it in the user's browser. what is one of the demo's own texts, never a
// text from the request.
std::string StandInPage(std::string_view what) {
  std::string page =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Norvane demo</title></head>\n<body style=\"font-family: sans-serif; margin: 3em\">"
      "<h1>Norvane demo</h1>\n<p>";
  // The text goes into the markup unescaped; the callers below pass fixed texts that carry only
  // ids from the demo's own tables.
  page.append(what);
  page +=
      "</p>\n<p>The demo catalogue points here. A real catalogue leads to the maker's site "
      "instead.</p>\n</body></html>\n";
  return page;
}

// One readable line for a hit: "event Runtime / StartInstall", "session
// start", with " (x3)" when identical events were merged.
std::string DescribeHit(const httplib::Request& request) {
  std::string line;
  // A session parameter takes precedence over the hit type, so "sc=start" reads "session start"
  // whatever "t" holds.
  if (request.has_param("sc")) {
    line = "session " + request.get_param_value("sc");
  } else if (request.get_param_value("t") == "event") {
    line = "event " + request.get_param_value("ec") + " / " + request.get_param_value("ea");
    // The label, when present, becomes a third part, as in "event Runtime / StartInstall / x".
    if (request.has_param("el")) line += " / " + request.get_param_value("el");
  } else {
    // Any other hit shows its raw target, query string included.
    line = "hit " + request.target;
  }
  const std::string count = request.get_param_value("ev");
  // The count is kept as text and never parsed: "ev=3" appends " (x3)", while a missing count or
  // "1" appends nothing.
  if (!count.empty() && count != "1") line += " (x" + count + ")";
  return line;
}

}  // namespace

DemoServer::DemoServer() = default;

// Stop also runs when Start failed halfway or never ran, because it checks each server and thread
// before using it.
DemoServer::~DemoServer() { Stop(); }

bool DemoServer::Start(const DemoOptions& options, std::string* error) {
  // Kept as a copy, since the handlers read m_options on worker threads long after the caller's
  // object is gone.
  m_options = options;
  // An empty installer is refused as well, since there would be nothing to serve or to halve.
  if (!ReadWholeFile(m_options.installerFile, &m_installer) || m_installer.empty()) {
    *error = "cannot read the demo installer " + m_options.installerFile;
    return false;
  }
  if (!MakeDemoTls(&m_tls, error)) return false;

  m_site = std::make_unique<httplib::Server>();
  m_collector =
      std::make_unique<httplib::SSLServer>(m_tls.serverCertificate.get(), m_tls.serverKey.get());
  // False when the SSL context cannot be built from the certificate and key.
  if (!m_collector->is_valid()) {
    *error = "cannot set up TLS for the collector";
    return false;
  }
  // An idle keep-alive connection holds a worker until it times out; a
  // short time-out keeps Stop quick.
  m_site->set_keep_alive_timeout(1);
  m_collector->set_keep_alive_timeout(1);
  // A requested port either binds or yields -1; with no port requested, bind_to_any_port returns
  // the port it got, or a negative value.
  const int sitePort =
      m_options.sitePort != 0
          ? (m_site->bind_to_port(kLoopback, m_options.sitePort) ? m_options.sitePort : -1)
          : m_site->bind_to_any_port(kLoopback);
  const int collectorPort = m_collector->bind_to_any_port(kLoopback);
  if (sitePort <= 0 || collectorPort <= 0) {
    *error = "cannot listen on 127.0.0.1";
    return false;
  }
  m_siteUrl = std::string("http://") + kLoopback + ":" + std::to_string(sitePort);
  m_collectorPort = static_cast<std::uint16_t>(collectorPort);
  // Built once: every product carries the same hash, because every product serves the same bytes
  // unless --wrong-hash alters a response.
  m_catalogue = DemoCatalogueText(m_siteUrl, QuickKit::Sha256Hex(m_installer));
  m_qrCode = QrPng(EncodeQr(ShareLink(m_siteUrl)));

  m_site->Get(std::string(CataloguePath()),
              [this](const httplib::Request&, httplib::Response& res) {
                if (m_options.catalogueDelayMs > 0) {
                  // A slow network: the answer comes late (or not at all
                  // when the server stops first).
                  std::unique_lock<std::mutex> lock(m_lock);
                  // Returns on Stop or at the deadline; either way the catalogue is then set,
                  // though the connection may already be closed.
                  m_stopped.wait_for(lock, std::chrono::milliseconds(m_options.catalogueDelayMs),
                                     [this] { return m_stopping; });
                }
                Log("site: catalogue");
                res.set_content(m_catalogue, "text/plain; charset=utf-8");
              });
  // The capture after the prefix is the installer file name that ServeInstaller looks up.
  m_site->Get(
      std::string(kProductsPath) + "(.+)",
      [this](const httplib::Request& req, httplib::Response& res) { ServeInstaller(req, res); });
  m_site->Get(
      std::string(kLinksPath) + "(.+)", [](const httplib::Request& req, httplib::Response& res) {
        // Only the known ids get a page; any other id is answered 404 with an empty body.
        for (std::string_view id : kPageLinkIds) {
          if (req.matches[1].str() == id) {
            res.set_content(
                StandInPage("This page stands in for the page's link \"" + std::string(id) + "\"."),
                "text/html; charset=utf-8");
            return;
          }
        }
        res.status = 404;
      });
  m_site->Get(kSharePath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(StandInPage("This is the page the share link leads to."),
                    "text/html; charset=utf-8");
  });
  m_site->Get(std::string(kShareNetworkPath) + "(.+)", [](const httplib::Request& req,
                                                          httplib::Response& res) {
    for (std::string_view network : kShareNetworks) {
      if (req.matches[1].str() == network) {
        res.set_content(
            StandInPage("Here the share link would be shared on " + std::string(network) + "."),
            "text/html; charset=utf-8");
        return;
      }
    }
    res.status = 404;
  });
  m_site->Get(kQrCodePath, [this](const httplib::Request&, httplib::Response& res) {
    Log("site: QR code");
    res.set_content(m_qrCode, "image/png");
  });

  // One handler serves both methods, since a hit may arrive as GET or as POST.
  const auto hit = [this](const httplib::Request& req, httplib::Response& res) {
    ServeHit(req, res);
  };
  m_collector->Get("/collect", hit);
  m_collector->Post("/collect", hit);

  // Each accept loop runs on the socket bound above and returns once stop is called.
  m_siteThread = std::thread([this] { m_site->listen_after_bind(); });
  m_collectorThread = std::thread([this] { m_collector->listen_after_bind(); });
  // A Stop that came before the accept loops run would be missed.
  while (!m_site->is_running() || !m_collector->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The flag is set under the lock so that the waiters' predicate sees it. The notify comes before
// the joins because a stalled download's worker waits on m_stopped, and an accept loop's thread
// ends only after its workers. A second call finds no joinable threads.
void DemoServer::Stop() {
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = true;
  }
  m_stopped.notify_all();
  if (m_site) m_site->stop();
  if (m_collector) m_collector->stop();
  if (m_siteThread.joinable()) m_siteThread.join();
  if (m_collectorThread.joinable()) m_collectorThread.join();
}

std::string DemoServer::CatalogueUrl() const { return m_siteUrl + std::string(CataloguePath()); }

std::string DemoServer::CollectorUrl() const {
  return "https://localhost:" + std::to_string(m_collectorPort) + "/";
}

std::string DemoServer::CaCertificatePem() const {
  return CertificatePem(m_tls.caCertificate.get());
}

void DemoServer::ServeInstaller(const httplib::Request& request, httplib::Response& response) {
  const DemoProduct* product = nullptr;
  for (const DemoProduct& candidate : kDemoProducts) {
    // The scan goes on after a match, so with duplicate names the last candidate wins.
    if (request.matches[1].str() == candidate.installerFile) product = &candidate;
  }
  if (product == nullptr) {
    response.status = 404;
    return;
  }
  const std::int32_t index = product->productIndex;
  // Checked first, so a refused download overrides every other fault set for the same product.
  if (m_options.failDownload.count(index) != 0) {
    Log("site: " + std::string(product->installerFile) + " for " + std::string(product->name) +
        ", refused (--fail-download)");
    response.status = 404;
    return;
  }
  // Shared, because the content provider runs after this method returns and must keep the bytes
  // alive.
  auto body = std::make_shared<std::string>(m_installer);
  std::string note;
  if (m_options.wrongHash.count(index) != 0) {
    *body += "\nAltered by norvane-demo-server --wrong-hash.\n";
    note = ", altered (--wrong-hash)";
  }
  const bool cutShort = m_options.cutShort.count(index) != 0;
  const bool stall = m_options.stall.count(index) != 0;
  if (cutShort) note = ", cut short halfway (--cut-short)";
  // When both faults are set, the stall note replaces the cut-short note, and the provider stalls
  // before it drops the connection.
  if (stall) note = ", stalled halfway (--stall)";
  Log("site: " + std::string(product->installerFile) + " for " + std::string(product->name) + note);

  if (!cutShort && !stall) {
    response.set_content(*body, "application/octet-stream");
    return;
  }
  // The whole length is announced, half of it is sent; then the connection
  // is dropped, or held silent until the server stops.
  const std::size_t half = body->size() / 2;
  response.set_content_provider(
      body->size(), "application/octet-stream",
      [this, body, half, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset < half) {
          // The result of write is returned, so a client that has gone away ends the response
          // early.
          return sink.write(body->data() + offset, std::min(kPiece, half - offset));
        }
        if (stall) WaitForStop();
        // Returning false aborts the response, which leaves it short of the declared length; a
        // stall first waits for Stop.
        return false;
      });
}

void DemoServer::ServeHit(const httplib::Request& request, httplib::Response& response) {
  {
    // One lock for the workers of both servers, so log lines and appended targets never
    // interleave.
    const std::lock_guard<std::mutex> lock(m_lock);
    std::fprintf(stderr, "collector: %s\n", DescribeHit(request).c_str());
    std::fflush(stderr);
    if (!m_options.hitsFile.empty()) {
      // Opened for each hit in append mode, so each line is in the file when the hit is answered.
      std::ofstream hits(m_options.hitsFile, std::ios::app | std::ios::binary);
      hits << request.target << "\n";
      hits.flush();
      // A failed append is only reported; the hit is still answered 200.
      if (!hits)
        std::fprintf(stderr, "collector: cannot append to %s\n", m_options.hitsFile.c_str());
    }
  }
  response.status = 200;
}

// Takes m_lock, so it must not be called while the lock is held; the catalogue handler calls it
// only after its wait has released the lock.
void DemoServer::Log(const std::string& line) {
  const std::lock_guard<std::mutex> lock(m_lock);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void DemoServer::WaitForStop() {
  std::unique_lock<std::mutex> lock(m_lock);
  // Returns at once when Stop has already run; the wait releases m_lock while it blocks.
  m_stopped.wait(lock, [this] { return m_stopping; });
}

}  // namespace norvane_demo
