/*
 * Runs a small HTTP or HTTPS server on the loopback interface, with replies chosen by a handler
 * that the test supplies. One thread accepts connections and gives each its own thread, which runs
 * Serve and calls ServeOne once per request until the connection is to end. ServeOne records the
 * request, asks the handler for a TReply and then plays it, including stalls, cuts and resets. The
 * free functions build common replies. The threads share FStopping, which ends their waits, and
 * the request list, which FMutex guards.
 */
#include "tests/support/HttpServer.h"

#include <QProcess>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>

// Head ends without a line break because ServeOne appends the blank line. Each line in
// ExtraHeaders must therefore bring its own "\r\n".
TReply Answer(int Code, const std::string& Body, const std::string& ExtraHeaders) {
  TReply R;
  R.Head = "HTTP/1.1 " + std::to_string(Code) + " X\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n" +
           ExtraHeaders + "Connection: close";
  R.Body = Body;
  return R;
}

TReply KeptAlive(int Code, const std::string& Body, const std::string& ExtraHeaders) {
  TReply R = Answer(Code, Body, ExtraHeaders);
  // The last "close" is the one Answer put at the end, so the same word inside ExtraHeaders stays
  // untouched.
  R.Head.replace(R.Head.rfind("close"), 5, "keep-alive");
  return R;
}

std::string HeaderValue(const TRequest& Request, const std::string& Name) {
  const auto Lower = [](std::string Text) {
    for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
  };
  // The leading line break makes the name match at the start of a header line, not inside another
  // name or a value. Lowering keeps the length, so positions found here also fit the original
  // text, from which the value is cut with its case intact.
  const std::string Headers = Lower(Request.Headers), Key = "\r\n" + Lower(Name) + ":";
  const auto At = Headers.find(Key);
  if (At == std::string::npos) return {};
  auto Start = At + Key.size();
  const auto End = Request.Headers.find("\r\n", Start);
  while (Start < End && Request.Headers[Start] == ' ') ++Start;
  return Request.Headers.substr(Start, End - Start);
}

// Serves a body of Total bytes that is generated while sending. A GET whose If-Range equals a
// non-empty Validator gets the rest from the requested start: with Total 1000 and "bytes=600-",
// StreamFrom is 600, StreamBytes is 400 and Content-Range reads "bytes 600-999/1000". Other
// requests get the whole body with 200.
TReply Generated(const TRequest& Request, long long Total, const std::string& Validator, const std::string& Headers) {
  const std::string Range = HeaderValue(Request, "Range");
  TReply Reply;
  Reply.StreamBytes = Total;
  if (Request.Method == "GET" && Range.starts_with("bytes=") && !Validator.empty() &&
      HeaderValue(Request, "If-Range") == Validator) {
    // The number ends at the dash, so an end position in the range is ignored.
    Reply.StreamFrom = std::stoll(Range.substr(6));
    // Start 1000 of 1000 leaves no bytes to send, hence 416.
    if (Reply.StreamFrom >= Total)
      return Answer(416, "", "Content-Range: bytes */" + std::to_string(Total) + "\r\n" + Headers);
    Reply.StreamBytes = Total - Reply.StreamFrom;
    Reply.Head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(Reply.StreamFrom) + "-" +
                 std::to_string(Total - 1) + "/" + std::to_string(Total) + "\r\n";
  } else {
    Reply.Head = "HTTP/1.1 200 OK\r\n";
  }
  Reply.Head += "Content-Length: " + std::to_string(Reply.StreamBytes) + "\r\n" + Headers + "Connection: close";
  return Reply;
}

TReply Redirect(int Code, const std::string& Location) {
  return Answer(Code, "moved", "Location: " + Location + "\r\n");
}

TTestCertificate::TTestCertificate() {
  std::string Template = (std::filesystem::temp_directory_path() / "zqt-tls-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  if (!::mkdtemp(Template.data())) throw std::runtime_error("no folder for the certificate");
  FFolder = Template;
  QProcess OpenSsl;
  OpenSsl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            QString::fromStdString(KeyFile()), "-out", QString::fromStdString(CertFile()), "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (!OpenSsl.waitForFinished(60000) || OpenSsl.exitCode() != 0) throw std::runtime_error("openssl failed");
}

TTestCertificate::~TTestCertificate() {
  std::error_code Ignored;
  // The error_code overload reports failure without throwing, which matters in a destructor.
  std::filesystem::remove_all(FFolder, Ignored);
}

// One client's connection, plain or TLS.
class THttpServer::TConnection {
public:
  // Without a TLS context FSsl stays null, and that selects the plain socket calls in the other
  // methods. With one, the handshake runs here, on the client's own thread, so a slow client does
  // not hold up accepting.
  TConnection(int Fd, SSL_CTX* Tls) : FFd(Fd) {
    if (!Tls) return;
    // A client that stops in the middle of a TLS record cannot hold the server for ever.
    const timeval Limit{5, 0};
    ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit);
    FSsl = SSL_new(Tls);
    SSL_set_fd(FSsl, Fd);
    FUp = SSL_accept(FSsl) == 1;  // fails where the client does not trust the certificate
  }
  ~TConnection() {
    if (FSsl) SSL_free(FSsl);
    // After Reset the shutdown is skipped, since it would end the connection in the orderly way
    // before close can send the RST.
    if (!FReset) ::shutdown(FFd, SHUT_RDWR);
    ::close(FFd);
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  bool Readable(int TimeoutMs) const {
    // Bytes OpenSSL has already decrypted are no longer in the socket, so poll alone would miss
    // them.
    if (FSsl && SSL_pending(FSsl) > 0) return true;
    pollfd P{FFd, POLLIN, 0};
    return ::poll(&P, 1, TimeoutMs) > 0;
  }
  ssize_t Read(char* Buffer, size_t Size) const {
    if (!FSsl) return ::recv(FFd, Buffer, Size, 0);
    // After a failed handshake this returns -1, which makes ServeOne end the connection.
    return FUp ? SSL_read(FSsl, Buffer, static_cast<int>(Size)) : -1;
  }
  ssize_t Write(const char* Data, size_t Size) const {
    if (!FSsl) return ::send(FFd, Data, Size, MSG_NOSIGNAL);
    // SSL_write takes an int length, so a call is capped at 1 MiB; the loop in ServeOne sends the
    // rest.
    return FUp ? SSL_write(FSsl, Data, static_cast<int>(std::min<size_t>(Size, 1 << 20))) : -1;
  }
  // Ends a complete exchange the way TLS asks; a cut connection ends without it.
  void CloseCleanly() const {
    if (FSsl && FUp) SSL_shutdown(FSsl);
  }
  // Ends the connection with a reset (RST), as a dropped network or a crashed server does.
  void Reset() {
    // Lingering for zero seconds turns the later close into a reset, so the RST goes out in the
    // destructor, not here.
    const linger Abort{1, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
    FReset = true;
  }

private:
  const int FFd;
  SSL* FSsl = nullptr;
  bool FUp = false;
  bool FReset = false;
};

THttpServer::THttpServer(THandler Handler) : FHandler(std::move(Handler)) { Listen(); }

THttpServer::THttpServer(THandler Handler, const TTestCertificate& Certificate) : FHandler(std::move(Handler)) {
  // Plain sends pass MSG_NOSIGNAL, but SSL_write has no such flag. The setting applies to the
  // whole process.
  std::signal(SIGPIPE, SIG_IGN);  // OpenSSL writes to a client that may have gone
  FTls = SSL_CTX_new(TLS_server_method());
  if (!FTls || SSL_CTX_use_certificate_chain_file(FTls, Certificate.CertFile().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(FTls, Certificate.KeyFile().c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("the test certificate cannot be used");
  Listen();
}

void THttpServer::Listen() {
  FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int On = 1;
  ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
  // The port stays 0, so the system picks a free one and getsockname reads it back for Url.
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  ::listen(FListener, 64);
  socklen_t Length = sizeof Address;
  ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
  FAcceptor = std::thread([this] {
    while (!FStopping) {
      pollfd P{FListener, POLLIN, 0};
      // The short timeout lets the loop notice FStopping when no client connects.
      if (::poll(&P, 1, 50) <= 0) continue;
      const int Client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (Client < 0) continue;
      const std::lock_guard Lock(FMutex);
      FClients.emplace_back([this, Client] { Serve(Client); });
    }
  });
}

THttpServer::~THttpServer() {
  FStopping = true;
  // The acceptor is joined first, so FClients can no longer grow while its threads are joined. The
  // TLS context goes last because running connections use it.
  FAcceptor.join();
  ::close(FListener);
  for (auto& T : FClients) T.join();
  if (FTls) SSL_CTX_free(FTls);
}

std::string THttpServer::Url(const std::string& Path) const {
  return (FTls ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(FPort) + Path;
}

std::vector<TRequest> THttpServer::Requests() {
  const std::lock_guard Lock(FMutex);
  return FRequests;
}

void THttpServer::Serve(int Fd) {
  TConnection Client(Fd, FTls);
  // Kept across requests, because one read may also bring the start of the next request.
  std::string Received;
  while (ServeOne(Client, Received)) {
  }
}

// Handles one request and returns whether the connection stays open for another.
bool THttpServer::ServeOne(TConnection& Client, std::string& Received) {
  char Buffer[4096];
  while (Received.find("\r\n\r\n") == std::string::npos) {
    if (FStopping) return false;
    if (!Client.Readable(50)) continue;
    const ssize_t N = Client.Read(Buffer, sizeof Buffer);
    if (N <= 0) return false;
    Received.append(Buffer, static_cast<size_t>(N));
  }
  TRequest Request;
  const auto Space = Received.find(' '), Space2 = Received.find(' ', Space + 1);
  if (Space != std::string::npos && Space2 != std::string::npos) {
    Request.Method = Received.substr(0, Space);
    Request.Target = Received.substr(Space + 1, Space2 - Space - 1);
  }
  // Keeps the line break of the last header, which HeaderValue needs to find the end of its value.
  Request.Headers = Received.substr(0, Received.find("\r\n\r\n") + 2);
  Received.erase(0, Received.find("\r\n\r\n") + 4);
  {
    // The lock is released before the handler runs, so the handler may call Requests(), which
    // takes it too.
    const std::lock_guard Lock(FMutex);
    FRequests.push_back(Request);
  }
  const TReply Reply = FHandler(Request);
  // Sleeps in steps of 20 ms so that stopping cuts the wait short; a StallMs of 50 takes three
  // steps.
  for (int Waited = 0; Waited < Reply.StallMs && !FStopping; Waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (Reply.Drop) {
    if (Reply.Reset) Client.Reset();
    return false;
  }
  // Switched on after the head, so FBodyBytesSent counts body bytes alone.
  bool Counting = false;
  const auto Send = [&](const char* Data, size_t Size) {
    while (Size > 0 && !FStopping) {
      const ssize_t N = Client.Write(Data, Size);
      if (N <= 0) return false;
      if (Counting) FBodyBytesSent += N;
      Data += N;
      Size -= static_cast<size_t>(N);
    }
    return Size == 0;
  };
  const std::string Head = Reply.Head + "\r\n\r\n";
  if (Send(Head.data(), Head.size()) && Request.Method != "HEAD") {
    Counting = true;
    long long Limit = Reply.StreamBytes > 0 ? Reply.StreamBytes : static_cast<long long>(Reply.Body.size());
    // The head still announces the length it was built with, so the client sees a body that ends
    // early.
    if (Reply.CutAfter >= 0) Limit = std::min(Limit, Reply.CutAfter);
    if (Reply.StreamBytes > 0) {
      // Blocks of a multiple of 26 bytes, so every block starts the pattern where the first one did.
      std::string Block(26 * 40000, 0);
      for (size_t I = 0; I < Block.size(); ++I) Block[I] = StreamByte(Reply.StreamFrom + static_cast<long long>(I));
      for (long long Sent = 0; Sent < Limit;) {
        // A stream of 2,500,000 bytes goes out as two blocks of 1,040,000 and one of 420,000.
        const long long N = std::min<long long>(Limit - Sent, static_cast<long long>(Block.size()));
        if (!Send(Block.data(), size_t(N))) break;
        Sent += N;
        if (Sent < Limit)
          for (int Waited = 0; Waited < Reply.BlockDelayMs && !FStopping; Waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else {
      Send(Reply.Body.data(), size_t(Limit));
    }
  }
  for (int Waited = 0; Waited < Reply.HoldMs && !FStopping; Waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Setting CutAfter marks the reply as cut even if the limit exceeds the body. HEAD sends no
  // body, so nothing is cut.
  const bool Complete = Reply.CutAfter < 0 || Request.Method == "HEAD";
  if (!Complete && Reply.Reset) Client.Reset();
  // Matches the exact spelling that KeptAlive writes.
  const bool KeepAlive = Complete && Reply.Head.find("Connection: keep-alive") != std::string::npos;
  if (Complete && !KeepAlive) Client.CloseCleanly();
  return KeepAlive;
}
