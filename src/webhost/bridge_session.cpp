/*
 * Serves one bridge connection over a FrameReader: bytes are buffered, whole frames taken out, the
 * first checked as the token, later ones split into method and arguments, dispatched to the page
 * methods and their replies framed into *out. m_busy keeps a nested Receive from dispatching, so
 * replies stay in request order; once m_closed is set, every later call returns false.
 */
#include "webhost/bridge_session.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace UiDeck {

bool TokensEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differences are ORed in without an early exit, so every byte is compared.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

BridgeSession::BridgeSession(std::string token, bright_setup::IJsMethods& target)
    : m_token(std::move(token)), m_target(target) {
  // The first frame is the token: one that announces more is not it.
  m_reader.SetLimit(static_cast<std::uint32_t>(
      std::min<std::size_t>(m_token.size(), bridge_wire::kMaxFrameSize)));
}

std::size_t BridgeSession::ReadLimit() const {
  if (m_closed) return 0;
  if (m_authenticated) return std::numeric_limits<std::size_t>::max();
  // E.g. a 32-byte token makes a 36-byte frame; with 10 bytes buffered, 26 more may be read.
  const std::size_t frame = bridge_wire::kHeaderSize + m_token.size();
  const std::size_t buffered = m_reader.Buffered();
  return buffered < frame ? frame - buffered : 0;
}

bool BridgeSession::Receive(std::string_view bytes, std::string* out) {
  if (m_closed) return false;
  m_reader.Append(bytes);
  if (m_busy) return true;  // the outer Receive answers them after its call
  m_busy = true;
  while (auto payload = m_reader.Next()) {
    if (!m_authenticated) {
      if (!TokensEqual(*payload, m_token)) {
        // No reply is written: the connection just ends.
        m_closed = true;
        break;
      }
      m_authenticated = true;
      // From now on any frame up to the wire's cap is accepted.
      m_reader.SetLimit(bridge_wire::kMaxFrameSize);
      continue;
    }
    std::string_view method;
    std::string_view argsJson;
    if (!bridge_wire::SplitRequest(*payload, &method, &argsJson) || method.empty()) {
      m_closed = true;
      break;
    }
    const bright_setup::JsCallReply reply =
        bright_setup::DispatchJsCall(m_target, method, argsJson);
    // The +1 is the reply's kind byte, which must fit in the frame too.
    if (reply.text.size() + 1 > bridge_wire::kMaxFrameSize) {
      bridge_wire::AppendFrame(*out, bridge_wire::Reply(false, "the answer is too large"));
    } else {
      bridge_wire::AppendFrame(*out, bridge_wire::Reply(reply.ok, reply.text));
    }
  }
  m_busy = false;
  // An oversized header ends the loop through Next returning nullopt; it is caught here, after the
  // replies already appended.
  if (m_reader.Broken()) m_closed = true;
  return !m_closed;
}

}  // namespace UiDeck
