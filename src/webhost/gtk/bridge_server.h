// The user-interface side of the page bridge: a UNIX socket served from the
// GLib main loop. A connection is accepted only from a process of the same
// user (SO_PEERCRED) and must open with the run's token; before it, no
// more than the token's frame is read. At most four connections are open;
// beyond that a new one takes the place of the oldest that has not shown
// the token, or is closed when all have. Each request is
// answered at once by the page methods, so the handlers never wait on the
// web view (the page's process is blocked until the answer arrives).
// User-interface thread only.
#pragma once

#include <glib.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "bridge/js_methods.h"

namespace atl_web_core {

class BridgeServer {
 public:
  // Listens at socketPath, which must lie in a private folder. nullptr with
  // the reason in *error when the socket cannot be made. target must
  // outlive the server.
  static std::unique_ptr<BridgeServer> Start(const std::string& socketPath, std::string token,
                                             bright_setup::IJsMethods& target, std::string* error);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // How many connections passed the peer check and were served so far.
  std::size_t ConnectionsAccepted() const { return m_accepted; }
  // How many are open now.
  std::size_t ConnectionsOpen() const { return m_connections.size(); }

 private:
  struct Connection;

  BridgeServer(int listenFd, std::string token, bright_setup::IJsMethods& target);
  static gboolean OnListenReady(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnConnectionReady(gint fd, GIOCondition condition, gpointer connection);
  void Accept();
  void Serve(const std::shared_ptr<Connection>& connection, GIOCondition condition);
  void Flush(const std::shared_ptr<Connection>& connection);
  void Drop(const std::shared_ptr<Connection>& connection);
  bool DropOldestWithoutToken();

  int m_listenFd = -1;
  guint m_listenWatch = 0;
  std::string m_token;
  bright_setup::IJsMethods& m_target;
  std::map<int, std::shared_ptr<Connection>> m_connections;
  std::size_t m_accepted = 0;
};

}  // namespace atl_web_core
