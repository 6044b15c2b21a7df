#include "tests/support/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

TReply Answer(int Code, const std::string& Body, const std::string& ExtraHeaders) {
  TReply R;
  R.Head = "HTTP/1.1 " + std::to_string(Code) + " X\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n" +
           ExtraHeaders + "Connection: close";
  R.Body = Body;
  return R;
}

TReply KeptAlive(int Code, const std::string& Body, const std::string& ExtraHeaders) {
  TReply R = Answer(Code, Body, ExtraHeaders);
  R.Head.replace(R.Head.rfind("close"), 5, "keep-alive");
  return R;
}

std::string HeaderValue(const TRequest& Request, const std::string& Name) {
  const auto Lower = [](std::string Text) {
    for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
  };
  const std::string Headers = Lower(Request.Headers), Key = "\r\n" + Lower(Name) + ":";
  const auto At = Headers.find(Key);
  if (At == std::string::npos) return {};
  auto Start = At + Key.size();
  const auto End = Request.Headers.find("\r\n", Start);
  while (Start < End && Request.Headers[Start] == ' ') ++Start;
  return Request.Headers.substr(Start, End - Start);
}

TReply Generated(const TRequest& Request, long long Total, const std::string& Validator, const std::string& Headers) {
  const std::string Range = HeaderValue(Request, "Range");
  TReply Reply;
  Reply.StreamBytes = Total;
  if (Request.Method == "GET" && Range.starts_with("bytes=") && !Validator.empty() &&
      HeaderValue(Request, "If-Range") == Validator) {
    Reply.StreamFrom = std::stoll(Range.substr(6));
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

THttpServer::THttpServer(THandler Handler) : FHandler(std::move(Handler)) {
  FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int On = 1;
  ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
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
  FAcceptor.join();
  ::close(FListener);
  for (auto& T : FClients) T.join();
}

std::string THttpServer::Url(const std::string& Path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

std::vector<TRequest> THttpServer::Requests() {
  const std::lock_guard Lock(FMutex);
  return FRequests;
}

void THttpServer::Serve(int Client) {
  std::string Received;
  while (ServeOne(Client, Received)) {
  }
  ::shutdown(Client, SHUT_RDWR);
  ::close(Client);
}

bool THttpServer::ServeOne(int Client, std::string& Received) {
  char Buffer[4096];
  while (Received.find("\r\n\r\n") == std::string::npos) {
    if (FStopping) return false;
    pollfd P{Client, POLLIN, 0};
    if (::poll(&P, 1, 50) <= 0) continue;
    const ssize_t N = ::recv(Client, Buffer, sizeof Buffer, 0);
    if (N <= 0) return false;
    Received.append(Buffer, static_cast<size_t>(N));
  }
  TRequest Request;
  const auto Space = Received.find(' '), Space2 = Received.find(' ', Space + 1);
  if (Space != std::string::npos && Space2 != std::string::npos) {
    Request.Method = Received.substr(0, Space);
    Request.Target = Received.substr(Space + 1, Space2 - Space - 1);
  }
  Request.Headers = Received.substr(0, Received.find("\r\n\r\n") + 2);
  Received.erase(0, Received.find("\r\n\r\n") + 4);
  {
    const std::lock_guard Lock(FMutex);
    FRequests.push_back(Request);
  }
  const TReply Reply = FHandler(Request);
  for (int Waited = 0; Waited < Reply.StallMs && !FStopping; Waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool Counting = false;
  const auto Send = [&](const char* Data, size_t Size) {
    while (Size > 0 && !FStopping) {
      const ssize_t N = ::send(Client, Data, Size, MSG_NOSIGNAL);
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
    if (Reply.CutAfter >= 0) Limit = std::min(Limit, Reply.CutAfter);
    if (Reply.StreamBytes > 0) {
      // Blocks of a multiple of 26 bytes, so every block starts the pattern where the first one did.
      std::string Block(26 * 40000, 0);
      for (size_t I = 0; I < Block.size(); ++I) Block[I] = StreamByte(Reply.StreamFrom + static_cast<long long>(I));
      for (long long Sent = 0; Sent < Limit;) {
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
  const bool Complete = Reply.CutAfter < 0 || Request.Method == "HEAD";
  return Complete && Reply.Head.find("Connection: keep-alive") != std::string::npos;
}
