// The HTTP client and the two workers against a real server on 127.0.0.1.
#include "download/uDownloadThread.h"
#include "download/uGetURLThread.h"
#include "net/HttpClient.h"
#include "tests/support/Gui.h"
#include "tests/support/HttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// A window that notes every worker message it receives, texts copied while the sender waits.
class TProbe : public TMessageWindow {
public:
  std::vector<std::string> Log;
  LRESULT WndProc(const TMessage& M) override {
    const auto Text = [&] { return std::string(reinterpret_cast<const char*>(M.WParam)); };
    switch (M.Msg) {
      case WM_RESOLVE_FILENAME: Log.push_back("name " + Text()); break;
      case WM_RESOLVE_URL: Log.push_back("url " + Text()); break;
      case WM_RESOLVE_SIZE: Log.push_back("size " + std::to_string(static_cast<long long>(M.WParam))); break;
      case WM_RESOLVE_DONE: Log.push_back("resolved"); break;
      case WM_RESOLVE_FAILED: Log.push_back("resolve failed"); break;
      case WM_DOWNLOAD_PROGRESS: Log.push_back("progress " + std::to_string(M.LParam)); break;
      case WM_DOWNLOAD_DONE: Log.push_back("done"); break;
      case WM_DOWNLOAD_FAILED: Log.push_back("failed"); break;
      default: break;
    }
    return 0;
  }
  bool Ended() const {
    return !Log.empty() && (Log.back() == "resolved" || Log.back() == "resolve failed" || Log.back() == "done" ||
                            Log.back() == "failed");
  }
};

bool WorkersEnded(int TimeoutMs = 30000) {
  return WaitUntil([] { return TThread::RunningCount() == 0; }, TimeoutMs);
}

std::vector<std::string> Resolve(const std::string& Link) {
  TProbe Probe;
  TThread::Start<TGetURLThread>(Link, Probe.Handle());
  EXPECT_TRUE(WorkersEnded());
  QCoreApplication::processEvents();
  return Probe.Log;
}

void WriteFile(const QString& Path, const std::string& Text) {
  QFile F(Path);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  F.write(Text.data(), static_cast<qint64>(Text.size()));
}

std::string FileText(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll().toStdString() : std::string("<missing>");
}

TReply Routes(const TRequest& R) {
  const std::string& T = R.Target;
  if (T == "/files/app.apk?key=1" || T == "/files/app.apk") return Answer(200, std::string(1000, 'x'));
  if (T == "/r/abs") return Redirect(302, "http://127.0.0.1:PORT/files/app.apk?key=1");
  if (T == "/r/rel/deep") return Redirect(301, "../../files/app.apk?key=1");
  if (T == "/r/303") return Redirect(303, "/files/app.apk?key=1");
  if (T == "/r/307") return Redirect(307, "/r/303");
  if (T == "/r/ftp") return Redirect(302, "ftp://127.0.0.1/app.apk");
  if (T == "/r/loop") return Redirect(302, "/r/loop");
  if (T == "/r/loop-b") return Redirect(307, "/r/loop-c");
  if (T == "/r/loop-c") return Redirect(301, "/r/loop-b");
  if (T.starts_with("/r/chain/")) return Redirect(302, "/r/chain/" + std::to_string(std::stoi(T.substr(9)) + 1));
  if (T == "/300") return Answer(300, "choose");
  if (T == "/gate")  // a cookie gate in front of a download
    return R.Headers.find("\r\nCookie: pass=1") != std::string::npos
               ? Answer(200, "behind the gate")
               : Answer(302, "moved", "Set-Cookie: pass=1; Path=/\r\nLocation: /gate\r\n");
  if (T == "/r/gbk") return Redirect(302, "/files/\xD6\xD0\xCE\xC4.apk");  // 中文.apk in code page 936, raw
  if (T == "/files/%D6%D0%CE%C4.apk") return Answer(200, "gbk-body");
  if (T == "/dir/") return Answer(200, "index");
  if (T == "/%E4%B8%AD.apk") return Answer(200, "zh");
  if (T == "/nolength") return {"HTTP/1.1 200 OK\r\nConnection: close", "abc"};
  if (T == "/bogus") return {"HTTP/1.1 200 OK\r\nContent-Length: many\r\nConnection: close", ""};
  if (T == "/huge") return {"HTTP/1.1 200 OK\r\nContent-Length:  3221225472 \r\nConnection: close", ""};
  if (T == "/404") return Answer(404, "not here");
  if (T == "/500") return Answer(500, "broken");
  if (T == "/stall") return TReply{"HTTP/1.1 200 OK\r\nContent-Length: 0", "", -1, 12000};
  if (T == "/nohead") return R.Method == "HEAD" ? Answer(405, "") : Answer(200, std::string(1234, 'y'));
  if (T == "/chunked")
    return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close",
            "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"};
  if (T == "/empty") return Answer(200, "");
  if (T == "/cut")
    return {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close", std::string(5000, 'c'), 2000};
  if (T == "/r/tofile") return Redirect(302, "/files/app.apk");
  if (T == "/cut-slow")  // 2000 bytes, then nothing more for a long while
    return {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close", std::string(2000, 'c'), -1, 0, 0, 60000};
  if (T == "/r/zh-rel") return Redirect(302, "/files/中文 名.apk");
  if (T == "/r/zh-abs") return Redirect(302, "http://127.0.0.1:PORT/files/中文 名.apk");
  if (T == "/files/%E4%B8%AD%E6%96%87%20%E5%90%8D.apk") return Answer(200, "zh-body");
  if (T == "/chunked-length")  // chunks win over the length that comes with them
    return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 999\r\nConnection: close",
            "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"};
  if (T == "/ka/a") return KeptAlive(302, "moved", "Location: /ka/b\r\n");
  if (T == "/ka/b") return KeptAlive(303, std::string(1 << 20, 'm'), "Location: /ka/file\r\n");  // cut short
  if (T == "/ka/file") return KeptAlive(200, std::string(1000, 'k'));
  if (T == "/many") {
    TReply Many{"HTTP/1.1 200 OK\r\nContent-Length: 3120000\r\nConnection: close", ""};
    Many.StreamBytes = 3120000;
    Many.BlockDelayMs = 100;
    return Many;
  }
  if (T == "/slow")
    return TReply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close", std::string(1000, 's'), -1, 600};
  return Answer(404, "");
}

struct THttpFixture : ::testing::Test {
  THttpServer Server{[this](const TRequest& R) {
    TReply Reply = Routes(R);
    const auto At = Reply.Head.find("PORT");
    if (At != std::string::npos) Reply.Head.replace(At, 4, std::to_string(Server.Port()));
    return Reply;
  }};
  std::string Base() const { return Server.Url(""); }
};

TEST(URI, DocumentNameAndFullAddress) {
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
  };
  for (const auto& C : Cases) {
    const TURI U = TURI::Parse(C.Address);
    EXPECT_EQ(U.Document, C.Document) << C.Address;
    EXPECT_EQ(U.GetFullURI(), C.Full) << C.Address;
  }
}

TEST(URI, RedirectTargetsResolveAsWrittenAndAreEncodedOnlyOnTheWire) {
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
      {"", "http://h/中文 名.apk", "http://h/中文 名.apk"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ResolveAddress(C.Base, C.Target), C.Resolved) << C.Base << " + " << C.Target;
  for (const auto& [Base, Target] : {std::pair{"http://h/a", "ftp://h/x"}, {"", "label http://h/x"}, {"", "/x"}})
    EXPECT_THROW(ResolveAddress(Base, Target), EHttpError) << Target;
  EXPECT_EQ(WireAddress("http://h/中 a.apk?x=1 2"), "http://h/%E4%B8%AD%20a.apk?x=1%202");
  EXPECT_EQ(WireAddress("http://h/%E4%B8%AD.apk"), "http://h/%E4%B8%AD.apk");
}

TEST_F(THttpFixture, ResolutionMessageSequences) {
  const std::string Final = Base() + "/files/app.apk?key=1";
  using Log = std::vector<std::string>;
  const struct {
    std::string Link;
    Log Expected;
  } Cases[] = {
      {Final, {"name app.apk", "url " + Final, "size 1000", "resolved"}},
      {Base() + "/r/abs", {"name app.apk", "url " + Final, "size 1000", "resolved"}},
      {Base() + "/r/rel/deep", {"name app.apk", "url " + Final, "size 1000", "resolved"}},
      {Base() + "/r/307", {"name app.apk", "url " + Final, "size 1000", "resolved"}},
      {Base() + "/dir/", {"name ", "url " + Base() + "/dir/", "size 5", "resolved"}},
      {Base() + "/%E4%B8%AD.apk", {"name %E4%B8%AD.apk", "url " + Base() + "/%E4%B8%AD.apk", "size 2", "resolved"}},
      {Base() + "/nolength", {"name nolength", "url " + Base() + "/nolength", "size -1", "resolved"}},
      {Base() + "/bogus", {"name bogus", "url " + Base() + "/bogus", "size -1", "resolved"}},
      {Base() + "/huge", {"name huge", "url " + Base() + "/huge", "size 3221225472", "resolved"}},
      {Base() + "/nohead", {"name nohead", "url " + Base() + "/nohead", "size 1234", "resolved"}},
      {Base() + "/r/zh-rel", {"name 中文 名.apk", "url " + Base() + "/files/中文 名.apk", "size 7", "resolved"}},
      {Base() + "/r/zh-abs", {"name 中文 名.apk", "url " + Base() + "/files/中文 名.apk", "size 7", "resolved"}},
      {Base() + "/r/gbk",
       {"name \xD6\xD0\xCE\xC4.apk", "url " + Base() + "/files/\xD6\xD0\xCE\xC4.apk", "size 8", "resolved"}},
      {Base() + "/chunked-length", {"name chunked-length", "url " + Base() + "/chunked-length", "size -1", "resolved"}},
      {Base() + "/ka/a", {"name file", "url " + Base() + "/ka/file", "size 1000", "resolved"}},
      {Base() + "/r/ftp", {"resolve failed"}},
      {Base() + "/404", {"resolve failed"}},
      {Base() + "/500", {"resolve failed"}},
      {"http://127.0.0.1:1/app.apk", {"resolve failed"}},
      {"label http://127.0.0.1/app.apk", {"resolve failed"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Resolve(C.Link), C.Expected) << C.Link;
}

TEST_F(THttpFixture, RedirectsAfter302And303ContinueWithGetOthersWithHead) {
  Resolve(Base() + "/r/307");
  const auto Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_EQ(Requests[0].Method, "HEAD");  // 307 keeps HEAD
  EXPECT_EQ(Requests[1].Method, "HEAD");
  EXPECT_EQ(Requests[2].Method, "GET");  // after the 303
}

TEST_F(THttpFixture, RedirectLimitTakesTheLastRedirectAsFinal) {
  THttpClient Client;
  Client.HandleRedirects = true;
  Client.RedirectMaximum = 3;
  Client.Head(Base() + "/r/chain/1");
  EXPECT_EQ(Client.ResponseCode(), 302);
  EXPECT_EQ(Client.URL().GetFullURI(), Base() + "/r/chain/3");
  EXPECT_EQ(Server.Requests().size(), 3u);
}

// A chain that comes back to an address already asked with the same cookies stops at the repeat: the
// headers take that answer, a download fails. A cookie that changes what is sent is no repeat.
TEST_F(THttpFixture, RedirectLoopsStopAtTheFirstRepeat) {
  const struct {
    std::string Path;
    std::vector<std::string> Resolved;
    size_t Requests;
  } Cases[] = {
      {"/r/loop", {"name loop", "url " + Base() + "/r/loop", "size 5", "resolved"}, 2},
      {"/r/loop-b", {"name loop-c", "url " + Base() + "/r/loop-c", "size 5", "resolved"}, 2},
      {"/300", {"resolve failed"}, 1},
      {"/gate", {"name gate", "url " + Base() + "/gate", "size 15", "resolved"}, 2},
  };
  for (const auto& C : Cases) {
    const size_t Before = Server.Requests().size();
    EXPECT_EQ(Resolve(Base() + C.Path), C.Resolved) << C.Path;
    EXPECT_EQ(Server.Requests().size() - Before, C.Requests) << C.Path;
  }
  // Cookies live for one request only: the next resolution meets the gate again.
  const size_t Before = Server.Requests().size();
  Resolve(Base() + "/gate");
  EXPECT_EQ(Server.Requests().size() - Before, 2u);
}

TEST_F(THttpFixture, AHeadersOnlyGetCutShortOnAKeptAliveConnectionLeavesNothingBehind) {
  Resolve(Base() + "/ka/a");
  std::vector<std::string> Seen;
  for (const auto& R : Server.Requests()) Seen.push_back(R.Method + " " + R.Target);
  EXPECT_EQ(Seen, (std::vector<std::string>{"HEAD /ka/a", "GET /ka/b", "GET /ka/file"}));
}

// A listener whose queue is full: the client's first attempt to connect goes unanswered and the
// connection comes up only when its attempt is repeated, about a second later. The answer then
// takes AnswerMs.
class TSlowToConnectServer {
public:
  explicit TSlowToConnectServer(int AnswerMs) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    ::listen(FListener, 0);
    socklen_t Length = sizeof Address;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    ::connect(FFiller, reinterpret_cast<sockaddr*>(&Address), sizeof Address);  // fills the queue
    FServing = std::thread([this, AnswerMs] {
      QThread::msleep(300);
      ::close(::accept(FListener, nullptr, nullptr));  // the filler
      const int Client = ::accept(FListener, nullptr, nullptr);
      char Buffer[4096];
      [[maybe_unused]] const auto Ignored = ::recv(Client, Buffer, sizeof Buffer, 0);
      QThread::msleep(static_cast<unsigned long>(AnswerMs));
      const std::string Answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(Client, Answer.data(), Answer.size(), MSG_NOSIGNAL);
      ::close(Client);
    });
  }
  ~TSlowToConnectServer() {
    FServing.join();
    ::close(FFiller);
    ::close(FListener);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/app.apk"; }

private:
  int FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int FPort = 0;
  std::thread FServing;
};

TEST(HttpTimeouts, ConnectingDoesNotEatTheFirstWaitForData) {
  TSlowToConnectServer Server(1500);  // about 1 s to connect, then 1.5 s to answer
  THttpClient Client;
  Client.ConnectTimeout = 3000;
  Client.ReadTimeout = 2000;
  EXPECT_NO_THROW(Client.Head(Server.Url()));
  EXPECT_EQ(Client.ResponseCode(), 200);
}

TEST_F(THttpFixture, AServerThatNeverAnswersTimesOut) {
  EXPECT_EQ(Resolve(Base() + "/stall"), std::vector<std::string>{"resolve failed"});
}

// ---- TLS ----

TEST(Https, RedirectFromHttpToHttpsIsFollowedAndVerified) {
  QTemporaryDir Dir;
  const QString Key = Dir.filePath("key.pem"), Cert = Dir.filePath("cert.pem");
  QProcess OpenSsl;
  OpenSsl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Key, "-out", Cert, "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(OpenSsl.waitForFinished(60000));
  ASSERT_EQ(OpenSsl.exitCode(), 0);
  httplib::SSLServer Secure(Cert.toLocal8Bit().constData(), Key.toLocal8Bit().constData());
  Secure.Get("/secure/app.apk", [](const httplib::Request&, httplib::Response& Res) {
    Res.set_content(std::string(777, 's'), "application/octet-stream");
  });
  const int SecurePort = Secure.bind_to_any_port("127.0.0.1");
  std::thread Serving([&] { Secure.listen_after_bind(); });
  const std::string Target = "https://127.0.0.1:" + std::to_string(SecurePort) + "/secure/app.apk";
  THttpServer Plain([&](const TRequest&) { return Redirect(302, Target); });

  THttpClient Trusting;
  Trusting.HandleRedirects = true;
  Trusting.CaFile = Cert.toStdString();
  Trusting.Head(Plain.Url("/go"));
  EXPECT_EQ(Trusting.URL().GetFullURI(), Target);
  EXPECT_EQ(Trusting.ContentLength(), 777);

  THttpClient Verifying;  // the system's store does not know the test certificate
  Verifying.HandleRedirects = true;
  EXPECT_THROW(Verifying.Head(Plain.Url("/go")), EHttpError);
  Secure.stop();
  Serving.join();
}

// ---- Download ----

struct TDownloadFixture : THttpFixture {
  QTemporaryDir Dir;
  QString Target() const { return Dir.filePath("app.apk"); }
  QString Part() const { return QString::fromStdString(PartFileName(Target().toStdString())); }
  std::vector<std::string> Download(const std::string& Path, const QString& FileName) {
    TProbe Probe;
    TThread::Start<TDownThread>(Base() + Path, FileName.toStdString(), Probe.Handle());
    EXPECT_TRUE(WaitUntil([&] { return Probe.Ended(); }, 30000));
    EXPECT_TRUE(WorkersEnded());
    return Probe.Log;
  }
};

TEST_F(TDownloadFixture, KnownLengthEndsWithProgress100ThenDone) {
  const auto Log = Download("/files/app.apk", Target());
  ASSERT_GE(Log.size(), 2u);
  EXPECT_EQ(Log[Log.size() - 2], "progress 100");
  EXPECT_EQ(Log.back(), "done");
  EXPECT_EQ(FileText(Target()), std::string(1000, 'x'));
}

TEST_F(TDownloadFixture, UnknownLengthOrChunkedGiveNoProgressAndOneDone) {
  EXPECT_EQ(Download("/nolength", Target()), std::vector<std::string>{"done"});
  EXPECT_EQ(FileText(Target()), "abc");
  EXPECT_EQ(Download("/chunked", Target()), std::vector<std::string>{"done"});
  EXPECT_EQ(FileText(Target()), "hello world");
  EXPECT_EQ(Download("/chunked-length", Target()), std::vector<std::string>{"done"});
  EXPECT_EQ(FileText(Target()), "hello world");
  EXPECT_EQ(Download("/empty", Target()), std::vector<std::string>{"done"});
  EXPECT_EQ(FileText(Target()), "");
}

TEST_F(TDownloadFixture, ABodyOfManyBlocksReportsEachBlockRisingTo100) {
  const auto Log = Download("/many", Target());
  std::vector<int> Percentages;
  for (const auto& Line : Log)
    if (Line.starts_with("progress ")) Percentages.push_back(std::stoi(Line.substr(9)));
  EXPECT_GE(Percentages.size(), 3u);  // the body comes in three pieces, with pauses between them
  EXPECT_TRUE(std::is_sorted(Percentages.begin(), Percentages.end()));
  EXPECT_EQ(Percentages.back(), 100);
  EXPECT_EQ(Log.back(), "done");
  EXPECT_EQ(QFile(Target()).size(), 3120000);
}

TEST_F(TDownloadFixture, RelativeRedirectKeepsTheNameAndTheWireGetsItEncoded) {
  EXPECT_EQ(Download("/r/zh-rel", Target()).back(), "done");
  EXPECT_EQ(FileText(Target()), "zh-body");
}

TEST_F(TDownloadFixture, KeptAliveConnectionsCarryOnlyTheFinalBody) {
  EXPECT_EQ(Download("/ka/a", Target()).back(), "done");
  EXPECT_EQ(FileText(Target()), std::string(1000, 'k'));
}

TEST_F(TDownloadFixture, FailuresKeepWhatWasWrittenInThePartFile) {
  EXPECT_EQ(Download("/404", Target()), std::vector<std::string>{"failed"});
  EXPECT_EQ(FileText(Part()), "");
  EXPECT_FALSE(QFile::exists(Target()));
  const auto Log = Download("/cut", Target());
  EXPECT_EQ(Log.back(), "failed");
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "done"), 0);
  EXPECT_EQ(FileText(Part()), std::string(2000, 'c'));
}

TEST_F(TDownloadFixture, AFailedDownloadLeavesTheEarlierCopyAsItWas) {
  // Loops and 3xx answers without a place to go never reach a body: failures, not empty files.
  for (const std::string Path : {"/404", "/cut", "/r/loop", "/r/loop-b", "/300"}) {
    WriteFile(Target(), "earlier copy");
    EXPECT_EQ(Download(Path, Target()).back(), "failed") << Path;
    EXPECT_EQ(FileText(Target()), "earlier copy") << Path;
  }
  EXPECT_EQ(Download("/files/app.apk", Target()).back(), "done");
  EXPECT_EQ(FileText(Target()), std::string(1000, 'x'));
  EXPECT_FALSE(QFile::exists(Part()));
}

TEST_F(TDownloadFixture, CookiesAreKeptBetweenTheHopsOfOneDownload) {
  EXPECT_EQ(Download("/gate", Target()).back(), "done");
  EXPECT_EQ(FileText(Target()), "behind the gate");
}

// Names up to the file system's 255 bytes download, however long: the partial file's name always fits.
TEST_F(TDownloadFixture, NamesOfAnyValidLengthDownload) {
  std::string Chinese;
  for (int I = 0; I < 84; ++I) Chinese += "中";  // 252 bytes, 3 to a character
  for (const std::string& Name :
       {std::string(247, 'a'), std::string(251, 'b'), std::string(255, 'c'), Chinese + "xyz"}) {
    const QString Path = Dir.filePath(QString::fromStdString(Name));
    EXPECT_EQ(Download("/files/app.apk", Path).back(), "done") << Name.size();
    EXPECT_EQ(FileText(Path), std::string(1000, 'x')) << Name.size();
    const std::string Part = PartFileName(Path.toStdString());
    EXPECT_LE(Part.size() - Part.rfind('/') - 1, 255u);
    EXPECT_TRUE(QString::fromUtf8(Part.data(), static_cast<qsizetype>(Part.size())).toUtf8().toStdString() == Part);
  }
  // Two long names with the same start get partial files of their own.
  EXPECT_NE(PartFileName(std::string(255, 'e')), PartFileName(std::string(254, 'e') + "f"));
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 4);  // only the four downloads remain
}

// A partial file is never the target of a download, and a finished download renames only the file it
// wrote: whatever was put in its place makes it fail, and stays.
TEST_F(TDownloadFixture, ADownloadNeverReplacesAnotherDownloadsPartialFile) {
  TProbe First;
  TThread::Start<TDownThread>(Base() + "/slow", Target().toStdString(), First.Handle());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Part()); }));
  EXPECT_EQ(Download("/files/app.apk", Part()), std::vector<std::string>{"failed"});
  EXPECT_TRUE(WaitUntil([&] { return First.Ended(); }));
  EXPECT_EQ(First.Log.back(), "done");
  EXPECT_EQ(FileText(Target()), std::string(1000, 's'));

  QFile::remove(Target());
  TProbe Second;
  TThread::Start<TDownThread>(Base() + "/slow", Target().toStdString(), Second.Handle());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Part()); }));
  WriteFile(Dir.filePath("other"), "someone else's");
  ASSERT_EQ(::rename(Dir.filePath("other").toLocal8Bit().constData(), Part().toLocal8Bit().constData()), 0);
  EXPECT_TRUE(WaitUntil([&] { return Second.Ended(); }));
  EXPECT_EQ(Second.Log.back(), "failed");
  EXPECT_FALSE(QFile::exists(Target()));
  EXPECT_EQ(FileText(Part()), "someone else's");
}

TEST_F(TDownloadFixture, AStallInTheMiddleOfTheBodyFailsAfterTheBound) {
  TProbe Probe;
  TThread::Start<TDownThread>(Base() + "/cut-slow", Target().toStdString(), Probe.Handle(), 1000);
  EXPECT_TRUE(WaitUntil([&] { return Probe.Ended(); }, 10000));
  EXPECT_EQ(Probe.Log.back(), "failed");
  EXPECT_EQ(FileText(Part()), std::string(2000, 'c'));
}

// Whatever stands where the file goes is replaced, never followed, never waited on.
TEST_F(TDownloadFixture, OddThingsWhereTheFileGoesAreReplaced) {
  const QString Elsewhere = Dir.filePath("elsewhere.txt");
  const std::function<void(const QString&)> Makers[] = {
      [](const QString& P) { QFile::link("/nonexistent/target", P); },        // dangling link
      [&](const QString& P) { QFile::link(Elsewhere, P); },                   // link to a file of the user's
      [](const QString& P) { ::mkfifo(P.toLocal8Bit().constData(), 0644); },  // named pipe
      [](const QString& P) {                                                  // unreadable file
        WriteFile(P, "secret");
        QFile::setPermissions(P, QFileDevice::Permissions());
      },
  };
  for (const QString& Where : {Target(), Part()}) {
    for (size_t I = 0; I < std::size(Makers); ++I) {
      WriteFile(Elsewhere, "keep me");
      QFile::remove(Target());
      QFile::remove(Part());
      Makers[I](Where);
      EXPECT_EQ(Download("/files/app.apk", Target()).back(), "done") << Where.toStdString() << " case " << I;
      EXPECT_EQ(FileText(Target()), std::string(1000, 'x'));
      EXPECT_TRUE(QFileInfo(Target()).isFile() && !QFileInfo(Target()).isSymLink());
      EXPECT_EQ(FileText(Elsewhere), "keep me");
    }
  }
}

TEST_F(TDownloadFixture, RedirectWritesOnlyTheFinalBodyAndReplacesAnExistingFile) {
  {
    QFile Old(Target());
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write(std::string(5000, 'o').c_str());
  }
  EXPECT_EQ(Download("/r/tofile", Target()).back(), "done");
  EXPECT_EQ(FileText(Target()), std::string(1000, 'x'));
}

TEST_F(TDownloadFixture, AFileInUseByARunningDownloadIsNeitherDeletedNorReplaced) {
  TProbe First;
  TThread::Start<TDownThread>(Base() + "/slow", Target().toStdString(), First.Handle());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Part()); }));
  TProbe Second;
  TThread::Start<TDownThread>(Base() + "/files/app.apk", Target().toStdString(), Second.Handle());
  EXPECT_TRUE(WaitUntil([&] { return Second.Ended(); }));
  EXPECT_EQ(Second.Log, std::vector<std::string>{"failed"});
  EXPECT_TRUE(WaitUntil([&] { return First.Ended(); }));
  EXPECT_EQ(First.Log.back(), "done");
  EXPECT_EQ(FileText(Target()), std::string(1000, 's'));
}

TEST_F(TDownloadFixture, MessagesToAWindowThatIsGoneAreDroppedAndTheWorkersEnd) {
  for (const std::string Path : {"/slow", "/404"}) {
    {
      TProbe Gone;
      TThread::Start<TGetURLThread>(Base() + Path, Gone.Handle());
      TThread::Start<TDownThread>(Base() + Path, Target().toStdString(), Gone.Handle());
    }  // the window closes before the workers report: their sent messages find nothing
    EXPECT_TRUE(WorkersEnded(15000)) << Path;
  }
}

TEST_F(TDownloadFixture, AFileThatCannotBeCreatedIsReported) {
  EXPECT_EQ(Download("/files/app.apk", Dir.filePath("no/such/folder/app.apk")), std::vector<std::string>{"failed"});
}

TEST_F(TDownloadFixture, ClosingTheWindowDuringTheTransferLeavesTheFileWhole) {
  {
    TProbe Probe;
    TThread::Start<TDownThread>(Base() + "/slow", Target().toStdString(), Probe.Handle());
    QTest::qWait(100);
  }  // the window is gone while the server still waits
  EXPECT_TRUE(WorkersEnded());
  EXPECT_EQ(FileText(Target()), std::string(1000, 's'));
}

TEST_F(TDownloadFixture, EndingTheProgramDuringATransferNeitherHangsNorCrashes) {
  QProcess Child;
  Child.start(QCoreApplication::applicationFilePath(),
              {"--end-during-download", QString::fromStdString(Base() + "/cut-slow"), Target()});
  ASSERT_TRUE(Child.waitForFinished(10000));
  EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Child.exitCode(), 0);
  EXPECT_EQ(FileText(Part()), std::string(2000, 'c'));  // what arrived before the end stays
}

TEST(Progress, RoundsUp) {
  EXPECT_EQ(ProgressPercent(1, 1000), 1);
  EXPECT_EQ(ProgressPercent(991, 1000), 100);
  EXPECT_EQ(ProgressPercent(990, 1000), 99);
  EXPECT_EQ(ProgressPercent(1000, 1000), 100);
  EXPECT_EQ(ProgressPercent(3LL << 30, 3LL << 30), 100);  // sizes beyond 32 bits
  EXPECT_EQ(ProgressPercent(1LL << 30, 3LL << 30), 34);
}

}  // namespace

// Child mode: starts a download, lets the first bytes arrive, then ends the program as main does.
int EndDuringDownload(char** argv) {
  TProbe Probe;
  TThread::Start<TDownThread>(argv[2], argv[3], Probe.Handle());
  WaitUntil([&] { return QFile(argv[3]).size() >= 2000; }, 5000);
  return TThread::EndProgram(0);
}

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  if (argc == 4 && QByteArray(argv[1]) == "--end-during-download") return EndDuringDownload(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
