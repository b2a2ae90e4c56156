/*
 * Checks the bridge session's protocol from the outside. The first frame must carry the token.
 * Later frames are requests whose replies come out in arrival order, even when bytes arrive one at
 * a time or during a nested call. Any bad frame, wrong token or malformed request closes the
 * session for good, without output and without reaching the page. The tests also cover the read
 * limit before and after the token, the frame reader's splitting and joining, and the page script
 * queue's hold, flush and refusal rules.
 */
#include "webhost/bridge_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_js_methods.h"
#include "webhost/page_script_queue.h"

namespace UiDeck {
namespace {

namespace wire = bridge_wire;

// The frame headers written by hand below are four-byte little-endian lengths, as the case names
// show: 01 00 00 01 is 0x01000001, 16 MiB and one byte.
const std::string kToken = "0123456789abcdef0123456789abcdef";

std::string Frame(const std::string& payload) {
  std::string bytes;
  wire::AppendFrame(bytes, payload);
  return bytes;
}

// A request is the method and its arguments joined by a NUL; the "without NUL" case below relies
// on this.
std::string Call(const std::string& method, const std::string& args) {
  return Frame(wire::Request(method, args));
}

// The replies' payloads in a stream of frames.
std::vector<std::string> Replies(const std::string& bytes) {
  // Next yields complete payloads until it returns nullopt, so a trailing partial frame is simply
  // left out.
  wire::FrameReader reader;
  reader.Append(bytes);
  std::vector<std::string> payloads;
  while (auto payload = reader.Next()) payloads.push_back(*payload);
  return payloads;
}

TEST(BridgeSession, TokenFirstThenCallsAnsweredInOrder) {
  bright_setup::FakeJsMethods page;
  // The value 57 makes the reply "R57" show that the answer came from the page.
  page.installPercents = 57;
  BridgeSession session(kToken, page);
  // "Nope" must be answered with an error without reaching the page. The escaped NUL in GetAttr's
  // argument must reach the page unchanged.
  const std::string stream = Frame(kToken) + Call("GetInstallPercents", "[]") +
                             Call("CheckAreaById", "[\"Device\"]") + Call("Nope", "[]") +
                             Call("GetAttr", "[\"a\\u0000b\"]");
  // Byte by byte: frames may arrive in any pieces.
  std::string out;
  // Every single byte must be accepted; a false return would mean the session closed partway
  // through a frame.
  for (const char c : stream) ASSERT_TRUE(session.Receive(std::string_view(&c, 1), &out));
  EXPECT_TRUE(session.Authenticated());
  EXPECT_EQ(Replies(out),
            (std::vector<std::string>{"R57", "R", "Eunknown method", "R\"a\\u0000b\""}));
  // The explicit length of 12 keeps the embedded NUL, which a plain literal would end at.
  EXPECT_EQ(page.calls, (std::vector<std::string>{"GetInstallPercents", "CheckAreaById(Device)",
                                                  std::string("GetAttr(a\0b)", 12)}));
}

TEST(BridgeSession, ClosedForAWrongTokenABadFrameOrNoMethod) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong token", Frame("not the token") + Call("Close", "[]")},
      {"token one character short", Frame(kToken.substr(1)) + Call("Close", "[]")},
      {"a call instead of the token", Call("Close", "[]")},
      {"a frame beyond the limit", Frame(kToken) + std::string("\x01\x00\x00\x10", 4)},
      {"a frame of 16 MiB and one byte", Frame(kToken) + std::string("\x01\x00\x00\x01", 4)},
      // Known from the header alone: its payload is never waited for.
      {"a first frame longer than the token", std::string("\x21\x00\x00\x00", 4)},
      {"a first frame of 64 MiB", std::string("\x00\x00\x00\x04", 4) + std::string(1000, 'x')},
      {"a request without NUL", Frame(kToken) + Frame("Close")},
      {"a request without a method", Frame(kToken) + Call("", "[]")},
  };
  // Each case gets a fresh page and session, so one case's closing cannot hide another's.
  for (const auto& c : cases) {
    bright_setup::FakeJsMethods page;
    BridgeSession session(kToken, page);
    std::string out;
    EXPECT_FALSE(session.Receive(c.bytes, &out)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
    EXPECT_TRUE(page.calls.empty()) << c.what;
    // Even a well-formed call is refused after the close.
    EXPECT_FALSE(session.Receive(Call("Close", "[]"), &out)) << c.what << ": stays closed";
  }
}

// A page method that runs a nested main loop may see more bytes of its own
// connection arrive: they are answered after its own reply, in order.
TEST(BridgeSession, BytesArrivingDuringACallAreAnsweredAfterIt) {
  bright_setup::FakeJsMethods page;
  BridgeSession session(kToken, page);
  std::string out;
  ASSERT_TRUE(session.Receive(Frame(kToken), &out));
  bool nested = false;
  // Re-entering Receive from inside StartInstall stands in for the nested main loop. The inner
  // output stays empty because GetLanguage's reply is appended to the outer out, after
  // StartInstall's reply.
  page.onCall = [&](const std::string& name) {
    if (name != "StartInstall" || nested) return;
    nested = true;
    std::string inner;
    EXPECT_TRUE(session.Receive(Call("GetLanguage", "[]"), &inner));
    EXPECT_TRUE(inner.empty());
  };
  ASSERT_TRUE(session.Receive(Call("StartInstall", "[]"), &out));
  EXPECT_EQ(Replies(out), (std::vector<std::string>{"R", "R\"en\""}));
  EXPECT_EQ(page.calls, (std::vector<std::string>{"StartInstall", "GetLanguage"}));
}

// Before the token the connection reads no more than the token's frame
// can hold; after it, the session sets no limit of its own.
TEST(BridgeSession, BeforeTheTokenOnlyTheTokensFrameIsRead) {
  bright_setup::FakeJsMethods page;
  BridgeSession session(kToken, page);
  std::string out;
  EXPECT_EQ(session.ReadLimit(), wire::kHeaderSize + kToken.size());
  const std::string hello = Frame(kToken);
  ASSERT_TRUE(session.Receive(hello.substr(0, 10), &out));
  // After 10 bytes the limit shrinks by 10, so no read can go past the token's frame.
  EXPECT_EQ(session.ReadLimit(), hello.size() - 10);
  ASSERT_TRUE(session.Receive(hello.substr(10), &out));
  EXPECT_TRUE(session.Authenticated());
  EXPECT_GE(session.ReadLimit(), std::size_t{wire::kMaxFrameSize});
  // A frame at the limit is still taken.
  const std::string atLimit(wire::kMaxFrameSize - std::string("GetAttr").size() - 1, ' ');
  ASSERT_TRUE(session.Receive(Call("GetAttr", atLimit), &out));
  // A header announcing one byte over 16 MiB closes the session, and ReadLimit then drops to 0.
  EXPECT_FALSE(session.Receive(std::string("\x01\x00\x00\x01", 4), &out));
  EXPECT_EQ(session.ReadLimit(), 0u);
}

TEST(BridgeWire, FramesSplitAndJoin) {
  wire::FrameReader reader;
  const std::string big(3 * 1024 * 1024, 'x');
  const std::string bytes = Frame("") + Frame(big) + Frame("tail");
  reader.Append(bytes.substr(0, 10));
  // An empty frame yields an empty string, which is distinct from nullopt ("nothing complete").
  ASSERT_EQ(reader.Next(), std::string());
  EXPECT_EQ(reader.Next(), std::nullopt);  // the big one is not complete yet
  reader.Append(bytes.substr(10));
  const auto second = reader.Next();
  ASSERT_TRUE(second.has_value());
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing the 3 MiB payloads.
  EXPECT_TRUE(*second == big);
  EXPECT_EQ(reader.Next(), "tail");
  EXPECT_EQ(reader.Next(), std::nullopt);
  EXPECT_FALSE(reader.Broken());

  const std::string request = wire::Request("GetAttr", "[\"eula\"]");
  std::string_view method, args;
  // method and args are views into request, so they are only valid while request lives.
  ASSERT_TRUE(wire::SplitRequest(request, &method, &args));
  EXPECT_EQ(method, "GetAttr");
  EXPECT_EQ(args, "[\"eula\"]");
}

TEST(PageScripts, HeldUntilAPageHasLoadedThenInOrder) {
  PageScriptQueue queue;
  EXPECT_EQ(queue.Submit("a"), PageScriptQueue::Admission::kHeld);
  EXPECT_EQ(queue.Submit("b"), PageScriptQueue::Admission::kHeld);
  EXPECT_EQ(queue.PageLoaded(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(queue.Submit("c"), PageScriptQueue::Admission::kRunNow);
  queue.PageGone();  // a new load, or the page's process died
  EXPECT_EQ(queue.Submit("d"), PageScriptQueue::Admission::kHeld);
  EXPECT_EQ(queue.PageLoaded(), std::vector<std::string>{"d"});
  // PageLoaded hands over the held scripts once; a second call finds the queue empty.
  EXPECT_TRUE(queue.PageLoaded().empty());

  queue.PageGone();
  for (std::size_t i = 0; i < PageScriptQueue::kMaxHeld; ++i)
    ASSERT_EQ(queue.Submit("x"), PageScriptQueue::Admission::kHeld);
  // A refused script is not queued, so exactly kMaxHeld scripts come out when the page loads.
  EXPECT_EQ(queue.Submit("one too many"), PageScriptQueue::Admission::kRefused);
  EXPECT_EQ(queue.PageLoaded().size(), PageScriptQueue::kMaxHeld);
}

}  // namespace
}  // namespace UiDeck
