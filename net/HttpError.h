#pragma once
// What the HTTP client and its address helpers raise, with what kind of failure it was, so that the
// dialog can say why in a few words.
#include <stdexcept>
#include <string>

enum class THttpFailure {
  Other,
  Address,      // not an http or https address, or one that cannot be parsed
  Status,       // the server answered with an error status (Status, Phrase)
  Loop,         // redirects that never reach an answer
  Timeout,      // no connection, or no data, within the time allowed
  Resolve,      // the host's name is unknown
  Connect,      // the connection was refused or could not be made
  Certificate,  // the server's certificate is not trusted
  ProxyAuth,    // the proxy asks for a password (407)
  Lost,         // the connection ended before the whole answer
  Write,        // the file could not be written (Errno)
};

class EHttpError : public std::runtime_error {
public:
  explicit EHttpError(const std::string& What, THttpFailure AKind = THttpFailure::Other)
      : std::runtime_error(What), Kind(AKind) {}
  THttpFailure Kind;
  long Status = 0;     // for Status: the code
  std::string Phrase;  // for Status: the reason phrase, as the server gave it (none over HTTP/2)
  int Errno = 0;       // for Write: the system's error
};
// The server answered, but not with what was asked for (an error status, a range not where asked).
class EHttpAnswer : public EHttpError {
public:
  using EHttpError::EHttpError;
};
// The transfer was stopped by its owner.
class EHttpStopped : public EHttpError {
public:
  using EHttpError::EHttpError;
};
