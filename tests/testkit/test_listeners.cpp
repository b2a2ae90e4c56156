// The raw loopback listeners, one implementation for both ports.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/cancel_flag.h"
#include "test_server.h"
#include "test_socket.h"

namespace QuickKit::test {
namespace {

using namespace std::chrono_literals;

// How long the accepting thread waits for a connection before it looks at
// the stop again.
constexpr auto kAcceptSlice = 50ms;

// Accepts on a listening socket until it stops; what becomes of each
// connection is the subclass's. The subclass's destructor calls Stop().
class AcceptLoop {
 public:
  // The listener arrives already bound and listening, and no thread runs until a subclass calls
  // Begin(), so the derived object is fully built before OnAccepted can be reached.
  AcceptLoop(NativeSocket listener, std::uint16_t port) : m_listener(listener), m_port(port) {}
  virtual ~AcceptLoop() = default;
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

 protected:
  // Each pass waits at most kAcceptSlice for a pending connection, so a Cancel on m_stop is seen
  // within about 50 ms even when no client comes. A failed Accept is skipped and the loop goes on;
  // m_accepted counts only sockets actually handed to OnAccepted.
  void Begin() {
    m_thread = std::thread([this] {
      while (!m_stop.IsCancelled()) {
        if (!Readable(m_listener, kAcceptSlice)) continue;
        const NativeSocket client = Accept(m_listener);
        if (client == kNoSocket) continue;
        ++m_accepted;
        OnAccepted(client);
      }
    });
  }
  // The thread is joined before the listener is closed, so the loop never polls or accepts on a
  // closed socket. Stop must run from the subclass destructor: once that destructor has finished,
  // OnAccepted is pure again and the running loop would call it.
  void Stop() {
    m_stop.Cancel();
    if (m_thread.joinable()) m_thread.join();
    CloseSocket(m_listener);
  }
  // On the accepting thread.
  virtual void OnAccepted(NativeSocket client) = 0;

  NativeSocket m_listener;
  std::uint16_t m_port;
  std::atomic<int> m_accepted{0};

 private:
  CancelFlag m_stop;
  std::thread m_thread;
};

class SocketClosingListener : public ClosingListener, AcceptLoop {
 public:
  using AcceptLoop::AcceptLoop;
  void Start() { Begin(); }
  ~SocketClosingListener() override { Stop(); }
  std::uint16_t Port() const override { return m_port; }
  int Accepted() const override { return m_accepted; }
  std::vector<std::chrono::steady_clock::time_point> AcceptTimes() const override {
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_times;
  }

 private:
  // The mutex is needed because AcceptTimes copies m_times on the test's thread while this runs on
  // the accepting thread.
  void OnAccepted(NativeSocket client) override {
    CloseSocket(client);
    const std::lock_guard<std::mutex> guard(m_lock);
    m_times.push_back(std::chrono::steady_clock::now());
  }

  mutable std::mutex m_lock;
  std::vector<std::chrono::steady_clock::time_point> m_times;
};

class SocketSilentListener : public SilentListener, AcceptLoop {
 public:
  using AcceptLoop::AcceptLoop;
  void Start() { Begin(); }
  // Stop joins the accepting thread first, so m_clients is no longer being appended to when the
  // held connections are closed here.
  ~SocketSilentListener() override {
    Stop();
    for (NativeSocket client : m_clients) CloseSocket(client);
  }
  std::uint16_t Port() const override { return m_port; }
  int Accepted() const override { return m_accepted; }

 private:
  void OnAccepted(NativeSocket client) override { m_clients.push_back(client); }

  std::vector<NativeSocket> m_clients;  // the accepting thread's until it is joined
};

// Port 0 lets the system choose a free port, which ListeningSocket reports through port. When no
// socket can be made the caller gets null rather than a half-started listener.
template <class Listener>
std::unique_ptr<Listener> StartListener() {
  std::uint16_t port = 0;
  const NativeSocket s = ListeningSocket(0, &port);
  if (s == kNoSocket) return nullptr;
  auto listener = std::make_unique<Listener>(s, port);
  listener->Start();
  return listener;
}

}  // namespace

// Found by binding a socket to port 0 and closing it again at once; 0 comes back when no socket
// could be made.
std::uint16_t UnusedPort() {
  std::uint16_t port = 0;
  const NativeSocket s = LoopbackSocket(0, &port);
  if (s == kNoSocket) return 0;
  CloseSocket(s);
  return port;
}

std::unique_ptr<ClosingListener> StartClosingListener() {
  return StartListener<SocketClosingListener>();
}

std::unique_ptr<SilentListener> StartSilentListener() {
  return StartListener<SocketSilentListener>();
}

}  // namespace QuickKit::test
