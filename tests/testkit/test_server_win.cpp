// A small HTTP/1.1 server for the Windows build of the network tests
// (there is no cpp-httplib for MinGW here). One thread accepts, one thread
// serves each connection; every answer closes its connection.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/cancel_flag.h"
#include "test_server.h"
#include "test_socket.h"

namespace QuickKit::test {
namespace {

using namespace std::chrono_literals;

// How long a wait for a connection or a request lasts before the stop is
// looked at again.
constexpr auto kSlice = 50ms;

// Scans the header block line by line for name followed directly by ':', ignoring case; leading
// spaces of the value are skipped and it ends at the next CRLF. "\r\nrange:  bytes=5-\r\n" with
// name "Range" gives "bytes=5-". Only text after a CRLF is checked, so the request line is never
// matched; an absent header gives an empty string.
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (_strnicmp(head.c_str() + pos, name.c_str(), name.size()) == 0 &&
        head.compare(pos + name.size(), 1, ":") == 0) {
      std::size_t start = pos + name.size() + 1;
      while (start < head.size() && head[start] == ' ') ++start;
      return head.substr(start, head.find("\r\n", start) - start);
    }
  }
  return {};
}

// One thread accepts and each connection gets its own thread running Serve; the destructor joins
// them all before closing the listener.
class WinsockServer : public TestHttpServer {
 public:
  WinsockServer(TestHandler handler, NativeSocket listener, std::uint16_t port)
      : m_handler(std::move(handler)), m_listener(listener), m_port(port) {
    // The acceptor starts in the constructor, so the server answers as soon as StartTestServer
    // returns it.
    m_acceptor = std::thread([this] { AcceptLoop(); });
  }

  // Cancelling first releases every Stall and ends the read loops within a slice. The acceptor is
  // joined before m_connections is walked, since until then it may still append to that vector.
  ~WinsockServer() override {
    m_stopping.Cancel();
    m_acceptor.join();
    for (std::thread& t : m_connections) t.join();
    CloseSocket(m_listener);
  }

  std::uint16_t Port() const override { return m_port; }
  std::vector<TestRequest> Requests() const override {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

  std::uint64_t BodyBytesSent() const override { return m_bodyBytes.load(); }

 private:
  void AcceptLoop() {
    while (!m_stopping.IsCancelled()) {
      // Readable waits at most kSlice, so a stop is seen within about 50 ms.
      if (!Readable(m_listener, kSlice)) continue;
      const NativeSocket client = Accept(m_listener);
      if (client == kNoSocket) continue;
      m_connections.emplace_back([this, client] { Serve(client); });
    }
  }

  // A stalled answer: held until the server stops.
  void Stall() const {
    while (!m_stopping.WaitFor(std::chrono::hours(1))) {
    }
  }

  void Serve(NativeSocket client) {
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the headers; nothing after it is read. A closed or
    // failed connection, or a stop, ends the loop early with a partial head.
    while (head.find("\r\n\r\n") == std::string::npos && !m_stopping.IsCancelled()) {
      if (!Readable(client, kSlice)) continue;
      const int n = Receive(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // The request line is "METHOD target version": "GET /file/5 HTTP/1.1" gives method "GET" and
    // target "/file/5". A head with fewer than two spaces, such as an empty one after a stop, is
    // closed without an answer or a record.
    const std::size_t firstSpace = head.find(' ');
    const std::size_t secondSpace = head.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) {
      CloseSocket(client);
      return;
    }
    TestRequest request;
    request.method = head.substr(0, firstSpace);
    request.target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.userAgent = HeaderValue(head, "User-Agent");
    request.range = HeaderValue(head, "Range");
    request.ifRange = HeaderValue(head, "If-Range");
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    const TestResponse response = m_handler(request);
    if (response.mode == TestResponse::Mode::StallHeaders) {
      Stall();
      CloseSocket(client);
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Test\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    // Content-Length is the body size, plus 1000 for CutShort and StallBody, or response.announced
    // for the cut modes when it is set: /short gives 100 + 1000 = 1100.
    std::uint64_t announced = response.body.size();
    if (response.mode == TestResponse::Mode::CutShort ||
        response.mode == TestResponse::Mode::StallBody) {
      announced += 1000;
    }
    const bool cut =
        response.mode == TestResponse::Mode::CutAt || response.mode == TestResponse::Mode::StallAt;
    if (cut && response.announced != 0) announced = response.announced;
    // NoLength sends no Content-Length, so with Connection: close the client finds the end of the
    // body when the connection closes.
    if (response.mode != TestResponse::Mode::NoLength) {
      out += "Content-Length: " + std::to_string(announced) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    std::string body = response.body;
    // The cut modes send only the first cutAt bytes: body 1000, cutAt 300 sends 300 of the 1000
    // announced. HEAD keeps the same headers, Content-Length included, but sends no body.
    if (cut) body.resize(std::min(response.cutAt, body.size()));
    if (request.method == "HEAD") body.clear();
    // Body bytes are counted only when the headers and the whole body both went out.
    if (SendAll(client, out) && SendAll(client, body)) m_bodyBytes += body.size();
    if (response.mode == TestResponse::Mode::StallBody ||
        response.mode == TestResponse::Mode::StallAt) {
      Stall();
    }
    // Sending is shut down before the close so the client reads end of stream after the last byte
    // sent.
    ShutdownSending(client);
    CloseSocket(client);
  }

  TestHandler m_handler;
  NativeSocket m_listener;
  std::uint16_t m_port;
  CancelFlag m_stopping;
  std::thread m_acceptor;
  std::vector<std::thread> m_connections;  // touched by the acceptor only until it ends
  std::atomic<std::uint64_t> m_bodyBytes{0};
  mutable std::mutex m_mutex;
  std::vector<TestRequest> m_requests;
};

}  // namespace

std::unique_ptr<TestHttpServer> StartTestServer(TestHandler handler, std::uint16_t port,
                                                const TlsFiles* tls) {
  // This server has no TLS, so an HTTPS request gets null, as a failed bind does.
  if (tls != nullptr) return nullptr;
  std::uint16_t bound = 0;
  const NativeSocket s = ListeningSocket(port, &bound);
  if (s == kNoSocket) return nullptr;
  return std::make_unique<WinsockServer>(std::move(handler), s, bound);
}

}  // namespace QuickKit::test
