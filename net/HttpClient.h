#pragma once
// HTTP client of the two download workers, over libcurl.
//
// Redirects are followed by our own loop so that every hop is checked (http and https only, TLS
// always verified), relative targets are resolved against the address before them, and the final
// address is known exactly. The session's proxy is used: the environment's as libcurl reads it, else
// the one ProxyFor names. Every request says who asks (User-Agent) and that the body is wanted as it
// is stored (Accept-Encoding: identity).
#include "net/Address.h"
#include "net/HttpError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Shared between a window and the requests it started: once stopped, a running request ends at its
// next callback (well within a second) and reads nothing more.
class TStopToken {
public:
  void Stop() const { FStopped->store(true); }
  bool Stopped() const { return FStopped->load(); }

private:
  std::shared_ptr<std::atomic<bool>> FStopped = std::make_shared<std::atomic<bool>>(false);
};

// The cookies of one window's requests: what its resolution collected goes with its download. Shared
// by copying, held in memory only, never written anywhere.
class TCookieStore {
public:
  // Cookies in libcurl's one-line (Netscape) form.
  std::vector<std::string> Lines() const {
    const std::lock_guard Lock(FShared->Mutex);
    return FShared->Lines;
  }
  void Keep(std::vector<std::string> Lines) const {
    const std::lock_guard Lock(FShared->Mutex);
    FShared->Lines = std::move(Lines);
  }

private:
  struct TShared {
    std::mutex Mutex;
    std::vector<std::string> Lines;
  };
  std::shared_ptr<TShared> FShared = std::make_shared<TShared>();
};

// The headers of one answer that the workers look at.
struct THttpAnswer {
  long Code = 0;
  std::string Phrase;  // the status line's reason phrase ("Not Found"); none over HTTP/2
  std::string Location, ContentType, ContentDisposition, ETag, LastModified;
  std::int64_t ContentLength = -1;  // -1 when missing or not a number
  // Content-Range "bytes first-last/total": -1 where missing or "*".
  std::int64_t RangeFirst = -1, RangeTotal = -1;
  // The length of the whole resource: a range's total, else the Content-Length; -1 when unknown.
  std::int64_t ResourceLength() const;
  // What a later request may send in If-Range: a strong ETag, else Last-Modified; empty when neither.
  std::string Validator() const;
};

// A download that goes on where an earlier one stopped: the bytes from Offset are asked for with
// Range, and only if the resource is still the one Validator names (If-Range).
struct TResume {
  std::int64_t Offset = 0;
  std::string Validator;
};

class TCookieJar;

class THttpClient {
public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  bool HandleRedirects = false;
  int RedirectMaximum = 15;
  long ConnectTimeout = 0;  // ms; 0 keeps the system's own limit
  long ReadTimeout = 0;     // ms without any byte received; 0 waits without limit
  std::string CaFile;       // certificate authorities; empty: the session's (SSL_CERT_FILE) or the system's
  std::string UserAgent = DefaultUserAgent();
  TStopToken Stop;
  TCookieStore Cookies;  // sent with every request, and what the answers set kept there
  // Where the environment names no proxy: the proxy for an address ("" for none), as the desktop's
  // settings say; unset, libcurl's own rules apply.
  std::function<std::string(const std::string& Address)> ProxyFor;
  // The body is about to be written: the whole resource's length (0 when unknown). Answer() and
  // Address() describe the answer it comes with.
  std::function<void(std::int64_t Expected)> OnWorkBegin;
  // Bytes of the resource in the file so far (with a resumed download, the earlier ones included).
  std::function<void(std::int64_t CountSoFar)> OnWork;

  static std::string DefaultUserAgent();

  // Asks for the headers of Address, following redirects; a server that refuses HEAD (any error, or no
  // answer at all) is asked once more with a GET of its first byte. Raises EHttpError unless the final
  // answer is a success; a redirect loop is a failure.
  void Head(const std::string& Address);
  // Writes the body of the final answer into the open file descriptor as it arrives. With a resume, a
  // 206 from Resume.Offset of the same version is appended there; a 200 (the resource changed)
  // replaces what the file held. Ends only when the file holds the whole length the server declared:
  // a short answer is asked once more for the rest, then raises EHttpError with the bytes kept.
  void Get(const std::string& Address, int Fd, const TResume& Resume = {});

  const TURI& URL() const { return FURL; }
  // The final address as requested, with the link's user name and password where they were sent to it.
  const std::string& Address() const { return FAddress; }
  const THttpAnswer& Answer() const { return FAnswer; }
  // Length of the whole resource the final answer speaks of, or -1 when unknown.
  std::int64_t ContentLength() const { return FAnswer.ResourceLength(); }
  long ResponseCode() const { return FAnswer.Code; }

private:
  struct TExchange;
  enum class TMethod { Head, HeadersOnlyGet, Get };

  // The bytes of the resource in the file when the request ends (for a GET).
  std::int64_t Request(const std::string& Address, TMethod Method, int Fd, const TResume& Resume);
  void Perform(TExchange& Exchange, TCookieJar& Jar);
  struct TProxy {
    std::string Desktop;  // the desktop's proxy, set on the request; empty where the environment's applies
    bool Configured;      // the environment or the desktop names a proxy for the scheme
  };
  TProxy ProxyOf(const std::string& WireAddress) const;
  bool Whole(std::int64_t Have) const;
  void Reached(const std::string& Address, const THttpAnswer& Answer);
  std::string CertificateAuthorities() const;

  void* FCurl;
  TURI FURL;
  std::string FAddress;
  THttpAnswer FAnswer;
};
