// The few socket calls the loopback servers and listeners make, alike on
// both ports (Winsock and POSIX sockets differ only in names and types).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdint>
#include <string>

namespace QuickKit::test {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline const NativeSocket kNoSocket = INVALID_SOCKET;
#else
using NativeSocket = int;
inline const NativeSocket kNoSocket = -1;
#endif

// A TCP socket bound to 127.0.0.1:port (0: any free port), *bound its
// port; kNoSocket when it cannot be made.
NativeSocket LoopbackSocket(std::uint16_t port, std::uint16_t* bound);
// The same, listening.
NativeSocket ListeningSocket(std::uint16_t port, std::uint16_t* bound);
void CloseSocket(NativeSocket s);
// Ends the sending side: the peer reads the end of the stream.
void ShutdownSending(NativeSocket s);
// Waits up to `wait` for s to become readable (or, listening, to have a
// connection waiting).
bool Readable(NativeSocket s, std::chrono::milliseconds wait);
// A connection waiting on a listening socket, else kNoSocket.
NativeSocket Accept(NativeSocket listener);
bool SendAll(NativeSocket s, const std::string& bytes);
// Up to `size` bytes; 0 at the end of the stream, negative on failure.
int Receive(NativeSocket s, char* buffer, int size);

}  // namespace QuickKit::test
