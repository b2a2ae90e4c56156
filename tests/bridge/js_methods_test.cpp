/*
 * Checks the table of methods the page may call, and the dispatch that turns a method name plus a
 * JSON argument array into a call on the handler interface. The table test keeps names and dispids
 * unique and findable both ways. The dispatch tests drive a FakeJsMethods, which records each call
 * as text and answers from its fields, so each case compares the reply text with the recorded
 * calls. Refused calls must leave that record empty. The typed entry InvokeJsMethod is checked on
 * its own with JsValue arguments.
 */
#include "bridge/js_methods.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_js_methods.h"
#include "support/json.h"

namespace bright_setup {
namespace {

// Walks every table entry once. insert().second turns any repeated name or dispid into a failure,
// and both lookups must return that very entry's address, not an equal copy.
TEST(JsMethodTable, NamesAndDispidsAreUniqueAndFoundExactly) {
  std::set<std::string_view> names;
  std::set<std::int32_t> dispids;
  for (const JsMethod& method : JsMethodTable()) {
    EXPECT_TRUE(names.insert(method.name).second) << method.name;
    EXPECT_TRUE(dispids.insert(method.dispid).second) << method.name;
    EXPECT_EQ(FindJsMethod(method.name), &method);
    EXPECT_EQ(FindJsMethodByDispid(method.dispid), &method);
    // A method with no result (kNone) has an empty result name, and a method with a result has a
    // name; the single equality checks both directions.
    EXPECT_EQ(method.result.type == JsType::kNone, method.result.name.empty()) << method.name;
    for (std::size_t i = 0; i < method.paramCount; ++i)
      EXPECT_FALSE(method.params[i].name.empty()) << method.name;
  }
  // The dispatch test below also has 24 rows, and it ties its coverage to the table size, so a new
  // table entry without a row there fails.
  EXPECT_EQ(names.size(), 24u);
  // Lookup is case-sensitive, and a name missing from the table gives null rather than a near
  // match.
  EXPECT_EQ(FindJsMethod("getattr"), nullptr);  // case matters
  EXPECT_EQ(FindJsMethod("SetLanguage"), nullptr);
  // 1001 has no entry, while 1015 is GetAttr's.
  EXPECT_EQ(FindJsMethodByDispid(1001), nullptr);
  const JsMethod* getAttr = FindJsMethodByDispid(1015);
  ASSERT_NE(getAttr, nullptr);
  EXPECT_EQ(getAttr->name, "GetAttr");
  EXPECT_EQ(getAttr->params[0].type, JsType::kString);
  EXPECT_EQ(getAttr->result.type, JsType::kString);
  // The methods the page's last page added, at the DISPIDs the page's
  // contract gives them.
  const JsMethod* download = FindJsMethodByDispid(1025);
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download->name, "OpenProductDownload");
  EXPECT_EQ(download->paramCount, 1u);
  EXPECT_EQ(download->params[0].type, JsType::kString);
  const JsMethod* rest = FindJsMethodByDispid(1026);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->name, "InstallRest");
  EXPECT_EQ(rest->paramCount, 0u);
}

// Every method reaches its own member with its arguments, and its result
// comes back as JSON.
TEST(JsDispatch, EveryMethodReachesItsMemberAndAnswers) {
  // args is the JSON text sent, call is what the fake records, and result is the reply text. It is
  // empty for no result, a bare number for an integer, and a quoted, escaped string otherwise:
  // "/tmp/qr.png" comes back with its slashes escaped as \/.
  const struct {
    const char* name;
    const char* args;
    const char* call;
    const char* result;
  } cases[] = {
      {"Close", "[]", "Close", ""},
      {"Minimize", "[]", "Minimize", ""},
      {"IsCppConnected", "[]", "IsCppConnected", "1"},
      {"GetInstallPercents", "[]", "GetInstallPercents", "-42"},
      {"GetLanguage", "[]", "GetLanguage", "\"en\""},
      {"GetAreaCollection", "[]", "GetAreaCollection", "\"[]\""},
      {"GetProductCollection", "[]", "GetProductCollection", "\"[]\""},
      {"CheckAreaById", "[\"Device\"]", "CheckAreaById(Device)", ""},
      {"UncheckAreaById", "[\"Money\"]", "UncheckAreaById(Money)", ""},
      {"CheckProductById", "[\"vault\"]", "CheckProductById(vault)", ""},
      {"UncheckProductById", "[\"tidy\"]", "UncheckProductById(tidy)", ""},
      {"OpenUrl", "[\"eula\"]", "OpenUrl(eula)", ""},
      {"GetAttr", "[\"qrCode\"]", "GetAttr(qrCode)", "\"\\/tmp\\/qr.png\""},
      {"StartInstall", "[]", "StartInstall", ""},
      {"StopInstall", "[]", "StopInstall", ""},
      {"WindowIsReady", "[]", "WindowIsReady", ""},
      {"SendOtherDevice", "[\"a@b.c\"]", "SendOtherDevice(a@b.c)", ""},
      {"Share", "[\"twitter\"]", "Share(twitter)", ""},
      {"SendShareMessage", "[\"a@b.c\", \" \"]", "SendShareMessage(a@b.c, )", ""},
      {"ReportIEVersion", "[\"Not IE\"]", "ReportIEVersion(Not IE)", ""},
      {"UserClick", "[\"continueClicked\"]", "UserClick(continueClicked)", ""},
      {"RetryInstall", "[]", "RetryInstall", ""},
      {"OpenProductDownload", "[\"vault\"]", "OpenProductDownload(vault)", ""},
      {"InstallRest", "[]", "InstallRest", ""},
  };
  // Counts distinct names, so the size check at the end proves every table method was dispatched
  // at least once.
  std::set<std::string> covered;
  for (const auto& c : cases) {
    // A fresh fake per case keeps calls to this case's single call. The value -42 shows that a
    // negative integer crosses unchanged.
    FakeJsMethods fake;
    fake.installPercents = -42;
    fake.attributes["qrCode"] = "/tmp/qr.png";
    const JsCallReply reply = DispatchJsCall(fake, c.name, c.args);
    EXPECT_TRUE(reply.ok) << c.name << ": " << reply.text;
    EXPECT_EQ(reply.text, c.result) << c.name;
    EXPECT_EQ(fake.calls, std::vector<std::string>{c.call}) << c.name;
    covered.insert(c.name);
  }
  EXPECT_EQ(covered.size(), JsMethodTable().size());
}

// A name with NUL bytes, multibyte UTF-8 sequences and 100000 further bytes must reach the method
// byte for byte, and must come back escaped exactly as it was sent.
TEST(JsDispatch, StringsCrossWhole) {
  FakeJsMethods fake;
  std::string name("a\0b \xC3\xA9\xF0\x9F\x98\x80", 11);
  name += std::string(100000, 'z');
  std::string json = "[\"";
  QuickKit::AppendJsonEscaped(json, name);
  json += "\"]";
  const JsCallReply reply = DispatchJsCall(fake, "GetAttr", json);  // the fake echoes it
  ASSERT_TRUE(reply.ok) << reply.text;
  ASSERT_EQ(fake.calls.size(), 1u);
  // Unlike EXPECT_EQ, a failure here prints the expression rather than both very long values.
  EXPECT_TRUE(fake.calls[0] == "GetAttr(" + name + ")");
  // substr(2, size - 4) strips the leading [" and the trailing "], so the reply must be the same
  // escaped text, quoted again.
  EXPECT_TRUE(reply.text == "\"" + json.substr(2, json.size() - 4) + "\"");
}

// Each case has its exact message: an unknown name (case matters, and the empty name is unknown
// too); a wrong count (singular "argument" for 1); a wrong type, giving the 1-based position and
// the parameter name; or text that is not a JSON array, such as a bare string, an unclosed array
// or empty text.
TEST(JsDispatch, BadCallsAreRefusedWithoutReachingTheMethod) {
  const struct {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"SetLanguage", "[\"en\"]", "unknown method"},
      {"getattr", "[\"eula\"]", "unknown method"},
      {"", "[]", "unknown method"},
      {"GetAttr", "[]", "expects 1 argument, got 0"},
      {"GetAttr", "[\"a\",\"b\"]", "expects 1 argument, got 2"},
      {"Close", "[1]", "expects 0 arguments, got 1"},
      {"SendShareMessage", "[\"a@b.c\"]", "expects 2 arguments, got 1"},
      {"GetAttr", "[7]", "argument 1 (attributeName) must be a string"},
      {"GetAttr", "[null]", "argument 1 (attributeName) must be a string"},
      {"GetAttr", "[true]", "argument 1 (attributeName) must be a string"},
      {"GetAttr", "[[\"eula\"]]", "argument 1 (attributeName) must be a string"},
      {"GetAttr", "[{}]", "argument 1 (attributeName) must be a string"},
      {"SendShareMessage", "[\"a@b.c\", 1.5]", "argument 2 (message) must be a string"},
      {"GetAttr", "\"eula\"", "the arguments are not a JSON array"},
      {"GetAttr", "[\"eula\"", "the arguments are not a JSON array"},
      {"Close", "", "the arguments are not a JSON array"},
  };
  for (const auto& c : cases) {
    FakeJsMethods fake;
    const JsCallReply reply = DispatchJsCall(fake, c.name, c.args);
    EXPECT_FALSE(reply.ok) << c.name << " " << c.args;
    EXPECT_EQ(reply.text, c.error) << c.name << " " << c.args;
    // An empty call record shows that every check runs before the member is reached.
    EXPECT_TRUE(fake.calls.empty()) << c.name << " " << c.args;
  }
}

// There are two routes to failure. With windowReachable false, Close reports the window message.
// An exception thrown from onCall comes back as "failed: " plus its what() text instead of leaving
// DispatchJsCall.
TEST(JsDispatch, FailuresInsideTheMethodBecomeErrors) {
  FakeJsMethods fake;
  fake.windowReachable = false;
  JsCallReply reply = DispatchJsCall(fake, "Close", "[]");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "the window could not be reached");

  fake.onCall = [](const std::string&) { throw std::runtime_error("disk full"); };
  reply = DispatchJsCall(fake, "StartInstall", "[]");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "failed: disk full");
}

// The typed entry the Windows dispatch uses: integers are checked as such.
TEST(JsDispatch, TypedArgumentsAreChecked) {
  FakeJsMethods fake;
  const JsMethod& getAttr = *FindJsMethod("GetAttr");
  // The int32 alternative of JsValue is refused where a string is declared, with the same wording
  // as the JSON route.
  const JsValue number[] = {std::int32_t{3}};
  JsOutcome outcome = InvokeJsMethod(fake, getAttr, number);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "argument 1 (attributeName) must be a string");
  const JsValue text[] = {std::string("eula")};
  fake.attributes["eula"] = "<p>terms</p>";
  outcome = InvokeJsMethod(fake, getAttr, text);
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(std::get<std::string>(outcome.result), "<p>terms</p>");
  // An empty argument list suits a method without parameters. With installPercents not set here,
  // the answer read back is 0.
  outcome = InvokeJsMethod(fake, *FindJsMethod("GetInstallPercents"), {});
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(std::get<std::int32_t>(outcome.result), 0);
}

}  // namespace
}  // namespace bright_setup
