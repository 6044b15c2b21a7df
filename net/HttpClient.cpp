#include "net/HttpClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <unordered_map>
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

// The failure an error status stands for; a proxy's 407 is its own kind.
EHttpAnswer StatusError(const THttpAnswer& A) {
  EHttpAnswer Failed("HTTP " + std::to_string(A.Code), A.Code == 407 ? THttpFailure::ProxyAuth : THttpFailure::Status);
  Failed.Status = A.Code;
  Failed.Phrase = A.Phrase;
  return Failed;
}

// What kind of failure libcurl's result is. A proxy that refuses the tunnel with 407 asks for a
// password, whatever libcurl makes of it.
THttpFailure FailureOf(CURL* Curl, CURLcode Result, bool TimedOut) {
  long ConnectCode = 0;
  curl_easy_getinfo(Curl, CURLINFO_HTTP_CONNECTCODE, &ConnectCode);
  if (ConnectCode == 407) return THttpFailure::ProxyAuth;
  switch (Result) {
    case CURLE_OPERATION_TIMEDOUT: return THttpFailure::Timeout;
    case CURLE_ABORTED_BY_CALLBACK: return TimedOut ? THttpFailure::Timeout : THttpFailure::Other;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return THttpFailure::Resolve;
    case CURLE_COULDNT_CONNECT: return THttpFailure::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return THttpFailure::Certificate;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: return THttpFailure::Lost;
    default: return THttpFailure::Other;
  }
}

// An answer with somewhere to go. A 3xx without a Location says nowhere and is a final answer.
bool IsRedirect(const std::string& Location) { return !Location.empty(); }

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

std::int64_t THttpAnswer::ResourceLength() const {
  if (Code == 206 || Code == 416) return RangeTotal;
  return ContentLength;
}

std::string THttpAnswer::Validator() const {
  if (!ETag.empty() && ETag.front() == '"') return ETag;  // a weak one ("W/...") cannot ask for a range
  return LastModified;
}

// The cookies one request collects over its hops, kept in memory (no file) in a share of their own,
// and thrown away when the request ends. The share lets each hop take its handle's cookie settings
// down before the handle is reset, which otherwise loses (leaks) libcurl's list of cookie files.
class TCookieJar {
public:
  // Starts with the cookies of the store; what the request ends with goes back there.
  TCookieJar(CURL* Curl, const TCookieStore& Store) : FCurl(Curl), FShare(curl_share_init()), FStore(Store) {
    if (!FShare) throw EHttpError("no cookie store");
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    Attach();
    for (const std::string& Line : Store.Lines()) curl_easy_setopt(FCurl, CURLOPT_COOKIELIST, Line.c_str());
  }
  ~TCookieJar() {
    FStore.Keep(Lines());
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

  // Every cookie held, one line each.
  std::vector<std::string> Lines() const {
    curl_slist* List = nullptr;
    if (curl_easy_getinfo(FCurl, CURLINFO_COOKIELIST, &List) != CURLE_OK) return {};
    std::vector<std::string> Result;
    for (const curl_slist* Item = List; Item; Item = Item->next) Result.emplace_back(Item->data);
    curl_slist_free_all(List);
    return Result;
  }
  // A digest of the cookies held: what tells two askings of one address apart, in constant space.
  std::size_t Digest() const {
    std::string Text;
    for (const std::string& Line : Lines()) Text.append(Line).append("\n");
    return std::hash<std::string>{}(Text);
  }

private:
  CURL* FCurl;
  CURLSH* FShare;
  const TCookieStore FStore;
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
  bool HeadersDone = false;  // the final answer's headers are in: what follows in the header callback are trailers
  bool Connected = false;
  bool StoppedAfterHeaders = false;
  bool WriteFailed = false;
  int WriteErrno = 0;
  bool TimedOut = false;  // ended by the read time-out
  bool Proxied = false;   // a proxy may carry the request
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
    if (X.HeadersDone) return Length;  // a chunked body's trailer says nothing of the body's headers
    THttpAnswer& A = X.Answer;
    const auto Value = [&](size_t NameLength) { return Trim(Line.substr(NameLength)); };
    if (StartsWithNoCase(Line, "http/")) {
      // A new status line: an interim 1xx answer or a new answer after a redirect.
      A = THttpAnswer{};
      X.Chunked = false;
      const auto Space = Line.find(' ');
      A.Code = Space == std::string_view::npos ? 0 : std::atol(std::string(Line.substr(Space + 1, 3)).c_str());
      if (Space != std::string_view::npos && Line.size() > Space + 4) A.Phrase = Trim(Line.substr(Space + 4));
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
      X.HeadersDone = true;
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
      if (Resume.Offset <= 0 || Answer.RangeFirst != Resume.Offset || !SameVersion()) return false;
      Base = Resume.Offset;
    }
    if (::ftruncate(Fd, Base) != 0 || ::lseek(Fd, Base, SEEK_SET) != Base) {
      WriteFailed = true;
      WriteErrno = errno;
      return false;
    }
    return true;
  }

  // Whether a range answer speaks of the version the earlier bytes are of: a server that ignores
  // If-Range names another (or none) in the validator asked with, its ETag for an ETag and its
  // Last-Modified for a date (beside which it may send a weak ETag). Without a validator, only an
  // answer that names none.
  bool SameVersion() const {
    if (Resume.Validator.empty()) return Answer.ETag.empty() && Answer.LastModified.empty();
    const bool ByTag = Resume.Validator.front() == '"';
    return (ByTag ? Answer.ETag : Answer.LastModified) == Resume.Validator;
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
        WriteErrno = Written < 0 ? errno : ENOSPC;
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
    // Connecting and the TLS handshake count as waiting, unless they have a limit of their own.
    const long Limit = X.Client->ReadTimeout;
    if (Limit <= 0 || (!X.Connected && X.Client->ConnectTimeout > 0)) return 0;
    const auto Idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - X.LastActivity);
    X.TimedOut = Idle.count() > Limit;
    return X.TimedOut ? 1 : 0;
  }
};

THttpClient::THttpClient() {
  InitCurlOnce();
  FCurl = curl_easy_init();
  if (!FCurl) throw EHttpError("no HTTP handle");
}

THttpClient::~THttpClient() { curl_easy_cleanup(static_cast<CURL*>(FCurl)); }

std::string THttpClient::DefaultUserAgent() { return "ZhuQingTing_QRCode/" ZQT_VERSION; }

// The session may name its own store of certificate authorities, as OpenSSL reads it; libcurl reads
// only the one it was built with.
std::string THttpClient::CertificateAuthorities() const {
  if (!CaFile.empty()) return CaFile;
  const char* Session = std::getenv("SSL_CERT_FILE");
  return Session ? Session : "";
}

void THttpClient::Head(const std::string& Address) { Request(Address, TMethod::Head, -1, {}); }

void THttpClient::Get(const std::string& Address, int Fd, const TResume& Resume) {
  std::int64_t Have = Request(Address, TMethod::Get, Fd, Resume);
  if (Whole(Have)) return;
  // A range answer that stopped short of the length it declared: once more for the rest, as long as
  // the server still serves the version asked for.
  Have = Request(FAddress, TMethod::Get, Fd, {Have, Resume.Validator});
  if (!Whole(Have)) throw EHttpError("the answer is shorter than the file", THttpFailure::Lost);
}

// Whether Have bytes are the whole resource the final answer declared (a range's total, or the length
// of a whole answer); true where it declared none.
bool THttpClient::Whole(std::int64_t Have) const {
  const std::int64_t Total = FAnswer.ResourceLength();
  return Total < 0 || Have == Total;
}

void THttpClient::Reached(const std::string& Address, const THttpAnswer& Answer) {
  FURL = TURI::Parse(Address);
  FAddress = Address;
  FAnswer = Answer;
}

namespace {
// Each hop as asked: method, address and a digest of the cookies sent. Asking one again can only
// bring the same answers again, so a chain stops at the first repeat; and an address asked more than
// three times is a loop whatever its cookies (a server that sets a fresh one on every hop). What is
// kept grows with the hops, not with the cookies they collect.
class THopLog {
public:
  // False for a loop.
  bool Insert(int Method, const std::string& Address, std::size_t CookieDigest) {
    if (++FTimes[Address] > 3) return false;
    return FAsked.insert(std::to_string(Method) + ' ' + std::to_string(CookieDigest) + ' ' + Address).second;
  }

private:
  std::set<std::string> FAsked;
  std::unordered_map<std::string, int> FTimes;
};
}  // namespace

std::int64_t THttpClient::Request(const std::string& Address, TMethod Method, int Fd, const TResume& Resume) {
  // Addresses are kept as written; only what goes on the wire is encoded.
  const std::string Link = ResolveAddress({}, TrimAddress(Address));
  std::string Current = Link;
  const bool WantsBody = Method == TMethod::Get;
  TCookieJar Jar(static_cast<CURL*>(FCurl), Cookies);
  THopLog Asked;
  Asked.Insert(static_cast<int>(Method), Current, Jar.Digest());
  bool FirstByteOnly = false;
  for (int Redirects = 0;;) {
    TExchange X{this, Method, CarryUserInfo(Link, Current), Fd, Resume};
    X.FirstByteOnly = FirstByteOnly;
    try {
      Perform(X, Jar);
    } catch (const EHttpStopped&) {
      throw;
    } catch (const EHttpError&) {
      // A server that drops or never answers a HEAD it has taken is asked as one that refuses it. Through
      // a proxy, what never answers may be the proxy itself: asked again, it would only double the wait.
      if (Method != TMethod::Head || FirstByteOnly || !X.Connected || (X.Proxied && X.TimedOut)) throw;
      FirstByteOnly = true;
      Method = TMethod::HeadersOnlyGet;
      continue;
    }
    Reached(X.Address, X.Answer);
    const THttpAnswer& A = X.Answer;
    if (HandleRedirects && IsRedirect(A.Location) && ++Redirects < RedirectMaximum) {
      const std::string Next = ResolveAddress(Current, A.Location);
      const TMethod NextMethod =
          (A.Code == 302 || A.Code == 303) && Method == TMethod::Head ? TMethod::HeadersOnlyGet : Method;
      if (!Asked.Insert(static_cast<int>(NextMethod), Next, Jar.Digest()))
        throw EHttpAnswer("redirect loop", THttpFailure::Loop);
      Current = Next;
      Method = NextMethod;
      continue;
    }
    if (Method == TMethod::Head && A.Code >= 400 && !FirstByteOnly) {
      // Servers that refuse HEAD (links signed for GET only, servers without it) are asked once more,
      // for the headers of a GET of the first byte.
      FirstByteOnly = true;
      Method = TMethod::HeadersOnlyGet;
      continue;
    }
    // A redirect still standing at the limit is final for the headers; a download has no body.
    if (IsRedirect(A.Location) && !WantsBody) return 0;
    if (FirstByteOnly && A.Code == 416 && A.RangeTotal == 0) return 0;  // an empty resource has no first byte
    if (WantsBody && A.Code == 416 && Resume.Offset > 0 && A.RangeTotal == Resume.Offset) {
      // The partial file is already whole: nothing after its last byte.
      if (!X.SameVersion()) throw EHttpAnswer("another version");
      return Resume.Offset;
    }
    if (A.Code < 200 || A.Code >= 300 || IsRedirect(A.Location)) throw StatusError(A);
    if (X.RangeMismatch) throw EHttpAnswer("not the range asked for");
    return X.Base + X.Received;
  }
}

// The proxy the desktop names for an address, where the environment names none for its scheme (libcurl
// then reads the environment itself, no_proxy included); and whether a proxy may carry the request.
THttpClient::TProxy THttpClient::ProxyOf(const std::string& Wire) const {
  // libcurl reads http_proxy in lower case only (HTTP_PROXY can be set by a web server's client).
  static constexpr const char* HttpNames[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
  static constexpr const char* HttpsNames[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  const bool Secure = Wire.starts_with("https:");
  for (const char* Name : Secure ? std::span<const char* const>(HttpsNames) : std::span<const char* const>(HttpNames))
    if (const char* Value = std::getenv(Name); Value && *Value) return {{}, true};
  std::string Desktop = ProxyFor ? ProxyFor(Wire) : std::string();
  const bool Configured = !Desktop.empty();
  return {std::move(Desktop), Configured};
}

void THttpClient::Perform(TExchange& X, TCookieJar& Jar) {
  CURL* Curl = static_cast<CURL*>(FCurl);
  const TMethod Method = X.Method;
  Jar.Detach();
  curl_easy_reset(Curl);
  Jar.Attach();
  const std::string Wire = WireAddress(X.Address);
  const TProxy Proxy = ProxyOf(Wire);
  X.Proxied = Proxy.Configured;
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
  curl_easy_setopt(Curl, CURLOPT_PATH_AS_IS, 1L);  // WireAddress has made the path what is to be sent
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  if (!Proxy.Desktop.empty()) curl_easy_setopt(Curl, CURLOPT_PROXY, Proxy.Desktop.c_str());
  // Through a proxy's tunnel (https), only the origin server's answer counts: the proxy's "200
  // Connection established" would otherwise read as the final answer, and its blank line as the end
  // of its headers.
  curl_easy_setopt(Curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const std::string Authorities = CertificateAuthorities(); !Authorities.empty())
    curl_easy_setopt(Curl, CURLOPT_CAINFO, Authorities.c_str());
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
  if (X.Accepting && !X.WriteFailed) X.Flush();  // also what came before a failure
  if (X.Stopped()) throw EHttpStopped("stopped");
  if (X.WriteFailed) {
    EHttpError Failed("write failed", THttpFailure::Write);
    Failed.Errno = X.WriteErrno;
    throw Failed;
  }
  if (Result == CURLE_WRITE_ERROR && X.StoppedAfterHeaders) return;
  if (Result != CURLE_OK) throw EHttpError(curl_easy_strerror(Result), FailureOf(Curl, Result, X.TimedOut));
  if (Method == TMethod::Get && X.Accepting && X.Answer.ContentLength >= 0 && X.Received != X.Answer.ContentLength)
    throw EHttpError("connection lost", THttpFailure::Lost);
}
