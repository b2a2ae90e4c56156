#include "test_socket.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <unistd.h>
#endif

namespace QuickKit::test {
namespace {

#ifdef _WIN32
using AddressLength = int;

// Winsock must be started before any socket call; the function-local static runs WSAStartup on the
// first call only.
void EnsureSockets() {
  struct WinsockInit {
    WinsockInit() {
      WSADATA data;
      WSAStartup(MAKEWORD(2, 2), &data);
    }
  };
  static WinsockInit init;
}

NativeSocket NewSocket() { return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }
#else
using AddressLength = socklen_t;

void EnsureSockets() {}

// SOCK_CLOEXEC keeps the descriptor out of any child process the test starts.
NativeSocket NewSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
#endif

}  // namespace

NativeSocket LoopbackSocket(std::uint16_t port, std::uint16_t* bound) {
  EnsureSockets();
  const NativeSocket s = NewSocket();
  if (s == kNoSocket) return s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Reading the address back with getsockname turns a requested port of 0 into the port the system
  // actually chose.
  AddressLength length = sizeof address;
  // If bind or getsockname fails, the socket is closed and *bound is left unchanged.
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  *bound = ntohs(address.sin_port);
  return s;
}

NativeSocket ListeningSocket(std::uint16_t port, std::uint16_t* bound) {
  const NativeSocket s = LoopbackSocket(port, bound);
  if (s == kNoSocket) return s;
  if (::listen(s, 16) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  return s;
}

void CloseSocket(NativeSocket s) {
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

void ShutdownSending(NativeSocket s) {
#ifdef _WIN32
  ::shutdown(s, SD_SEND);
#else
  ::shutdown(s, SHUT_WR);
#endif
}

bool Readable(NativeSocket s, std::chrono::milliseconds wait) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval limit{};
  // The wait is split into seconds and microseconds: 1500 ms gives tv_sec 1 and tv_usec 500000.
  limit.tv_sec = static_cast<long>(wait.count() / 1000);
  limit.tv_usec = static_cast<long>(wait.count() % 1000 * 1000);
#ifdef _WIN32
  const int highest = 0;  // ignored by Winsock
#else
  // select takes one more than the highest descriptor in the set.
  const int highest = s + 1;
#endif
  // A timeout (0) and an error (-1) both give false.
  return ::select(highest, &set, nullptr, nullptr, &limit) > 0;
}

NativeSocket Accept(NativeSocket listener) {
#ifdef _WIN32
  return ::accept(listener, nullptr, nullptr);
#else
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

bool SendAll(NativeSocket s, const std::string& bytes) {
  std::size_t done = 0;
  // send may accept only part of the buffer, so the loop resends from the first byte not yet
  // taken.
  while (done < bytes.size()) {
#ifdef _WIN32
    const int n = ::send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
#else
    // A peer that has gone must not end the test process with SIGPIPE.
    const auto n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
#endif
    // Stopping at 0 as well as on error means a send that takes nothing cannot loop forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int Receive(NativeSocket s, char* buffer, int size) {
#ifdef _WIN32
  return ::recv(s, buffer, size, 0);
#else
  return static_cast<int>(::recv(s, buffer, static_cast<std::size_t>(size), 0));
#endif
}

}  // namespace QuickKit::test
