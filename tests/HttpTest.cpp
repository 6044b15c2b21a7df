// The HTTP client and the two workers against a real server on 127.0.0.1.
#include "download/uDownloadThread.h"
#include "download/uGetURLThread.h"
#include "platform/HttpClient.h"
#include "tests/support/Gui.h"
#include "tests/support/HttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

bool WorkersEnded(int TimeoutMs = 30000) { return WaitUntil([] { return TThread::RunningCount() == 0; }, TimeoutMs); }

std::vector<std::string> Resolve(const std::string& Link) {
  TProbe Probe;
  TThread::Start<TGetURLThread>(Link, Probe.Handle());
  EXPECT_TRUE(WorkersEnded());
  QCoreApplication::processEvents();
  return Probe.Log;
}

std::string FileText(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll().toStdString() : std::string("<missing>");
}

TReply Routes(const TRequest& R) {
  const std::string& T = R.Target;
  if (T == "/files/app.apk?key=1" || T == "/files/app.apk") return Answer(200, std::string(1000, 'x'));
  if (T == "/r/abs") return Redirect(302, "http://127.0.0.1:" + T.substr(0, 0) + "PORT/files/app.apk?key=1");
  if (T == "/r/rel/deep") return Redirect(301, "../../files/app.apk?key=1");
  if (T == "/r/303") return Redirect(303, "/files/app.apk?key=1");
  if (T == "/r/307") return Redirect(307, "/r/303");
  if (T == "/r/ftp") return Redirect(302, "ftp://127.0.0.1/app.apk");
  if (T == "/r/loop") return Redirect(302, "/r/loop");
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
    return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"};
  if (T == "/empty") return Answer(200, "");
  if (T == "/cut") return {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close", std::string(5000, 'c'), 2000};
  if (T == "/r/tofile") return Redirect(302, "/files/app.apk");
  if (T == "/cut-slow")  // 2000 bytes, then nothing more for a long while
    return {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close", std::string(2000, 'c'), -1, 0, 0, 60000};
  if (T == "/slow") return TReply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close", std::string(1000, 's'), -1, 600};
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
  EXPECT_EQ(Requests[2].Method, "GET");   // after the 303
}

TEST_F(THttpFixture, RedirectLimitTakesTheLastRedirectAsFinal) {
  THttpClient Client;
  Client.HandleRedirects = true;
  Client.RedirectMaximum = 3;
  Client.Head(Base() + "/r/loop");
  EXPECT_EQ(Client.ResponseCode(), 302);
  EXPECT_EQ(Server.Requests().size(), 3u);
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
  EXPECT_EQ(Download("/empty", Target()), std::vector<std::string>{"done"});
  EXPECT_EQ(FileText(Target()), "");
}

TEST_F(TDownloadFixture, FailuresKeepWhatWasWritten) {
  EXPECT_EQ(Download("/404", Target()), std::vector<std::string>{"failed"});
  EXPECT_EQ(FileText(Target()), "");
  const auto Log = Download("/cut", Target());
  EXPECT_EQ(Log.back(), "failed");
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "done"), 0);
  EXPECT_EQ(FileText(Target()), std::string(2000, 'c'));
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
  {
    QFile Old(Target());
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write("partial");
  }
  const int Held = ::open(Target().toLocal8Bit().constData(), O_RDWR);
  ASSERT_EQ(::flock(Held, LOCK_EX), 0);
  EXPECT_EQ(Download("/files/app.apk", Target()), std::vector<std::string>{"failed"});
  EXPECT_EQ(FileText(Target()), "partial");
  ::close(Held);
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
  EXPECT_EQ(FileText(Target()), std::string(2000, 'c'));  // what arrived before the end stays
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
