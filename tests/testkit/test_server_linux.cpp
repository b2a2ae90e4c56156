// cpp-httplib behind the tests' server interface: HTTP and HTTPS.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/cancel_flag.h"
#include "test_server.h"

namespace QuickKit::test {
namespace {

using namespace std::chrono_literals;

// Adapts cpp-httplib to TestHttpServer: every GET and POST goes to Serve, which records the
// request, asks the handler for a TestResponse and maps its mode onto fixed content, a sized
// content provider, a chunked one, or a stall.
class HttplibServer : public TestHttpServer {
 public:
  // With tls the server is an SSLServer built from the certificate and key paths; if they cannot
  // be used, Listen sees is_valid() false and StartTestServer returns null.
  HttplibServer(TestHandler handler, const TlsFiles* tls) : m_handler(std::move(handler)) {
    if (tls != nullptr) {
      m_server = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str());
    } else {
      m_server = std::make_unique<httplib::Server>();
    }
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res);
    };
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);
    // The tests' handlers answer Range requests themselves, also wrongly
    // on purpose: the server must not cut the bodies they give.
    m_server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      // The const_cast is needed because the pre-routing hook only gets a const request. Returning
      // Unhandled lets routing go on to the Get and Post handlers with the ranges cleared.
      const_cast<httplib::Request&>(req).ranges.clear();
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  // m_stopping is cancelled before stop() so that any worker held in Stall returns; without that,
  // stop and the join below could wait on a handler that never ends.
  ~HttplibServer() override {
    m_stopping.Cancel();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
  }

  bool Listen(std::uint16_t port) {
    if (!m_server->is_valid()) return false;
    if (port == 0) {
      // bind_to_any_port returns the port the system chose, or a value of 0 or less on failure.
      const int bound = m_server->bind_to_any_port("127.0.0.1");
      if (bound <= 0) return false;
      m_port = static_cast<std::uint16_t>(bound);
    } else {
      if (!m_server->bind_to_port("127.0.0.1", port)) return false;
      m_port = port;
    }
    // listen_after_bind blocks on this thread until stop() is called.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop() that comes before the accept loop runs would be missed.
    while (!m_server->is_running()) std::this_thread::sleep_for(1ms);
    return true;
  }

  std::uint16_t Port() const override { return m_port; }

  std::vector<TestRequest> Requests() const override {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

  std::uint64_t BodyBytesSent() const override { return m_bodyBytes.load(); }

 private:
  // A stalled answer: held until the server stops.
  void Stall() const {
    // Each wait lasts at most an hour, and the loop repeats until m_stopping is cancelled by the
    // destructor.
    while (!m_stopping.WaitFor(std::chrono::hours(1))) {
    }
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    TestRequest request;
    request.method = req.method;
    request.target = req.target;
    request.userAgent = req.get_header_value("User-Agent");
    request.range = req.get_header_value("Range");
    request.ifRange = req.get_header_value("If-Range");
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    // The request is stored before the handler runs, so Requests() also lists requests that stall
    // or are cut.
    TestResponse response = m_handler(request);
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    // The body goes into a shared_ptr because the content provider lambdas run after Serve returns
    // and each copy must keep the bytes alive.
    auto body = std::make_shared<std::string>(std::move(response.body));
    // Counted as written into the connection.
    const auto send = [this](httplib::DataSink& sink, const char* data, std::size_t size) {
      const bool sent = sink.write(data, size);
      if (sent) m_bodyBytes += size;
      return sent;
    };
    switch (response.mode) {
      case TestResponse::Mode::Normal:
        // For Normal the whole body is counted when it is set, not as written; HEAD requests add
        // nothing.
        if (req.method != "HEAD") m_bodyBytes += body->size();
        res.set_content(*body, "application/octet-stream");
        break;
      case TestResponse::Mode::CutAt:
      case TestResponse::Mode::StallAt: {
        const bool stall = response.mode == TestResponse::Mode::StallAt;
        // cutAt is clamped to the body, and announced falls back to the body size. Body 1000,
        // cutAt 300, announced 0: Content-Length 1000, bytes 0 to 299 sent, then returning false
        // ends the connection 700 bytes short.
        const std::size_t cutAt = std::min(response.cutAt, body->size());
        const std::size_t announced =
            response.announced != 0 ? static_cast<std::size_t>(response.announced) : body->size();
        res.set_content_provider(announced, "application/octet-stream",
                                 [this, body, stall, cutAt, send](std::size_t offset, std::size_t,
                                                                  httplib::DataSink& sink) {
                                   // httplib calls the provider again with offset moved on by what
                                   // was written, so the bytes up to cutAt may go out over several
                                   // calls.
                                   if (offset < cutAt)
                                     return send(sink, body->data() + offset, cutAt - offset);
                                   if (stall) Stall();
                                   return false;  // drops the connection before the announced end
                                 });
        break;
      }
      case TestResponse::Mode::NoLength:
        res.set_chunked_content_provider(
            "application/octet-stream", [body, send](std::size_t offset, httplib::DataSink& sink) {
              // At most 64 KiB per call: 150000 bytes go as 65536, 65536 and 18928, and done() is
              // called on the call that reaches the end. An empty body writes nothing and calls
              // done() at once.
              const std::size_t piece = std::min<std::size_t>(body->size() - offset, 64 * 1024);
              if (piece != 0) send(sink, body->data() + offset, piece);
              if (offset + piece == body->size()) sink.done();
              return true;
            });
        break;
      case TestResponse::Mode::CutShort:
      case TestResponse::Mode::StallBody: {
        const bool stall = response.mode == TestResponse::Mode::StallBody;
        // Content-Length is the body plus 1000: for /short, 1100 is announced, 100 are sent, then
        // the connection drops.
        res.set_content_provider(
            body->size() + 1000, "application/octet-stream",
            [this, body, stall, send](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              if (offset < body->size()) {
                send(sink, body->data() + offset, body->size() - offset);
                return true;
              }
              if (stall) Stall();
              return false;  // drops the connection before the announced end
            });
        break;
      }
      case TestResponse::Mode::StallHeaders:
        // No content is set while the worker waits here, so no headers go out while the server
        // runs.
        Stall();
        break;
    }
  }

  TestHandler m_handler;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  std::uint16_t m_port = 0;
  CancelFlag m_stopping;
  std::atomic<std::uint64_t> m_bodyBytes{0};
  mutable std::mutex m_mutex;
  std::vector<TestRequest> m_requests;
};

}  // namespace

// Null when the TLS files could not be used or the port could not be bound.
std::unique_ptr<TestHttpServer> StartTestServer(TestHandler handler, std::uint16_t port,
                                                const TlsFiles* tls) {
  auto server = std::make_unique<HttplibServer>(std::move(handler), tls);
  if (!server->Listen(port)) return nullptr;
  return server;
}

}  // namespace QuickKit::test
