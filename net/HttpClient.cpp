#include "net/HttpClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void InitCurlOnce() {
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(std::string_view Text) {
  const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  while (!Text.empty() && Blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
  return std::string(Text);
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (size_t I = 0; I < Prefix.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(Text[I])) != Prefix[I]) return false;
  return true;
}

std::int64_t ParseContentLength(const std::string& Value) {
  const std::string Text = Trim(Value);
  std::int64_t Result = -1;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Result);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Result < 0) return -1;
  return Result;
}

// "bytes first-last/total", "bytes first-last/*" or "bytes */total".
void ParseContentRange(std::string_view Value, THttpAnswer& Answer) {
  std::string Text = Trim(Value);
  if (!StartsWithNoCase(Text, "bytes ")) return;
  Text = Trim(std::string_view(Text).substr(6));
  const auto Slash = Text.find('/');
  if (Slash == std::string::npos) return;
  const std::string Range = Text.substr(0, Slash), Total = Text.substr(Slash + 1);
  if (Total != "*") Answer.RangeTotal = ParseContentLength(Total);
  if (const auto Dash = Range.find('-'); Range != "*" && Dash != std::string::npos)
    Answer.RangeFirst = ParseContentLength(Range.substr(0, Dash));
}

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

// An answer with somewhere to go. A 3xx without a Location says nowhere and is a final answer.
bool IsRedirect(const std::string& Location) { return !Location.empty(); }

// Scheme, host and port of an address, lower case, the port filled in from the scheme.
std::string Origin(const TURI& U) {
  std::string Result = U.Protocol + "://" + U.Host + ":";
  Result += !U.Port.empty() ? U.Port : (U.Protocol == "https" ? "443" : "80");
  for (char& C : Result) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Result;
}

// The request headers of one hop, for as long as libcurl needs them.
class THeaderList {
public:
  void Add(const std::string& Line) { FList = curl_slist_append(FList, Line.c_str()); }
  curl_slist* List() const { return FList; }
  ~THeaderList() { curl_slist_free_all(FList); }

private:
  curl_slist* FList = nullptr;
};

}  // namespace

namespace {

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
      for (char& C : R.Scheme) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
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

}  // namespace

std::string ResolveAddress(const std::string& Base, const std::string& Target) {
  const TReference B = TReference::Split(Base);
  TReference R = TReference::Split(Target);
  if (R.Scheme.empty()) {
    if (Base.empty()) throw EHttpError("bad address");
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
  if ((R.Scheme != "http" && R.Scheme != "https") || !R.HasAuthority || R.Authority.empty())
    throw EHttpError("unsupported address");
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
  if (curl_url_set(Url.Handle, CURLUPART_URL, Encoded.c_str(), 0) != CURLUE_OK) throw EHttpError("bad address");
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

std::int64_t THttpAnswer::ResourceLength() const {
  if (Code == 206 || Code == 416) return RangeTotal;
  return ContentLength;
}

std::string THttpAnswer::Validator() const {
  if (!ETag.empty() && ETag.front() == '"') return ETag;  // a weak one ("W/...") cannot ask for a range
  return LastModified;
}

std::string TURI::GetFullURI() const {
  std::string Result = Protocol + "://" + Host;
  if (!Port.empty() && Port != "80") Result += ":" + Port;
  return Result + Path + Document + Params;
}

// The cookies one request collects over its hops, kept in memory (no file) in a share of their own,
// and thrown away when the request ends. The share lets each hop take its handle's cookie settings
// down before the handle is reset, which otherwise loses (leaks) libcurl's list of cookie files.
class TCookieJar {
public:
  explicit TCookieJar(CURL* Curl) : FCurl(Curl), FShare(curl_share_init()) {
    if (!FShare) throw EHttpError("no cookie store");
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  ~TCookieJar() {
    Detach();
    curl_share_cleanup(FShare);
  }
  TCookieJar(const TCookieJar&) = delete;
  TCookieJar& operator=(const TCookieJar&) = delete;

  // After the handle is reset: the cookie engine on, with these cookies.
  void Attach() {
    curl_easy_setopt(FCurl, CURLOPT_SHARE, FShare);
    curl_easy_setopt(FCurl, CURLOPT_COOKIEFILE, "");
  }
  // Before the handle is reset: the engine off; the cookies stay in the share.
  void Detach() {
    curl_easy_setopt(FCurl, CURLOPT_COOKIEFILE, nullptr);
    curl_easy_setopt(FCurl, CURLOPT_SHARE, nullptr);
  }

  // Every cookie held, one line each, to tell whether a hop is asked again with the same ones.
  std::string Text() const {
    curl_slist* List = nullptr;
    if (curl_easy_getinfo(FCurl, CURLINFO_COOKIELIST, &List) != CURLE_OK) return {};
    std::string Result;
    for (const curl_slist* Item = List; Item; Item = Item->next) Result.append(Item->data).append("\n");
    curl_slist_free_all(List);
    return Result;
  }
  // A digest of the cookies held: what tells two askings of one address apart, in constant space.
  std::size_t Digest() const { return std::hash<std::string>{}(Text()); }

private:
  CURL* FCurl;
  CURLSH* FShare;
};

// What one request learns of its answer, filled in by libcurl's callbacks.
struct THttpClient::TExchange {
  TExchange(THttpClient* AClient, TMethod AMethod, std::string AAddress, int AFd, TResume AResume)
      : Client(AClient), Method(AMethod), Address(std::move(AAddress)), Fd(AFd), Resume(std::move(AResume)) {}
  THttpClient* Client;
  TMethod Method;
  std::string Address;  // as requested, with the user name and password it carries
  int Fd;
  TResume Resume;
  bool FirstByteOnly = false;  // a GET of the first byte in place of a refused HEAD
  THttpAnswer Answer;
  bool Chunked = false;
  bool Connected = false;
  bool StoppedAfterHeaders = false;
  bool WriteFailed = false;
  bool RangeMismatch = false;
  bool Accepting = false;     // the body of this answer goes into the file
  std::int64_t Base = 0;      // bytes of the resource already in the file before this body
  std::int64_t Received = 0;  // bytes of this body
  Clock::time_point LastActivity = Clock::now();

  bool Stopped() const { return Client->Stop.Stopped(); }

  static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
    auto& X = *static_cast<TExchange*>(User);
    const size_t Length = Size * Count;
    const std::string_view Line(Data, Length);
    X.LastActivity = Clock::now();
    if (X.Stopped()) return 0;
    THttpAnswer& A = X.Answer;
    const auto Value = [&](size_t NameLength) { return Trim(Line.substr(NameLength)); };
    if (StartsWithNoCase(Line, "http/")) {
      // A new status line: an interim 1xx answer or a new answer after a redirect.
      A = THttpAnswer{};
      X.Chunked = false;
      const auto Space = Line.find(' ');
      A.Code = Space == std::string_view::npos ? 0 : std::atol(std::string(Line.substr(Space + 1, 3)).c_str());
    } else if (StartsWithNoCase(Line, "location:")) {
      A.Location = Value(9);
    } else if (StartsWithNoCase(Line, "content-length:")) {
      A.ContentLength = ParseContentLength(Value(15));
    } else if (StartsWithNoCase(Line, "content-range:")) {
      ParseContentRange(Line.substr(14), A);
    } else if (StartsWithNoCase(Line, "content-type:")) {
      A.ContentType = Value(13);
    } else if (StartsWithNoCase(Line, "content-disposition:")) {
      A.ContentDisposition = Value(20);
    } else if (StartsWithNoCase(Line, "etag:")) {
      A.ETag = Value(5);
    } else if (StartsWithNoCase(Line, "last-modified:")) {
      A.LastModified = Value(14);
    } else if (StartsWithNoCase(Line, "transfer-encoding:")) {
      X.Chunked = Value(18).find("chunked") != std::string::npos;
    } else if (Trim(Line).empty() && A.Code >= 200) {
      if (X.Chunked) A.ContentLength = -1;  // the chunks say how long the body is, not the header
      return X.HeadersComplete() ? Length : 0;
    }
    return Length;
  }

  // Decides, once an answer's headers are in, whether its body is wanted.
  bool HeadersComplete() {
    if (Method == TMethod::Head) return true;
    if (Method == TMethod::HeadersOnlyGet || IsRedirect(Answer.Location) || Answer.Code < 200 || Answer.Code >= 300) {
      StoppedAfterHeaders = true;
      return false;
    }
    if (!StartBody()) {
      RangeMismatch = true;
      StoppedAfterHeaders = true;
      return false;
    }
    Accepting = true;
    Client->Reached(Address, Answer);
    if (Client->OnWorkBegin) Client->OnWorkBegin(std::max<std::int64_t>(Answer.ResourceLength(), 0));
    return true;
  }

  // Places the file where this body goes: after the earlier bytes for the range asked for, at the
  // start (what was there dropped) for a whole resource. False for a range that was not asked for.
  bool StartBody() {
    if (Answer.Code == 206) {
      if (Resume.Offset <= 0 || Answer.RangeFirst != Resume.Offset) return false;
      Base = Resume.Offset;
    }
    if (::ftruncate(Fd, Base) != 0 || ::lseek(Fd, Base, SEEK_SET) != Base) {
      WriteFailed = true;
      return false;
    }
    return true;
  }

  // libcurl hands the body over in pieces of at most 16 KiB; they are gathered into blocks so that
  // the file and the progress report see far fewer, larger writes.
  static constexpr size_t BlockSize = 256 * 1024;
  std::vector<char> Pending;
  Clock::time_point LastFlush = Clock::now();

  static size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
    auto& X = *static_cast<TExchange*>(User);
    const size_t Length = Size * Count;
    X.LastActivity = Clock::now();
    if (X.Stopped()) return 0;
    if (!X.Accepting) return Length;
    X.Pending.insert(X.Pending.end(), Data, Data + Length);
    if (X.Pending.size() >= BlockSize && !X.Flush()) return 0;
    return Length;
  }

  // Writes the gathered bytes to the file and reports the count so far.
  bool Flush() {
    if (Pending.empty()) return true;
    for (size_t Done = 0; Done < Pending.size();) {
      const ssize_t Written = ::write(Fd, Pending.data() + Done, Pending.size() - Done);
      if (Written < 0 && errno == EINTR) continue;
      if (Written <= 0) {
        WriteFailed = true;
        return false;
      }
      Done += static_cast<size_t>(Written);
    }
    Received += static_cast<std::int64_t>(Pending.size());
    Pending.clear();
    LastFlush = Clock::now();
    if (Client->OnWork) Client->OnWork(Base + Received);
    return true;
  }

  // The connection is up: from here on, each wait for data has the whole read time-out.
  static int OnConnected(void* User, char*, char*, int, int) {
    auto& X = *static_cast<TExchange*>(User);
    X.Connected = true;
    X.LastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& X = *static_cast<TExchange*>(User);
    if (X.Stopped()) return 1;
    // A slow server still sees its bytes reach the file and the progress bar promptly.
    if (!X.Pending.empty() && Clock::now() - X.LastFlush > std::chrono::milliseconds(250) && !X.Flush()) return 1;
    const long Limit = X.Client->ReadTimeout;
    if (Limit <= 0 || !X.Connected) return 0;  // connecting has a limit of its own
    const auto Idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - X.LastActivity);
    return Idle.count() > Limit ? 1 : 0;
  }
};

THttpClient::THttpClient() {
  InitCurlOnce();
  FCurl = curl_easy_init();
  if (!FCurl) throw EHttpError("no HTTP handle");
}

THttpClient::~THttpClient() { curl_easy_cleanup(static_cast<CURL*>(FCurl)); }

std::string THttpClient::DefaultUserAgent() { return "ZhuQingTing_QRCode/" ZQT_VERSION; }

void THttpClient::Head(const std::string& Address) { Request(Address, TMethod::Head, -1, {}); }

void THttpClient::Get(const std::string& Address, int Fd, const TResume& Resume) {
  Request(Address, TMethod::Get, Fd, Resume);
}

void THttpClient::Reached(const std::string& Address, const THttpAnswer& Answer) {
  FURL = TURI::Parse(Address);
  FAddress = Address;
  FAnswer = Answer;
}

namespace {
// Each hop as asked: method, address and a digest of the cookies sent. Asking one again can only
// bring the same answers again, so a chain stops at the first repeat. What is kept grows with the
// hops, not with the cookies they collect.
class THopLog {
public:
  bool Insert(int Method, const std::string& Address, std::size_t CookieDigest) {
    return FAsked.insert(std::to_string(Method) + ' ' + std::to_string(CookieDigest) + ' ' + Address).second;
  }

private:
  std::set<std::string> FAsked;
};
}  // namespace

void THttpClient::Request(const std::string& Address, TMethod Method, int Fd, const TResume& Resume) {
  // Addresses are kept as written; only what goes on the wire is encoded.
  const std::string Link = ResolveAddress({}, TrimAddress(Address));
  std::string Current = Link;
  const bool WantsBody = Method == TMethod::Get;
  TCookieJar Cookies(static_cast<CURL*>(FCurl));
  THopLog Asked;
  Asked.Insert(static_cast<int>(Method), Current, Cookies.Digest());
  bool FirstByteOnly = false;
  for (int Redirects = 0;;) {
    TExchange X{this, Method, CarryUserInfo(Link, Current), Fd, Resume};
    X.FirstByteOnly = FirstByteOnly;
    Perform(X, Cookies);
    Reached(X.Address, X.Answer);
    const THttpAnswer& A = X.Answer;
    if (HandleRedirects && IsRedirect(A.Location) && ++Redirects < RedirectMaximum) {
      const std::string Next = ResolveAddress(Current, A.Location);
      const TMethod NextMethod =
          (A.Code == 302 || A.Code == 303) && Method == TMethod::Head ? TMethod::HeadersOnlyGet : Method;
      if (Asked.Insert(static_cast<int>(NextMethod), Next, Cookies.Digest())) {
        Current = Next;
        Method = NextMethod;
        continue;
      }
    } else if (Method == TMethod::Head && A.Code >= 400 && !FirstByteOnly) {
      // Servers that refuse HEAD (links signed for GET only, servers without it) are asked once more,
      // for the headers of a GET of the first byte.
      FirstByteOnly = true;
      Method = TMethod::HeadersOnlyGet;
      continue;
    }
    // A redirect still standing (the limit, or a loop) is final for the headers; a download has no body.
    if (IsRedirect(A.Location) && !WantsBody) return;
    if (FirstByteOnly && A.Code == 416 && A.RangeTotal == 0) return;  // an empty resource has no first byte
    if (A.Code < 200 || A.Code >= 300 || IsRedirect(A.Location)) throw EHttpAnswer("HTTP " + std::to_string(A.Code));
    if (X.RangeMismatch) throw EHttpAnswer("not the range asked for");
    return;
  }
}

void THttpClient::Perform(TExchange& X, TCookieJar& Cookies) {
  CURL* Curl = static_cast<CURL*>(FCurl);
  const TMethod Method = X.Method;
  Cookies.Detach();
  curl_easy_reset(Curl);
  Cookies.Attach();
  const std::string Wire = WireAddress(X.Address);
  THeaderList Headers;
  Headers.Add("Accept-Encoding: identity");
  if (X.FirstByteOnly) Headers.Add("Range: bytes=0-0");
  if (Method == TMethod::Get && X.Resume.Offset > 0) {
    Headers.Add("Range: bytes=" + std::to_string(X.Resume.Offset) + "-");
    Headers.Add("If-Range: " + X.Resume.Validator);
  }
  curl_easy_setopt(Curl, CURLOPT_URL, Wire.c_str());
  curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers.List());
  curl_easy_setopt(Curl, CURLOPT_USERAGENT, UserAgent.c_str());
  curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(Curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CaFile.empty()) curl_easy_setopt(Curl, CURLOPT_CAINFO, CaFile.c_str());
  if (ConnectTimeout > 0) curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeout);
  curl_easy_setopt(Curl, CURLOPT_NOBODY, Method == TMethod::Head ? 1L : 0L);
  curl_easy_setopt(Curl, CURLOPT_HTTPGET, Method == TMethod::Head ? 0L : 1L);
  // Where only the headers are wanted, the length is read by us: a bogus one is "unknown", not an error.
  curl_easy_setopt(Curl, CURLOPT_IGNORE_CONTENT_LENGTH, Method == TMethod::Get ? 0L : 1L);
  curl_easy_setopt(Curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(Curl, CURLOPT_HEADERFUNCTION, &TExchange::OnHeader);
  curl_easy_setopt(Curl, CURLOPT_HEADERDATA, &X);
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, &TExchange::OnBody);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &X);
  curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, &TExchange::OnProgress);
  curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, &X);
  curl_easy_setopt(Curl, CURLOPT_PREREQFUNCTION, &TExchange::OnConnected);
  curl_easy_setopt(Curl, CURLOPT_PREREQDATA, &X);
  X.Pending.reserve(Method == TMethod::Get ? TExchange::BlockSize + CURL_MAX_WRITE_SIZE : 0);
  const CURLcode Result = curl_easy_perform(Curl);
  curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, nullptr);
  if (X.Accepting && !X.WriteFailed && !X.Flush()) throw EHttpError("write failed");  // also what came before a failure
  if (X.Stopped()) throw EHttpStopped("stopped");
  if (Result == CURLE_WRITE_ERROR && X.StoppedAfterHeaders && !X.WriteFailed) return;
  if (Result != CURLE_OK) throw EHttpError(curl_easy_strerror(Result));
  if (Method == TMethod::Get && X.Accepting && X.Answer.ContentLength >= 0 && X.Received != X.Answer.ContentLength)
    throw EHttpError("connection lost");
}
