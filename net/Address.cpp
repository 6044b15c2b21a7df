#include "net/Address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

char Lower(char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); }

void MakeLower(std::string& Text) { std::transform(Text.begin(), Text.end(), Text.begin(), Lower); }

struct TUrlHandle {
  CURLU* Handle = curl_url();
  ~TUrlHandle() { curl_url_cleanup(Handle); }
  std::string Get(CURLUPart Part, unsigned Flags = 0) const {
    char* Text = nullptr;
    if (curl_url_get(Handle, Part, &Text, Flags) != CURLUE_OK) return {};
    std::string Result(Text);
    curl_free(Text);
    return Result;
  }
};

// Scheme, host and port of an address, lower case, the port filled in from the scheme.
std::string Origin(const TURI& U) {
  std::string Scheme = U.Protocol, Host = U.Host;
  MakeLower(Scheme);
  MakeLower(Host);
  return Scheme + "://" + Host + ":" + (!U.Port.empty() ? U.Port : (Scheme == "https" ? "443" : "80"));
}

// Relative targets are resolved here rather than with libcurl's URL API (curl_url_set on a handle that
// holds the base): libcurl 7.88 percent-encodes raw bytes and spaces of the target (a GBK name in a
// Location would reach the dialog and the wire as "%d6%d0..." instead of as written) and resolves an
// empty reference to the base's folder instead of the base itself (RFC 3986, 5.2.2).

// An address split as RFC 3986 splits it; the fragment is dropped.
struct TReference {
  std::string Scheme, Authority, Path, Query;
  bool HasAuthority = false, HasQuery = false;

  static TReference Split(std::string_view Text) {
    TReference R;
    Text = Text.substr(0, Text.find('#'));
    const auto Colon = Text.find(':');
    const auto IsSchemeChar = [](char C) {
      return std::isalnum(static_cast<unsigned char>(C)) || C == '+' || C == '-' || C == '.';
    };
    if (Colon != std::string_view::npos && Colon > 0 && std::isalpha(static_cast<unsigned char>(Text[0])) &&
        std::all_of(Text.begin(), Text.begin() + Colon, IsSchemeChar)) {
      R.Scheme = std::string(Text.substr(0, Colon));
      MakeLower(R.Scheme);
      Text.remove_prefix(Colon + 1);
    }
    if (Text.substr(0, 2) == "//") {
      const auto End = Text.find_first_of("/?", 2);
      R.HasAuthority = true;
      R.Authority = std::string(Text.substr(2, End == std::string_view::npos ? End : End - 2));
      Text = End == std::string_view::npos ? std::string_view() : Text.substr(End);
    }
    const auto Query = Text.find('?');
    R.Path = std::string(Text.substr(0, Query));
    if (Query != std::string_view::npos) {
      R.HasQuery = true;
      R.Query = std::string(Text.substr(Query + 1));
    }
    return R;
  }

  // The host in lower case; the user name and password stay as written.
  void LowerHost() {
    const auto At = Authority.rfind('@');
    for (size_t I = At == std::string::npos ? 0 : At + 1; I < Authority.size(); ++I) Authority[I] = Lower(Authority[I]);
  }

  std::string Text() const {
    std::string Result = Scheme + ":";
    if (HasAuthority) Result += "//" + Authority;
    Result += Path;
    if (HasQuery) Result += "?" + Query;
    return Result;
  }
};

// "." and ".." segments taken out of a path.
std::string RemoveDotSegments(std::string_view In) {
  std::string Out;
  while (!In.empty()) {
    if (In.substr(0, 3) == "../")
      In.remove_prefix(3);
    else if (In.substr(0, 2) == "./")
      In.remove_prefix(2);
    else if (In.substr(0, 3) == "/./")
      In.remove_prefix(2);
    else if (In == "/.")
      In = "/";
    else if (In.substr(0, 4) == "/../" || In == "/..") {
      In = In.size() == 3 ? std::string_view("/") : In.substr(3);
      const auto Slash = Out.rfind('/');
      Out.erase(Slash == std::string::npos ? 0 : Slash);
    } else if (In == "." || In == "..") {
      In = {};
    } else {
      const auto Next = In.find('/', 1);
      Out += In.substr(0, Next);
      In = Next == std::string_view::npos ? std::string_view() : In.substr(Next);
    }
  }
  return Out;
}

// Base's path up to its last "/", followed by Path.
std::string MergePaths(const TReference& Base, const std::string& Path) {
  if (Base.HasAuthority && Base.Path.empty()) return "/" + Path;
  const auto Slash = Base.Path.rfind('/');
  return (Slash == std::string::npos ? std::string() : Base.Path.substr(0, Slash + 1)) + Path;
}

// The link's scheme at Text[At], "http://" or "https://" in any letter case: its length, or 0.
size_t SchemeAt(std::string_view Text, size_t At) {
  for (const std::string_view Scheme : {"http://", "https://"}) {
    const std::string_view Here = Text.substr(At, Scheme.size());
    if (Here.size() == Scheme.size() &&
        std::equal(Here.begin(), Here.end(), Scheme.begin(), [](char A, char B) { return Lower(A) == B; }))
      return Scheme.size();
  }
  return 0;
}

// The code point of the UTF-8 sequence at Text[At] and its length in bytes (a stray byte stands for
// itself).
std::pair<char32_t, size_t> CodePointAt(std::string_view Text, size_t At) {
  const auto Lead = static_cast<unsigned char>(Text[At]);
  const size_t Length = Lead < 0xC0 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
  if (Length == 1 || At + Length > Text.size()) return {Lead, 1};
  char32_t Code = Lead & (0x3F >> (Length - 1));
  for (size_t I = 1; I < Length; ++I) Code = (Code << 6) | (static_cast<unsigned char>(Text[At + I]) & 0x3F);
  return {Code, Length};
}

// The punctuation of Chinese (and Japanese) text, full-width and ideographic: no address holds it as
// written, so a link before it ends there ("下载：http://h/app.apk。", "…app.apk，扫码安装").
bool IsFullWidthPunctuation(char32_t Code) {
  static constexpr std::u32string_view Marks =
      U"\u3001\u3002\u3008\u3009\u300A\u300B\u300C\u300D\u300E\u300F\u3010\u3011\u3014\u3015\u3016\u3017"
      U"\u3018\u3019\u301A\u301B\u301D\u301E\u301F\u2018\u2019\u201C\u201D\u2026\u2014\uFF01\uFF08"
      U"\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1C\uFF1E\uFF1F\uFF3B\uFF3D\uFF5B\uFF5D\uFF5F\uFF60\uFF61"
      U"\uFF62\uFF63\uFF64";
  return Marks.find(Code) != std::u32string_view::npos;
}

// Where a link written in running text ends: a blank or a control character (the ideographic space
// of Chinese text is a blank too), or full-width punctuation.
size_t LinkEnd(std::string_view Text, size_t From) {
  for (size_t I = From; I < Text.size();) {
    const auto Byte = static_cast<unsigned char>(Text[I]);
    if (Byte <= 0x20 || Byte == 0x7F) return I;
    const auto [Code, Length] = CodePointAt(Text, I);
    if (Code == 0x3000 || IsFullWidthPunctuation(Code)) return I;
    I += Length;
  }
  return Text.size();
}

// Link without the ASCII punctuation that closes the sentence around it rather than the address: a
// final ".", ",", "!", "?", quote, or a ")" or "]" that opens nowhere in the link, as linkifiers
// read "(http://h/app.apk)" and keep "https://en.wikipedia.org/wiki/Foo_(bar)".
std::string_view WithoutClosingPunctuation(std::string_view Link) {
  const auto Count = [&](char C) { return std::count(Link.begin(), Link.end(), C); };
  while (!Link.empty()) {
    const char Last = Link.back();
    const bool Unbalanced = (Last == ')' && Count(')') > Count('(')) || (Last == ']' && Count(']') > Count('['));
    if (!Unbalanced && !std::strchr(".,!?'\"", Last)) break;
    Link.remove_suffix(1);
  }
  return Link;
}

}  // namespace

std::string FindLink(std::string_view Text) {
  for (size_t At = 0; At < Text.size(); ++At)
    if (SchemeAt(Text, At) > 0) return std::string(WithoutClosingPunctuation(Text.substr(At, LinkEnd(Text, At) - At)));
  return {};
}

std::string ResolveAddress(const std::string& Base, const std::string& Target) {
  const TReference B = TReference::Split(Base);
  TReference R = TReference::Split(Target);
  if (R.Scheme.empty()) {
    if (Base.empty()) throw EHttpError("bad address", THttpFailure::Address);
    R.Scheme = B.Scheme;
    if (!R.HasAuthority) {
      R.HasAuthority = B.HasAuthority;
      R.Authority = B.Authority;
      if (R.Path.empty()) {
        R.Path = B.Path;
        if (!R.HasQuery) {
          R.HasQuery = B.HasQuery;
          R.Query = B.Query;
        }
      } else {
        R.Path = R.Path.front() == '/' ? R.Path : MergePaths(B, R.Path);
      }
    }
  }
  R.Path = RemoveDotSegments(R.Path);
  R.LowerHost();
  if ((R.Scheme != "http" && R.Scheme != "https") || !R.HasAuthority || R.Authority.empty())
    throw EHttpError("unsupported address", THttpFailure::Address);
  if (R.Path.empty()) R.Path.push_back('/');  // not = "/": GCC 12 at -O3 warns of a false overlap there
  return R.Text();
}

std::string WireAddress(const std::string& Address) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Encoded;
  for (const char C : Address) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte <= 0x20 || Byte >= 0x7F || std::strchr("\"<>\\^`{|}", C)) {
      Encoded += '%';
      Encoded += Hex[Byte >> 4];
      Encoded += Hex[Byte & 15];
    } else {
      Encoded += C;
    }
  }
  TUrlHandle Url;
  // The dot segments are resolved already; what stands now (an escaped "%2E%2E") goes as written, also
  // with a libcurl (8.x) that would read escaped dots as dots.
  if (curl_url_set(Url.Handle, CURLUPART_URL, Encoded.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
    throw EHttpError("bad address", THttpFailure::Address);
  return Url.Get(CURLUPART_URL);
}

TURI TURI::Parse(const std::string& Address) {
  TURI U;
  std::string Rest = Address.substr(0, Address.find('#'));
  if (const auto P = Rest.find("://"); P != std::string::npos) {
    U.Protocol = Rest.substr(0, P);
    Rest.erase(0, P + 3);
  }
  const auto PathStart = Rest.find_first_of("/?");
  std::string Authority = Rest.substr(0, PathStart);
  Rest = PathStart == std::string::npos ? std::string() : Rest.substr(PathStart);
  if (const auto At = Authority.rfind('@'); At != std::string::npos) {
    U.UserInfo = Authority.substr(0, At);
    Authority.erase(0, At + 1);
  }
  const auto Colon = Authority.rfind(':');
  if (Colon != std::string::npos && Authority.find(']', Colon) == std::string::npos) {
    U.Host = Authority.substr(0, Colon);
    U.Port = Authority.substr(Colon + 1);
  } else {
    U.Host = Authority;
  }
  auto Query = Rest.find('?');
  if (Query == std::string::npos) Query = Rest.find('=');
  if (Query != std::string::npos) {
    U.Params = Rest.substr(Query);
    Rest.erase(Query);
  }
  const auto Slash = Rest.rfind('/');
  U.Path = Slash == std::string::npos ? std::string("/") : Rest.substr(0, Slash + 1);
  U.Document = Slash == std::string::npos ? Rest : Rest.substr(Slash + 1);
  return U;
}

std::string TrimAddress(const std::string& Address) {
  const auto Blank = [](char C) { return static_cast<unsigned char>(C) <= 0x20 || C == 0x7F; };
  std::string_view Text = Address;
  while (!Text.empty() && Blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
  return std::string(Text);
}

std::string CarryUserInfo(const std::string& From, const std::string& To) {
  const TURI Source = TURI::Parse(From), Target = TURI::Parse(To);
  if (Source.UserInfo.empty() || !Target.UserInfo.empty() || Origin(Source) != Origin(Target)) return To;
  const auto Authority = To.find("://");
  if (Authority == std::string::npos) return To;
  return std::string(To).insert(Authority + 3, Source.UserInfo + "@");
}

std::string TURI::GetFullURI() const {
  std::string Result = Protocol + "://" + Host;
  if (!Port.empty() && Port != "80") Result += ":" + Port;
  return Result + Path + Document + Params;
}
