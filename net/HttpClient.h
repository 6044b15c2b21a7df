#pragma once
// HTTP client of the two download workers, over libcurl.
//
// Redirects are followed by our own loop so that every hop is checked (http and https only, TLS
// always verified), relative targets are resolved against the address before them, and the final
// address is known exactly. No proxy and no request header of our own are set.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class EHttpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The parts of an address that the dialog shows and uses.
struct TURI {
  std::string Protocol, Host, Port, Path, Document, Params;
  static TURI Parse(const std::string& Address);
  // Scheme, "://", host, ":port" unless the port is empty or 80, path, document name and query.
  std::string GetFullURI() const;
};

// Target (absolute or relative, as written in a link or a Location header) resolved against Base as
// text: nothing is encoded or decoded, the fragment is dropped. Raises EHttpError unless the result is
// an http or https address.
std::string ResolveAddress(const std::string& Base, const std::string& Target);
// The address as it goes on the wire: spaces, controls and bytes beyond ASCII percent-encoded, escapes
// already there kept. Raises EHttpError for an address that still cannot be parsed.
std::string WireAddress(const std::string& Address);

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
  std::string CaFile;       // extra certificate authority file; empty uses the system's store
  std::function<void(std::int64_t Expected)> OnWorkBegin;  // 0 when the length is unknown
  std::function<void(std::int64_t CountSoFar)> OnWork;

  // Asks for the headers of Address, following redirects; raises EHttpError unless the final answer
  // is a success.
  void Head(const std::string& Address);
  // Writes the body of the final answer into the open file descriptor as it arrives.
  void Get(const std::string& Address, int Fd);

  const TURI& URL() const { return FURL; }
  // Content-Length of the final answer, or -1 when missing or not a number.
  std::int64_t ContentLength() const { return FContentLength; }
  long ResponseCode() const { return FResponseCode; }

private:
  struct TExchange;
  enum class TMethod { Head, HeadersOnlyGet, Get };

  void Request(const std::string& Address, TMethod Method, int Fd);
  void Perform(TExchange& Exchange, const std::string& Address, TMethod Method, TCookieJar& Cookies);

  void* FCurl;
  TURI FURL;
  std::int64_t FContentLength = -1;
  long FResponseCode = 0;
};
