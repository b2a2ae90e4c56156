/*
 * Tests the catalogue-backed links. One part is the pure text helpers: link keys, blank decoding,
 * share target names, e-mail template filling and address checks. The other is CatalogueLinks,
 * which looks values up in a loaded catalogue and passes only acceptable ones to an IShellOpener.
 * RecordingShell keeps every text it is asked to open, so most tests end by comparing that list
 * with what should have got through. Load parses catalogue text and hands it over with
 * SetCatalogue; passing nullptr takes the catalogue away again.
 */
#include "bridge/links.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue_text.h"

namespace bright_setup {
namespace {

using Strings = std::vector<std::string>;

// Always reports success, so any refusal a test sees comes from CatalogueLinks itself.
class RecordingShell : public IShellOpener {
 public:
  bool OpenWithShell(const std::string& text) override {
    opened.push_back(text);
    return true;
  }
  Strings opened;
};

class LinksTest : public ::testing::Test {
 protected:
  // An ASSERT in a void helper only returns from Load, but a catalogue that fails to parse still
  // marks the test failed.
  void Load(const std::string& text) {
    auto catalogue = std::make_shared<VerInfo>();
    ASSERT_TRUE(LoadCatalogueText(text, *catalogue));
    m_links.SetCatalogue(std::move(catalogue));
  }

  RecordingShell m_shell;
  // Built for language "en": the -de entries below are never picked, while unsuffixed keys are.
  CatalogueLinks m_links{"en", m_shell};
};

TEST(LinkText, KeysEscapesAndNetworks) {
  // Each dash in the page's name becomes an underscore after the LINK_ prefix.
  EXPECT_EQ(LinkKey("my-page"), "LINK_my_page");
  EXPECT_EQ(LinkKey("google-plus-x"), "LINK_google_plus_x");
  EXPECT_EQ(LinkKey("eula"), "LINK_eula");
  struct Case {
    const char* value;
    const char* expected;
  };
  // Only %20 is decoded: "%2%200" keeps the lone "%2" and decodes the %20 after it, and "100%25"
  // keeps %25 as written.
  const Case blanks[] = {
      {"Try%20it", "Try it"}, {"a%20%20b", "a  b"}, {"%2%200", "%2 0"},
      {"100%25", "100%25"},   {"%20", " "},         {"", ""},
  };
  for (const Case& c : blanks) EXPECT_EQ(ReplaceEncodedBlanks(c.value), c.expected) << c.value;
  // Only these three exact lowercase names map to a key; anything else, including a capitalised or
  // empty name, gives nullopt.
  EXPECT_EQ(ShareTargetName("facebook"), "facebook_url");
  EXPECT_EQ(ShareTargetName("linkedin"), "linkedin_url");
  EXPECT_EQ(ShareTargetName("twitter"), "twitter_url");
  EXPECT_EQ(ShareTargetName("Facebook"), std::nullopt);
  EXPECT_EQ(ShareTargetName(""), std::nullopt);
}

TEST(LinkText, EmailFill) {
  struct Case {
    const char* templ;
    std::string email;
    std::optional<std::string> expected;
  };
  // The address is percent-encoded wherever it could end or extend the address: +, ?, =, &, comma,
  // #, space, % itself and non-ASCII bytes, while @ stays. A control character (CR, LF, NUL or a
  // C1 code) makes the whole fill nullopt. Only the first <email> is replaced, and a template
  // without one passes through unchanged.
  const Case cases[] = {
      {"mailto:<email>?subject=Hi", "ann@example.com", "mailto:ann@example.com?subject=Hi"},
      {"mailto:<email>?subject=Hi", "ann+x@ex.com", "mailto:ann%2Bx@ex.com?subject=Hi"},
      // Characters that would end the address or add parameters stay inside it.
      {"mailto:<email>?subject=Hi", "a@b.c?cc=evil@x.y&body=z",
       "mailto:a@b.c%3Fcc%3Devil@x.y%26body%3Dz?subject=Hi"},
      {"mailto:<email>", "a@b.c,c@d.e#x", "mailto:a@b.c%2Cc@d.e%23x"},
      {"mailto:<email>", "a b%20@c", "mailto:a%20b%2520@c"},
      {"mailto:<email>", "j\xC3\xBCrg@ex.com", "mailto:j%C3%BCrg@ex.com"},
      {"mailto:<email>", "a@b.c\r\nBcc: x@y.z", std::nullopt},
      {"mailto:<email>", std::string("a@b\0c", 5), std::nullopt},
      {"mailto:<email>",
       "a@b\xC2\x85"
       "c",
       std::nullopt},  // U+0085, a C1 control
      {"mailto:<email>;<email>", "a@b.c", "mailto:a@b.c;<email>"},
      {"mailto:team@example.com", "a@b.c", "mailto:team@example.com"},
      {"https://mail.example/send?to=<email>", "a@b.c&x=1",
       "https://mail.example/send?to=a@b.c%26x%3D1"},
      {"", "a@b.c", ""},
      {"mailto:<email>", "", "mailto:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillEmailTemplate(c.templ, c.email), c.expected) << c.templ << " " << c.email;
  }
}

TEST(LinkText, OnlyWebAddressesAndMailCommandsAreOpenable) {
  const std::pair<std::string, bool> cases[] = {
      {"https://norvane.example/help", true},
      {"http://norvane.example", true},
      {"HTTPS://norvane.example/a?b=c#d", true},
      {"https://fb.example/share?t=Try it  now", true},
      {"https://norvane.example/j\xC3\xBCrg-\xE2\x82\xAC", true},
      {"mailto:ann@example.com?subject=Hi", true},
      {"MailTo:?subject=Look", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"javascript:alert(1)", false},
      {"/usr/share/applications/evil.desktop", false},
      {"evil.desktop", false},
      {"~/run.sh", false},
      {"ftp://files.example/x", false},
      {"smb://host/share", false},
      {"ms-settings:", false},
      {"vbscript:msgbox", false},
      {" https://norvane.example/", false},
      {"https:/etc/passwd", false},
      {"https:///etc/passwd", false},
      {"https://", false},
      {"http:", false},
      {"https://a.example/\ntouch x", false},
      {"mailto:a@b.c\r\nBcc: x@y.z", false},
      {"https://a.example/\x7F", false},
      {"-h", false},
      {"", false},
  };
  for (const auto& [text, openable] : cases) {
    EXPECT_EQ(IsOpenableAddress(text), openable) << text;
    // A download link is a web address: the same rule without mail commands.
    const bool mail = text.size() >= 7 &&
                      (text.compare(0, 7, "mailto:") == 0 || text.compare(0, 7, "MailTo:") == 0);
    EXPECT_EQ(IsWebAddress(text), openable && !mail) << text;
  }
}

// A catalogue value that is no web address or mail command is refused by
// every way to the shell.
TEST_F(LinksTest, ValuesThatAreNotLinksOpenNothing) {
  // Every kind of entry holds a value the address check rejects, beside one good link, so only
  // that link may reach the shell.
  Load(
      "LINK_passwd * file:///etc/passwd\n"
      "LINK_script * javascript:alert(1)\n"
      "LINK_desktop * /tmp/evil.desktop\n"
      "LINK_ok * https://norvane.example/ok\n"
      "SHARING_facebook_url * data:text/html,x\n"
      "SHARING_protect_another_device * file:///tmp/<email>.desktop\n");
  EXPECT_FALSE(m_links.OpenLink("passwd"));
  EXPECT_FALSE(m_links.OpenLink("script"));
  EXPECT_FALSE(m_links.OpenLink("desktop"));
  EXPECT_FALSE(m_links.OpenShareTarget("facebook"));
  EXPECT_FALSE(m_links.SendOtherDevice("ann@example.com"));
  EXPECT_TRUE(m_links.OpenLink("ok"));
  EXPECT_EQ(m_shell.opened, Strings{"https://norvane.example/ok"});
}

TEST_F(LinksTest, OpenLinkUsesTheValueUnchanged) {
  Load(
      "LINK_my_page * https://norvane.example/my%20page\n"
      "LINK_help-de * https://norvane.example/hilfe\n"
      "LINK_help * https://norvane.example/help\n"
      "LINK_help-en * https://norvane.example/help-en\n");
  // "my-page" finds LINK_my_page, and the value is opened with %20 kept; only sharing values have
  // their blanks decoded.
  EXPECT_TRUE(m_links.OpenLink("my-page"));
  EXPECT_TRUE(m_links.OpenLink("help"));
  EXPECT_FALSE(m_links.OpenLink("missing"));
  // The name is prefixed again, so LINK_help is looked up as LINK_LINK_help and opens nothing.
  EXPECT_FALSE(m_links.OpenLink("LINK_help"));
  EXPECT_EQ(m_shell.opened,
            (Strings{"https://norvane.example/my%20page", "https://norvane.example/help"}));
}

TEST_F(LinksTest, SharingValuesAndTheDefaultLandingAddress) {
  Load(
      "SHARING_facebook_url * https://fb.example/share?t=Try%20it%20%20now\n"
      "SHARING_linkedin_url-de * https://li.example/de\n");
  // The %20 pairs are decoded, so two spaces stay two. "link" falls back to the built-in address
  // when the catalogue lacks it, and any other missing name gives "".
  EXPECT_EQ(m_links.GetSharingValue("facebook_url"), "https://fb.example/share?t=Try it  now");
  EXPECT_EQ(m_links.GetSharingValue("link"), DefaultLandingAddress());
  EXPECT_FALSE(DefaultLandingAddress().empty());
  EXPECT_EQ(m_links.GetSharingValue("twitter_url"), "");

  EXPECT_TRUE(m_links.OpenShareTarget("facebook"));
  EXPECT_FALSE(m_links.OpenShareTarget("Facebook"));
  EXPECT_FALSE(m_links.OpenShareTarget("twitter"));
  EXPECT_FALSE(m_links.OpenShareTarget("linkedin"));  // only a German entry
  EXPECT_EQ(m_shell.opened, (Strings{"https://fb.example/share?t=Try it  now"}));
}

// Before the catalogue arrives, and when none could be loaded, the page's
// links do nothing and the share link is the built-in one.
TEST_F(LinksTest, WithoutACatalogueNothingOpens) {
  EXPECT_FALSE(m_links.OpenLink("help"));
  EXPECT_FALSE(m_links.OpenShareTarget("facebook"));
  EXPECT_FALSE(m_links.SendOtherDevice("ann@example.com"));
  EXPECT_EQ(m_links.GetSharingValue("link"), DefaultLandingAddress());
  Load("LINK_help * https://norvane.example/help\n");
  EXPECT_TRUE(m_links.OpenLink("help"));
  // Taking the catalogue away again returns the links to the state before any was loaded.
  m_links.SetCatalogue(nullptr);
  EXPECT_FALSE(m_links.OpenLink("help"));
  EXPECT_EQ(m_shell.opened, Strings{"https://norvane.example/help"});
}

TEST_F(LinksTest, SharingLinkFromTheCatalogueWinsOverTheDefault) {
  Load("SHARING_link * https://norvane.example/get%20it\n");
  EXPECT_EQ(m_links.GetSharingValue("link"), "https://norvane.example/get it");
}

TEST_F(LinksTest, EmailCommands) {
  Load(
      "SHARING_protect_another_device * mailto:<email>?subject=Protect%20it&body=x\n"
      "SHARING_email_command * mailto:<email>?subject=Look\n");
  EXPECT_TRUE(m_links.SendOtherDevice("ann@example.com"));
  EXPECT_TRUE(m_links.SendShareMessage("bob@example.com", "the message"));
  // A newline in the address makes the fill fail, so nothing opens. The message text never appears
  // in what is opened: only the email_command template filled with the address does.
  EXPECT_FALSE(m_links.SendShareMessage("bob@example.com\nBcc: all", ""));
  EXPECT_FALSE(m_links.SendEmailCommand("missing", "a@b.c"));
  EXPECT_EQ(m_shell.opened, (Strings{"mailto:ann@example.com?subject=Protect it&body=x",
                                     "mailto:bob@example.com?subject=Look"}));
}

// "Download it yourself": the product's own download address from the
// catalogue, and only when it is a web address.
TEST_F(LinksTest, AProductDownloadOpensOnlyItsWebAddress) {
  Load(
      "FORTRESS.URL * https://dl.example/NorvaneFortressSetup.exe\n"
      "VAULT.URL * file:///tmp/evil.desktop\n"
      "SCOUT.URL * mailto:ann@example.com\n"
      "GUARD.URL-de * https://dl.example/de/guard.exe\n"
      "LINK_help * https://norvane.example/help\n");
  // Only exact lowercase product ids are looked up, under a NAME.URL key. The value must pass
  // IsWebAddress, so a mailto value is refused here even though OpenLink would accept it.
  const std::pair<const char*, bool> cases[] = {
      {"fortress", true},  {"vault", false},  // not a web address
      {"scout", false},                       // a mail command is no download
      {"guard", false},                       // only a German entry
      {"tidy", false},                        // the catalogue has no address for it
      {"Fortress", false},                    // ids are exact
      {"FORTRESS", false}, {"help", false},  {"", false},
  };
  for (const auto& [id, opens] : cases) EXPECT_EQ(m_links.OpenProductDownload(id), opens) << id;
  EXPECT_EQ(m_shell.opened, Strings{"https://dl.example/NorvaneFortressSetup.exe"});
  // Without a catalogue, even the product that opened above opens nothing.
  m_links.SetCatalogue(nullptr);
  EXPECT_FALSE(m_links.OpenProductDownload("fortress"));
}

}  // namespace
}  // namespace bright_setup
