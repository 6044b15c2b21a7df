// Addresses: splitting, resolution, the wire form, credentials, and the link found in a decoded text.
#include "net/Address.h"

#include <gtest/gtest.h>

namespace {

// The link the workers request, found in the whole decoded text: the first http(s) link, in any
// letter case, up to the first blank or control character.
TEST(Address, TheLinkInADecodedText) {
  const struct {
    std::string Text, Link;
  } Cases[] = {
      {"http://h.example/app.apk", "http://h.example/app.apk"},
      {"https://h.example/app.apk", "https://h.example/app.apk"},
      {"HTTP://H.EXAMPLE/APP.APK", "HTTP://H.EXAMPLE/APP.APK"},
      {"Https://h.example/App.apk?Key=Ab", "Https://h.example/App.apk?Key=Ab"},
      {"下载地址:http://h.example/app.apk", "http://h.example/app.apk"},
      {"下载 http://h.example/a.apk 备用 https://h.example/b.apk", "http://h.example/a.apk"},
      {"http://h.example/a.apk\r\n说明", "http://h.example/a.apk"},
      {"http://h.example/a.apk\t", "http://h.example/a.apk"},
      {"http://h.example/a.apk\u3000说明", "http://h.example/a.apk"},  // an ideographic space
      {"http://h.example/中文.apk", "http://h.example/中文.apk"},
      {"shttp://h.example/x", "http://h.example/x"},
      // Punctuation of the text around the link is not part of it.
      {"下载：http://h/app.apk。", "http://h/app.apk"},
      {"http://h/app.apk，扫码安装", "http://h/app.apk"},
      {"地址（http://h/app.apk）", "http://h/app.apk"},
      {"《http://h/a.apk》、「http://h/b.apk」", "http://h/a.apk"},
      {"http://h/a.apk；http://h/b.apk", "http://h/a.apk"},
      {"http://h/app.apk！", "http://h/app.apk"},
      {"(http://h/app.apk)", "http://h/app.apk"},
      {"[http://h/app.apk]", "http://h/app.apk"},
      {"see http://h/app.apk. Then", "http://h/app.apk"},
      {"http://h/app.apk, http://h/b", "http://h/app.apk"},
      {"\"http://h/app.apk\"", "http://h/app.apk"},
      {"'http://h/app.apk'?", "http://h/app.apk"},
      {"http://h/app.apk?!", "http://h/app.apk"},
      {"(see http://h/wiki/Foo_(bar))", "http://h/wiki/Foo_(bar)"},
      {"https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"},
      {"http://h/a[1].apk", "http://h/a[1].apk"},
      // ASCII punctuation inside the link stays.
      {"http://h/app.apk?x=1,2&y=a.b", "http://h/app.apk?x=1,2&y=a.b"},
      {"http://h/a.b/c!d'e", "http://h/a.b/c!d'e"},
      {"http://h/中文。版.apk", "http://h/中文"},
      {"WIFI:S:home;T:WPA;P:secret;;", ""},
      {"ftp://h.example/x", ""},
      {"otpauth://totp/x?secret=AB", ""},
      {"http:/h.example/x", ""},
      {"just text", ""},
      {"", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(FindLink(C.Text), C.Link) << C.Text;
}

TEST(Address, CredentialsFollowOnlyToTheSameSchemeHostAndPort) {
  const struct {
    const char *From, *To, *Carried;
  } Cases[] = {
      {"http://u:p@h/a", "http://h/b", "http://u:p@h/b"},
      {"HTTP://u:p@H/a", "http://h:80/b", "http://u:p@h:80/b"},
      {"HTTPS://u:p@H/a", "https://h:443/b", "https://u:p@h:443/b"},
      {"http://u:p@h/a", "https://h/b", "https://h/b"},
      {"http://u:p@h/a", "http://o/b", "http://o/b"},
      {"http://u:p@h/a", "http://x:y@h/b", "http://x:y@h/b"},
  };
  for (const auto& C : Cases) EXPECT_EQ(CarryUserInfo(C.From, C.To), C.Carried) << C.From << " -> " << C.To;
}

TEST(Address, DocumentNameAndFullAddress) {
  const struct {
    const char *Address, *Document, *Full;
  } Cases[] = {
      {"http://h.example/files/app.apk?key=1", "app.apk", "http://h.example/files/app.apk?key=1"},
      {"http://h.example/get=1/x/app.apk", "get", "http://h.example/get=1/x/app.apk"},  // query from the first "="
      {"http://h.example/a/b.apk?x=/c/d", "b.apk", "http://h.example/a/b.apk?x=/c/d"},
      {"http://h.example/a/b.apk#part", "b.apk", "http://h.example/a/b.apk"},
      {"http://h.example/dir/", "", "http://h.example/dir/"},
      {"http://h.example/%E4%B8%AD.apk", "%E4%B8%AD.apk", "http://h.example/%E4%B8%AD.apk"},
      {"http://h.example:8080/a.apk", "a.apk", "http://h.example:8080/a.apk"},
      {"http://h.example:80/a.apk", "a.apk", "http://h.example/a.apk"},
      {"http://user:secret@h.example/a.apk", "a.apk", "http://h.example/a.apk"},
      {"http://h.example", "", "http://h.example/"},
      {"http://h.example/A/APP.APK", "APP.APK", "http://h.example/A/APP.APK"},
  };
  for (const auto& C : Cases) {
    const TURI U = TURI::Parse(C.Address);
    EXPECT_EQ(U.Document, C.Document) << C.Address;
    EXPECT_EQ(U.GetFullURI(), C.Full) << C.Address;
  }
}

TEST(Address, RedirectTargetsResolveAsWrittenAndAreEncodedOnlyOnTheWire) {
  const struct {
    const char *Base, *Target, *Resolved;
  } Cases[] = {
      {"http://h/a/b/c", "../d?x#f", "http://h/a/d?x"},
      {"http://h/a/b", "//o.example/p", "http://o.example/p"},
      {"http://h/a/b?q", "?r", "http://h/a/b?r"},
      {"http://h/a/b?q", "", "http://h/a/b?q"},
      {"http://h/a/b", "/中文 名.apk", "http://h/中文 名.apk"},
      {"http://h/a/", "./%E4%B8%AD.apk", "http://h/a/%E4%B8%AD.apk"},
      {"http://h", "x.apk", "http://h/x.apk"},
      {"http://h/a", "HTTPS://o/../x", "https://o/x"},
      // Scheme and host in any letter case, path and query as written.
      {"HTTP://Host.Example/A/B", "C.APK?Q=1", "http://host.example/A/C.APK?Q=1"},
      {"http://host.example/A/B", "C.APK?Q=1", "http://host.example/A/C.APK?Q=1"},
      {"HTTP://User:PassWord@HOST:8080/A", "/B", "http://User:PassWord@host:8080/B"},
      {"", "Https://H/APP.APK", "https://h/APP.APK"},
      {"", "http://h/中文 名.apk", "http://h/中文 名.apk"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ResolveAddress(C.Base, C.Target), C.Resolved) << C.Base << " + " << C.Target;
  for (const auto& [Base, Target] : {std::pair{"http://h/a", "ftp://h/x"}, {"", "label http://h/x"}, {"", "/x"}})
    EXPECT_THROW(ResolveAddress(Base, Target), EHttpError) << Target;
  EXPECT_EQ(WireAddress("http://h/中 a.apk?x=1 2"), "http://h/%E4%B8%AD%20a.apk?x=1%202");
  EXPECT_EQ(WireAddress("http://h/%E4%B8%AD.apk"), "http://h/%E4%B8%AD.apk");
  EXPECT_EQ(WireAddress("http://h/d/%2E%2E"), "http://h/d/%2E%2E");  // escaped dots are no dot segment
}

}  // namespace
