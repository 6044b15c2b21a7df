// The HTTP client and the two workers against a real server on 127.0.0.1.
#include "desktop/SystemProxy.h"
#include "download/ResumeRecord.h"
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
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace {

// A window that notes every worker message it receives, texts copied while the sender waits.
class TProbe : public TMessageWindow {
public:
  std::vector<std::string> Log;
  std::string Reason;      // what the last failure said
  TStopToken StopAtRetry;  // stopped when the worker is about to pause before trying again
  LRESULT WndProc(const TMessage& M) override {
    const auto Text = [&] { return std::string(reinterpret_cast<const char*>(M.WParam)); };
    if ((M.Msg == WM_RESOLVE_FAILED || M.Msg == WM_DOWNLOAD_FAILED) && M.WParam) Reason = Text();
    switch (M.Msg) {
      case WM_RESOLVE_FILENAME: Log.push_back("name " + Text()); break;
      case WM_RESOLVE_URL: Log.push_back("url " + Text()); break;
      case WM_RESOLVE_SIZE: Log.push_back("size " + std::to_string(static_cast<long long>(M.WParam))); break;
      case WM_RESOLVE_DONE: Log.push_back("resolved"); break;
      case WM_RESOLVE_FAILED: Log.push_back("resolve failed"); break;
      case WM_RESOLVE_WEBPAGE: Log.push_back("web page"); break;
      case WM_DOWNLOAD_PROGRESS: Log.push_back("progress " + std::to_string(M.LParam)); break;
      case WM_DOWNLOAD_DONE: Log.push_back("done"); break;
      case WM_DOWNLOAD_FAILED: Log.push_back("failed"); break;
      case WM_DOWNLOAD_RETRY:
        Log.push_back("retry " + std::to_string(M.WParam));
        StopAtRetry.Stop();
        break;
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

// A download of Link that is cut short and closed while it waits to try again, as "取消" does: what
// the worker reported, the pause last.
std::vector<std::string> CutShort(const std::string& Link, const QString& FileName) {
  TProbe Probe;
  TThread::Start<TDownThread>(Link, FileName.toStdString(), Probe.Handle(), Probe.StopAtRetry);
  EXPECT_TRUE(WorkersEnded());
  QCoreApplication::processEvents();
  return Probe.Log;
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

// What servers answer to Content-Disposition, one per /dl.php?id=N.
const char* const Dispositions[] = {
    "attachment; filename*=UTF-8''%E5%BE%AE%E4%BF%A1-8.0.apk",
    "attachment; filename=\"fallback.apk\"; filename*=utf-8''%E6%8A%A5%E5%91%8A.pdf",
    "attachment; filename*=ISO-8859-1'en'caf%E9.txt",
    "attachment; filename=\"\xD6\xD0\xCE\xC4.apk\"",  // raw GBK
    "attachment; filename=\"中文.apk\"",              // raw UTF-8
    "attachment; filename=\"a \\\"quoted\\\" name.zip\"",
    "inline; filename=plain.txt",
    "attachment; filename*=x-unknown''%C1.txt; filename=\"ascii.txt\"",
    "attachment; filename=\"../../etc/passwd\"",
    "attachment; filename=\"..\"",  // nothing usable: the address's name
    "attachment",
    "attachment; filename=\"bad\x01name\x7F.apk\"",
    "attachment; filename=%E5%BE%AE%E4%BF%A1.apk",            // percent-escaped UTF-8 in a plain filename
    "attachment; filename=\"=?UTF-8?B?5Lit5paHLmFwaw==?=\"",  // RFC 2047
    "attachment; filename=\"=?GBK?Q?=D6=D0=CE=C4.apk?=\"",
    "attachment; filename=%D6%D0.apk",                      // escapes that are not UTF-8: no name
    "attachment; filename*=UTF-8''photo_%E2%80%AEgnp.apk",  // a right-to-left override
    "attachment; filename*=UTF-8''a%E2%80%8Bb.apk",         // a zero-width space
    "attachment; filename=C:\\Users\\x\\evil.apk",          // a Windows path
    "filename=abcde.pdf",                                   // no disposition type
    "filename=\"dir/sub/x.apk\"; size=3",
    "attachment; filename*=GBK''%D6%D0%CE%C4.apk",  // 中文.apk
    "attachment; filename*=GB18030''%D6%D0.apk",
    "attachment; filename*=windows-1252''%80uro.txt",
    "attachment; filename*=EUC-JP''%C6%FC%CB%DC.txt",  // 日本.txt
    "attachment; filename*0*=UTF-8''%E5%BE%AE; filename*1*=%E4%BF%A1; filename*2=.apk",
    "attachment; filename*0=\"long \"; filename*1=\"name.txt\"",
    "attachment; filename=\"=?UTF-8?B?####?=\"",  // an encoded word that does not decode
    "attachment; filename=\".bashrc\"",
    "attachment; filename=\"...hidden.apk\"",
    "attachment; filename=\"100%.txt\"",
};

// A range answer that stops short: 500000 bytes from where it was asked, of the same version.
TReply ShortRange(long long From, long long Total) {
  TReply Short;
  Short.StreamFrom = From;
  Short.StreamBytes = std::min(500000LL, Total - From);
  Short.Head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(From) + "-" +
               std::to_string(From + Short.StreamBytes - 1) + "/" + std::to_string(Total) +
               "\r\nContent-Length: " + std::to_string(Short.StreamBytes) + "\r\nETag: \"v1\"\r\nConnection: close";
  return Short;
}

// One resource of 3120000 generated bytes that a download can go on with, in the ways servers answer
// a range: /res/<kind>. The first GET without a range is cut after 1000000 bytes. Ranged counts the
// GETs with a range asked before this one.
TReply Resumable(const TRequest& R, const std::string& Kind, bool First, int Ranged = 0) {
  constexpr long long Total = 3120000;
  const std::string Range = HeaderValue(R, "Range");
  const long long From = Range.starts_with("bytes=") ? std::stoll(Range.substr(6)) : 0;
  if (Kind == "ignores" && !First) {  // a new version, served from any byte asked for: If-Range ignored
    const std::string Version2(Total, 'Z');
    const std::string Ranges = From > 0 ? "Content-Range: bytes " + std::to_string(From) + "-" +
                                              std::to_string(Total - 1) + "/" + std::to_string(Total) + "\r\n"
                                        : "";
    return Answer(From > 0 ? 206 : 200, Version2.substr(static_cast<size_t>(From)), "ETag: \"v2\"\r\n" + Ranges);
  }
  if (Kind == "bare206" && !First) return Generated(R, Total, "\"v1\"", "");  // a range without its validator
  if ((Kind == "short" || (Kind == "shortonce" && Ranged == 0)) && !First && From > 0) return ShortRange(From, Total);
  const std::string Date = "Tue, 01 Dec 2026 10:00:00 GMT";
  std::string Validator = "\"v1\"", Headers = "ETag: \"v1\"\r\n";
  if (Kind == "changed" && !First) Validator = "\"v2\"", Headers = "ETag: \"v2\"\r\n";
  if (Kind == "weak") Validator = "W/\"v1\"", Headers = "ETag: W/\"v1\"\r\n";
  if (Kind == "date") Validator = Date, Headers = "Last-Modified: " + Date + "\r\n";
  if (Kind == "weakdate") Validator = Date, Headers = "ETag: W/\"x\"\r\nLast-Modified: " + Date + "\r\n";
  if (Kind == "none") Validator.clear(), Headers.clear();
  TReply Reply = Generated(R, Total, Validator, Headers);
  if (Kind == "badrange" && Reply.StreamFrom > 0) {  // a range, but not the one asked for
    Reply.Head.replace(Reply.Head.find("bytes ") + 6, std::to_string(Reply.StreamFrom).size(), "7");
    Reply.StreamFrom = 7;
    Reply.Head.replace(Reply.Head.find("Content-Length: ") + 16, std::to_string(Reply.StreamBytes).size(),
                       std::to_string(Total - 7));
    Reply.StreamBytes = Total - 7;
  }
  if (First && R.Method == "GET") Reply.CutAfter = 1000000;
  return Reply;
}

TReply Routes(const TRequest& R) {
  const std::string& T = R.Target;
  if (T.starts_with("/dl.php?id=")) {
    const size_t Id = std::stoul(T.substr(11));
    return Answer(200, "served", std::string("Content-Disposition: ") + Dispositions[Id] + "\r\n");
  }
  // Presigned links: HEAD is not signed, a GET is.
  if (T.starts_with("/signed/")) {
    if (R.Method == "HEAD") return Answer(403, "signature does not match");
    if (T == "/signed/both") return Answer(403, "signature does not match");
    if (T == "/signed/away") return Redirect(302, "/files/app.apk?key=1");
    if (HeaderValue(R, "Range") == "bytes=0-0" && T == "/signed/range")
      return Answer(206, "x", "Content-Range: bytes 0-0/54321\r\n");
    if (T == "/signed/empty") return Answer(416, "", "Content-Range: bytes */0\r\n");
    return Answer(200, std::string(777, 'g'));
  }
  if (T == "/cdn")  // serves only clients that say who they are
    return HeaderValue(R, "User-Agent").starts_with("ZhuQingTing_QRCode/") ? Answer(200, "cdn body")
                                                                           : Answer(403, "who are you");
  if (T == "/gz")  // compresses unless told not to
    return HeaderValue(R, "Accept-Encoding") == "identity"
               ? Answer(200, "plain body")
               : Answer(200, std::string("\x1F\x8B\x08\0gzip", 8), "Content-Encoding: gzip\r\n");
  if (T == "/auth/file")
    return HeaderValue(R, "Authorization") == "Basic dTpw" ? Answer(200, "private") : Answer(401, "who are you");
  if (T == "/auth/rel") return Redirect(302, "/auth/file");
  if (T == "/auth/away") return Redirect(302, "http://localhost:PORT/auth/file");
  if (T == "/page") return Answer(200, "<html></html>", "Content-Type: text/html; charset=utf-8\r\n");
  if (T == "/xhtml") return Answer(200, "<html/>", "Content-Type: Application/XHTML+XML\r\n");
  if (T == "/page-file")
    return Answer(200, "<html></html>",
                  "Content-Type: text/html\r\nContent-Disposition: attachment; filename=p.html\r\n");
  if (T == "/%E6%8A%A5%E5%91%8A%202026.pdf" || T == "/%D6%D0%CE%C4.apk" || T.starts_with("/d/"))
    return Answer(200, "named");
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
  if (T == "/R/UP") return Redirect(302, "FILES/APP.APK");  // only the path as written is served
  if (T == "/R/FILES/APP.APK") return Answer(200, "upper");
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
  if (T == "/headclose" || T == "/headstall") {  // a HEAD gets no answer at all; a GET is served
    if (R.Method == "GET") return Answer(200, std::string(4321, 'h'));
    TReply Silent;
    Silent.Drop = true;
    Silent.StallMs = T == "/headstall" ? 4000 : 0;
    return Silent;
  }
  if (T == "/loop-cookie") {  // back to itself, with a fresh cookie every time
    static std::atomic<int> Served{0};
    return Answer(302, "moved", "Set-Cookie: n=" + std::to_string(++Served) + "; Path=/\r\nLocation: /loop-cookie\r\n");
  }
  if (T == "/nohead") return R.Method == "HEAD" ? Answer(405, "") : Answer(200, std::string(1234, 'y'));
  if (T == "/chunked")
    return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close",
            "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"};
  if (T == "/trailer")  // a trailer after the last chunk is no header of the answer
    return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: Content-Length\r\nConnection: close",
            "5\r\nhello\r\n6\r\n world\r\n0\r\nContent-Length: 5\r\nContent-Range: bytes 0-4/5\r\n\r\n"};
  if (T == "/empty") return Answer(200, "");
  if (T == "/cut")
    return {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close", std::string(5000, 'c'), 2000};
  if (T == "/r/tofile") return Redirect(302, "/files/app.apk");
  if (T == "/cut-etag")  // the same, of a version the server names
    return {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nETag: \"c1\"\r\nConnection: close", std::string(5000, 'c'),
            2000};
  if (T == "/cut-slow")  // 2000 bytes, then nothing more for a long while
    return {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nETag: \"c1\"\r\nConnection: close",
            std::string(2000, 'c'),
            -1,
            0,
            0,
            60000};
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
      {Base() + "/%E4%B8%AD.apk", {"name 中.apk", "url " + Base() + "/%E4%B8%AD.apk", "size 2", "resolved"}},
      {Base() + "/nolength", {"name nolength", "url " + Base() + "/nolength", "size -1", "resolved"}},
      {Base() + "/bogus", {"name bogus", "url " + Base() + "/bogus", "size -1", "resolved"}},
      {Base() + "/huge", {"name huge", "url " + Base() + "/huge", "size 3221225472", "resolved"}},
      {Base() + "/nohead", {"name nohead", "url " + Base() + "/nohead", "size 1234", "resolved"}},
      {Base() + "/headclose", {"name headclose", "url " + Base() + "/headclose", "size 4321", "resolved"}},
      {Base() + "/r/zh-rel", {"name 中文 名.apk", "url " + Base() + "/files/中文 名.apk", "size 7", "resolved"}},
      {Base() + "/r/zh-abs", {"name 中文 名.apk", "url " + Base() + "/files/中文 名.apk", "size 7", "resolved"}},
      {Base() + "/r/gbk", {"name 中文.apk", "url " + Base() + "/files/\xD6\xD0\xCE\xC4.apk", "size 8", "resolved"}},
      {Base() + "/chunked-length", {"name chunked-length", "url " + Base() + "/chunked-length", "size -1", "resolved"}},
      {Base() + "/ka/a", {"name file", "url " + Base() + "/ka/file", "size 1000", "resolved"}},
      // A code's text with a line end or blanks around it asks for the link itself.
      {Base() + "/files/app.apk?key=1\n", {"name app.apk", "url " + Final, "size 1000", "resolved"}},
      {" \t" + Final + " \r\n", {"name app.apk", "url " + Final, "size 1000", "resolved"}},
      {Base() + "/r/ftp", {"resolve failed"}},
      {Base() + "/404", {"resolve failed"}},
      {Base() + "/500", {"resolve failed"}},
      {"http://127.0.0.1:1/app.apk", {"resolve failed"}},
      // The first link in a code's text, whatever stands around it.
      {"下载地址:" + Final + " 备用 " + Base() + "/404", {"name app.apk", "url " + Final, "size 1000", "resolved"}},
      {"label", {"resolve failed"}},
      // Scheme and host in any letter case; the path as written, also where a relative target is resolved.
      {"HTTP://LOCALHOST:" + std::to_string(Server.Port()) + "/R/UP",
       {"name APP.APK", "url http://localhost:" + std::to_string(Server.Port()) + "/R/FILES/APP.APK", "size 5",
        "resolved"}},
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

// A chain that comes back to an address already asked with the same cookies stops at the repeat, and
// one that asks an address a fourth time stops there whatever its cookies: both fail. A cookie that
// changes what is sent is no repeat.
TEST_F(THttpFixture, RedirectLoopsStopAtTheFirstRepeat) {
  const struct {
    std::string Path;
    std::vector<std::string> Resolved;
    size_t Requests;
  } Cases[] = {
      {"/r/loop", {"resolve failed"}, 2},
      {"/r/loop-b", {"resolve failed"}, 2},
      {"/loop-cookie", {"resolve failed"}, 3},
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

// A server that refuses HEAD (presigned links sign GET only) is asked once more with a GET of the first
// byte; the size is the range's total, or the length of a whole answer.
TEST_F(THttpFixture, ALinkThatRefusesHeadIsResolvedWithAGetOfItsFirstByte) {
  const struct {
    std::string Path;
    std::vector<std::string> Expected;
  } Cases[] = {
      {"/signed/range", {"name range", "url " + Base() + "/signed/range", "size 54321", "resolved"}},
      {"/signed/whole", {"name whole", "url " + Base() + "/signed/whole", "size 777", "resolved"}},
      {"/signed/away", {"name app.apk", "url " + Base() + "/files/app.apk?key=1", "size 1000", "resolved"}},
      {"/signed/empty", {"name empty", "url " + Base() + "/signed/empty", "size 0", "resolved"}},
      {"/signed/both", {"resolve failed"}},
  };
  for (const auto& C : Cases) {
    const size_t Before = Server.Requests().size();
    EXPECT_EQ(Resolve(Base() + C.Path), C.Expected) << C.Path;
    const auto Requests = Server.Requests();
    ASSERT_GE(Requests.size() - Before, 2u) << C.Path;
    EXPECT_EQ(Requests[Before].Method, "HEAD");
    EXPECT_EQ(Requests[Before + 1].Method, "GET");
    EXPECT_EQ(HeaderValue(Requests[Before + 1], "Range"), "bytes=0-0") << C.Path;
  }
}

// The offered name: the server's (filename* before filename), else the address's with its escapes
// decoded; bytes as UTF-8 where valid, else GB18030; never a name that cannot be saved.
TEST_F(THttpFixture, TheOfferedNameIsTheServersOrTheDecodedAddressMadeSafe) {
  const std::string Long(300, 'a'), LongChinese = [] {
    std::string Text;
    for (int I = 0; I < 100; ++I) Text += "中";
    return Text;
  }();
  std::string Kept84;  // 84 characters of 3 bytes and ".apk": 256 bytes, one too many
  for (int I = 0; I < 83; ++I) Kept84 += "中";
  const struct {
    std::string Path, Name;
  } Cases[] = {
      {"/dl.php?id=0", "微信-8.0.apk"},
      {"/dl.php?id=1", "报告.pdf"},
      {"/dl.php?id=2", "café.txt"},
      {"/dl.php?id=3", "中文.apk"},
      {"/dl.php?id=4", "中文.apk"},
      {"/dl.php?id=5", "a \"quoted\" name.zip"},
      {"/dl.php?id=6", "plain.txt"},
      {"/dl.php?id=7", "ascii.txt"},
      {"/dl.php?id=8", "passwd"},
      {"/dl.php?id=9", "dl.php"},
      {"/dl.php?id=10", "dl.php"},
      {"/dl.php?id=11", "badname.apk"},
      {"/dl.php?id=12", "微信.apk"},
      {"/dl.php?id=13", "中文.apk"},
      {"/dl.php?id=14", "中文.apk"},
      {"/dl.php?id=15", "dl.php"},
      {"/dl.php?id=16", "photo_gnp.apk"},
      {"/dl.php?id=17", "ab.apk"},
      {"/dl.php?id=18", "evil.apk"},
      {"/dl.php?id=19", "abcde.pdf"},
      {"/dl.php?id=20", "x.apk"},
      {"/dl.php?id=21", "中文.apk"},
      {"/dl.php?id=22", "中.apk"},
      {"/dl.php?id=23", "€uro.txt"},
      {"/dl.php?id=24", "日本.txt"},
      {"/dl.php?id=25", "微信.apk"},
      {"/dl.php?id=26", "long name.txt"},
      {"/dl.php?id=27", "dl.php"},
      {"/dl.php?id=28", "bashrc"},
      {"/dl.php?id=29", "hidden.apk"},
      {"/dl.php?id=30", "100%.txt"},
      {"/d/.profile", "profile"},
      {"/%E6%8A%A5%E5%91%8A%202026.pdf", "报告 2026.pdf"},
      {"/%D6%D0%CE%C4.apk", "中文.apk"},
      {"/d/..=1", ""},
      {"/d/%2E%2E", ""},
      {"/d/%20%20", ""},
      {"/d/a%2Fb.apk", "b.apk"},
      {"/d/%0Aname%09.apk", "name.apk"},
      {"/d/" + Long + ".apk", std::string(251, 'a') + ".apk"},
      {"/d/" + LongChinese + ".apk", Kept84 + ".apk"},
  };
  for (const auto& C : Cases) {
    const auto Log = Resolve(Base() + C.Path);
    ASSERT_EQ(Log.size(), 4u) << C.Path;
    EXPECT_EQ(Log[0], "name " + C.Name) << C.Path;
    EXPECT_EQ(Log[1], "url " + Base() + C.Path) << C.Path;  // the address stays as written
    EXPECT_EQ(Server.Requests().back().Target, WireAddress(Base() + C.Path).substr(Base().size()));
  }
}

// An HTML page that is not an attachment is reported as a web page, after its size and before the end.
TEST_F(THttpFixture, AWebPageIsReportedAsSuch) {
  EXPECT_EQ(Resolve(Base() + "/page"),
            (std::vector<std::string>{"name page", "url " + Base() + "/page", "size 13", "web page", "resolved"}));
  EXPECT_EQ(Resolve(Base() + "/xhtml").at(3), "web page");
  EXPECT_EQ(Resolve(Base() + "/page-file"),
            (std::vector<std::string>{"name p.html", "url " + Base() + "/page-file", "size 13", "resolved"}));
  EXPECT_EQ(Resolve(Base() + "/files/app.apk").size(), 4u);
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
  TProbe Probe;
  TThread::Start<TGetURLThread>(Base() + "/stall", Probe.Handle(), TStopToken(), TCookieStore(), 1000);
  EXPECT_TRUE(WorkersEnded());
  EXPECT_EQ(Probe.Log, std::vector<std::string>{"resolve failed"});
  EXPECT_EQ(Probe.Reason, "连接超时");
}

// A HEAD that is taken but never answered is asked again as a GET of the first byte.
TEST_F(THttpFixture, AHeadNeverAnsweredIsAskedAsAGet) {
  THttpClient Client;
  Client.HandleRedirects = true;
  Client.ReadTimeout = 1000;
  ASSERT_NO_THROW(Client.Head(Base() + "/headstall"));
  EXPECT_EQ(Client.ContentLength(), 4321);
  const auto Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[1].Method, "GET");
  EXPECT_EQ(HeaderValue(Requests[1], "Range"), "bytes=0-0");
}

// A listener that takes connections and never answers on them, counting what it took.
class TSilentPeer {
public:
  TSilentPeer() : FListener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    ::listen(FListener, 8);
    socklen_t Length = sizeof Address;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    FAcceptor = std::thread([this] {
      for (int Client; (Client = ::accept(FListener, nullptr, nullptr)) >= 0;) {
        const std::lock_guard Lock(FMutex);
        FClients.push_back(Client);
      }
    });
  }
  ~TSilentPeer() {
    ::shutdown(FListener, SHUT_RDWR);
    FAcceptor.join();
    ::close(FListener);
    for (const int Client : FClients) ::close(Client);
  }
  int Port() const { return FPort; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  size_t Taken() {
    const std::lock_guard Lock(FMutex);
    return FClients.size();
  }

private:
  const int FListener;
  int FPort = 0;
  std::thread FAcceptor;
  std::mutex FMutex;
  std::vector<int> FClients;
};

// A download whose server takes the connection and never gets through the TLS handshake stalls like
// one that stops sending: the stall bound covers connecting too.
TEST(HttpTimeouts, AHandshakeThatNeverEndsStalls) {
  TSilentPeer Peer;
  QTemporaryDir Dir;
  TProbe Probe;
  TThread::Start<TDownThread>("https://127.0.0.1:" + std::to_string(Peer.Port()) + "/app.apk",
                              Dir.filePath("app.apk").toStdString(), Probe.Handle(), TStopToken{}, 1000);
  EXPECT_TRUE(WaitUntil([&] { return Probe.Ended(); }, 20000));
  EXPECT_EQ(Probe.Log, std::vector<std::string>{"failed"});
  EXPECT_EQ(Probe.Reason, "连接超时");
  EXPECT_TRUE(WorkersEnded());
}

// ---- TLS ----

TEST(Https, RedirectFromHttpToHttpsIsFollowedAndVerified) {
  const TTestCertificate Certificate;
  httplib::SSLServer Secure(Certificate.CertFile().c_str(), Certificate.KeyFile().c_str());
  Secure.Get("/secure/app.apk", [](const httplib::Request&, httplib::Response& Res) {
    Res.set_content(std::string(777, 's'), "application/octet-stream");
  });
  const int SecurePort = Secure.bind_to_any_port("127.0.0.1");
  std::thread Serving([&] { Secure.listen_after_bind(); });
  const std::string Target = "https://127.0.0.1:" + std::to_string(SecurePort) + "/secure/app.apk";
  THttpServer Plain([&](const TRequest&) { return Redirect(302, Target); });

  THttpClient Trusting;
  Trusting.HandleRedirects = true;
  Trusting.CaFile = Certificate.CertFile();
  Trusting.Head(Plain.Url("/go"));
  EXPECT_EQ(Trusting.URL().GetFullURI(), Target);
  EXPECT_EQ(Trusting.ContentLength(), 777);

  THttpClient Verifying;  // the system's store does not know the test certificate
  Verifying.HandleRedirects = true;
  EXPECT_THROW(Verifying.Head(Plain.Url("/go")), EHttpError);
  Secure.stop();
  Serving.join();
}

// ---- Proxies ----

// Environment variables set for a scope (while no worker runs), then put back.
class TScopedEnvironment {
public:
  void Set(const char* Name, const std::string& Value) {
    Keep(Name);
    ::setenv(Name, Value.c_str(), 1);
  }
  void Unset(const char* Name) {
    Keep(Name);
    ::unsetenv(Name);
  }
  ~TScopedEnvironment() {
    for (const auto& [Name, Value] : FSaved)
      Value ? ::setenv(Name.c_str(), Value->c_str(), 1) : ::unsetenv(Name.c_str());
  }

private:
  void Keep(const char* Name) {
    if (FSaved.count(Name)) return;
    const char* Value = std::getenv(Name);
    FSaved[Name] = Value ? std::optional<std::string>(Value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> FSaved;
};

// A real tinyproxy on 127.0.0.1, logging every request and CONNECT it serves.
class TTinyProxy {
public:
  TTinyProxy() {
    const int Probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Probe, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    socklen_t Length = sizeof Address;
    ::getsockname(Probe, reinterpret_cast<sockaddr*>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    ::close(Probe);
    QFile Config(FDir.filePath("tinyproxy.conf"));
    EXPECT_TRUE(Config.open(QIODevice::WriteOnly));
    Config.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nLogFile \"%2\"\nLogLevel Connect\n"
                                "MaxClients 20\nAllow 127.0.0.1\nViaProxyName \"tinyproxy\"\n")
                     .arg(FPort)
                     .arg(FDir.filePath("log"))
                     .toUtf8());
    Config.close();
    FProcess.start("tinyproxy", {"-d", "-c", Config.fileName()});
    EXPECT_TRUE(WaitUntil([this] { return Log().find("listening") != std::string::npos || Accepting(); }, 10000));
  }
  ~TTinyProxy() {
    FProcess.terminate();
    FProcess.waitForFinished(5000);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  std::string Log() const { return FileText(FDir.filePath("log")); }

private:
  bool Accepting() const {
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(FPort));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Up = ::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    ::close(Socket);
    return Up;
  }
  QTemporaryDir FDir;
  QProcess FProcess;
  int FPort = 0;
};

// The proxy the session names carries every request: the environment's first, as libcurl reads it
// (http and https, through CONNECT), else the desktop's settings.
TEST(Proxy, TheSessionsProxyCarriesHttpAndHttps) {
  const TTinyProxy Proxy;
  THttpServer Plain([](const TRequest& R) { return Answer(200, "via " + HeaderValue(R, "Via")); });
  const TTestCertificate Certificate;
  THttpServer Secure([](const TRequest&) { return Answer(200, "secure"); }, Certificate);
  TScopedEnvironment Environment;
  for (const char* Name :
       {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    Environment.Unset(Name);
  const auto Via = [&] { return HeaderValue(Plain.Requests().back(), "Via"); };

  THttpClient Client;
  Client.CaFile = Certificate.CertFile();
  Environment.Set("http_proxy", Proxy.Url());
  Environment.Set("https_proxy", Proxy.Url());
  Client.ProxyFor = [](const std::string&) { return std::string("http://127.0.0.1:1"); };  // the environment wins
  ASSERT_NO_THROW(Client.Head(Plain.Url("/file")));
  EXPECT_NE(Via().find("tinyproxy"), std::string::npos);
  ASSERT_NO_THROW(Client.Head(Secure.Url("/file")));
  EXPECT_NE(Proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(Secure.Port())), std::string::npos) << Proxy.Log();
  // What Qt's lookup reads of the session, the desktop's way names as libcurl takes it.
  EXPECT_EQ(TSystemProxy().ProxyFor("http://example.test/app.apk"), Proxy.Url());

  // Without a proxy in the environment, the desktop's settings (here a stand-in that names the proxy).
  Environment.Unset("http_proxy");
  Environment.Unset("https_proxy");
  Client.ProxyFor = [&](const std::string&) { return Proxy.Url(); };
  ASSERT_NO_THROW(Client.Head(Plain.Url("/file")));
  EXPECT_NE(Via().find("tinyproxy"), std::string::npos);
  Client.ProxyFor = [](const std::string&) { return std::string(); };  // direct
  ASSERT_NO_THROW(Client.Head(Plain.Url("/file")));
  EXPECT_EQ(Via(), "");
}

// Through a proxy's tunnel only the origin server's answer counts, for the resolution (name, size,
// the web-page check) and for the download: a resume through the proxy appends the range after the
// bytes kept, over https as over http, and an http link that leads to https keeps what its final
// answer says.
TEST(Proxy, TheOriginsAnswerCountsThroughTheTunnel) {
  const TTinyProxy Proxy;
  const TTestCertificate Certificate;
  constexpr long long Total = 3120000;
  std::mutex Mutex;
  std::set<std::string> Seen;
  const auto Serve = [&](const TRequest& R) {
    const std::lock_guard Lock(Mutex);
    if (R.Target == "/page") return Answer(200, "<html></html>", "Content-Type: text/html\r\n");
    const bool First = R.Method == "GET" && Seen.insert(HeaderValue(R, "Host") + R.Target).second;
    TReply Reply =
        Generated(R, Total, "\"v1\"", "ETag: \"v1\"\r\nContent-Disposition: attachment; filename=app.apk\r\n");
    if (First) Reply.CutAfter = 1000000;
    return Reply;
  };
  THttpServer Plain(Serve);
  THttpServer Secure(Serve, Certificate);
  THttpServer Leading([&](const TRequest& R) { return Redirect(302, Secure.Url(R.Target)); });
  TScopedEnvironment Environment;
  for (const char* Name : {"all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTPS_PROXY"}) Environment.Unset(Name);
  Environment.Set("http_proxy", Proxy.Url());
  Environment.Set("https_proxy", Proxy.Url());
  Environment.Set("SSL_CERT_FILE", Certificate.CertFile());
  QTemporaryDir Dir;
  for (THttpServer* Server : {&Plain, &Secure}) {
    const std::string Link = Server->Url("/file.bin");
    EXPECT_EQ(Resolve(Link), (std::vector<std::string>{"name app.apk", "url " + Link, "size 3120000", "resolved"}));
    const std::string Target = Dir.filePath("app.apk").toStdString();
    // Cut after 1000000 bytes: the rest is asked for at once (where the cut looks like a short answer)
    // or by the next download.
    std::string Outcome;
    for (int Run = 0; Run < 2 && Outcome != "done"; ++Run) {
      TProbe Probe;
      TThread::Start<TDownThread>(Link, Target, Probe.Handle());
      EXPECT_TRUE(WaitUntil([&] { return Probe.Ended(); }, 30000));
      EXPECT_TRUE(WorkersEnded());
      Outcome = Probe.Log.back();
    }
    EXPECT_EQ(Outcome, "done") << Link;
    const auto Requests = Server->Requests();
    EXPECT_EQ(HeaderValue(Requests.back(), "Range"), "bytes=1000000-") << Link;
    EXPECT_EQ(Requests.size(), 3u) << Link;  // HEAD, the cut GET, the range
    QFile File(QString::fromStdString(Target));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Bytes = File.readAll();
    ASSERT_EQ(Bytes.size(), Total) << Link;
    long long Wrong = 0;
    for (long long I = 0; I < Total; ++I) Wrong += Bytes[I] != StreamByte(I);
    EXPECT_EQ(Wrong, 0) << Link;
    File.remove();
  }
  EXPECT_EQ(Resolve(Leading.Url("/led.bin")),
            (std::vector<std::string>{"name app.apk", "url " + Secure.Url("/led.bin"), "size 3120000", "resolved"}));
  EXPECT_EQ(Resolve(Leading.Url("/page")),
            (std::vector<std::string>{"name page", "url " + Secure.Url("/page"), "size 13", "web page", "resolved"}));
  EXPECT_NE(Proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(Secure.Port())), std::string::npos);
}

// A failed resolution says why in a few words: the server's status and reason, or what went wrong on
// the way; the box's text stays the same for all. A proxy that asks for a password says so, and one
// that takes the tunnel and never answers fails within the resolution's time-outs, asked once.
TEST(FailureReasons, AResolutionSaysWhyItFailed) {
  THttpServer Server([](const TRequest& R) {
    if (R.Target == "/404") return TReply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close", ""};
    if (R.Target == "/410") return TReply{"HTTP/1.1 410 \r\nContent-Length: 0\r\nConnection: close", ""};
    if (R.Target == "/500")
      return TReply{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close", ""};
    if (R.Target == "/ftp") return Redirect(302, "ftp://127.0.0.1/app.apk");
    if (R.Target == "/loop") return Redirect(302, "/loop");
    if (R.Target == "/stall") return TReply{"HTTP/1.1 200 OK\r\nContent-Length: 0", "", -1, 5000};
    return Answer(200, "file");
  });
  const TTestCertificate Untrusted;
  THttpServer Secure([](const TRequest&) { return Answer(200, "secure"); }, Untrusted);
  THttpServer AskingProxy(
      [](const TRequest&) { return Answer(407, "", "Proxy-Authenticate: Basic realm=\"office\"\r\n"); });
  TSilentPeer SilentProxy;
  const auto Why = [](const std::string& Link) {
    TProbe Probe;
    TThread::Start<TGetURLThread>(Link, Probe.Handle(), TStopToken(), TCookieStore(), 1000);
    EXPECT_TRUE(WorkersEnded());
    EXPECT_EQ(Probe.Log, std::vector<std::string>{"resolve failed"}) << Link;
    return Probe.Reason;
  };
  const std::pair<std::string, std::string> Cases[] = {
      {Server.Url("/404"), "服务器回答 404 Not Found"},
      {Server.Url("/410"), "服务器回答 410 Gone"},  // no phrase given (as over HTTP/2): the standard one
      {Server.Url("/500"), "服务器回答 500 Internal Server Error"},
      {Server.Url("/ftp"), "不是可以下载的地址"},
      {Server.Url("/loop"), "地址不断跳转,没有结果"},
      {Server.Url("/stall"), "连接超时"},
      {"http://127.0.0.1:1/app.apk", "无法连接服务器"},
      {"http://host.invalid/app.apk", "找不到服务器"},
      {Secure.Url("/app.apk"), "证书不受信任"},
  };
  for (const auto& [Link, Reason] : Cases) EXPECT_EQ(Why(Link), Reason) << Link;

  TScopedEnvironment Environment;
  for (const char* Name : {"all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTPS_PROXY"}) Environment.Unset(Name);
  Environment.Set("http_proxy", AskingProxy.Url(""));
  Environment.Set("https_proxy", AskingProxy.Url(""));
  EXPECT_EQ(Why("http://example.test/app.apk"), "代理要求身份验证");
  EXPECT_EQ(Why("https://example.test/app.apk"), "代理要求身份验证");
  Environment.Set("https_proxy", SilentProxy.Url());
  EXPECT_EQ(Why("https://example.test/app.apk"), "连接超时");
  EXPECT_EQ(SilentProxy.Taken(), 1u);
  Environment.Set("http_proxy", SilentProxy.Url());
  EXPECT_EQ(Why("http://example.test/app.apk"), "连接超时");
  EXPECT_EQ(SilentProxy.Taken(), 2u);  // the http link took one connection, not two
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
  // A download cut short and closed (by "取消" or the close box) while it waits to try again.
  std::vector<std::string> Cut(const std::string& Path, const QString& FileName) {
    return CutShort(Base() + Path, FileName);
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
  EXPECT_EQ(Download("/trailer", Target()), std::vector<std::string>{"done"});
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

// What a failed download received is kept only where a later one can go on with it: the server named
// its version. Without that the partial file could never be used, and is removed.
TEST_F(TDownloadFixture, FailuresKeepWhatWasWrittenOnlyWhereItCanBeResumed) {
  EXPECT_EQ(Download("/404", Target()), std::vector<std::string>{"failed"});
  EXPECT_FALSE(QFile::exists(Part()));
  EXPECT_FALSE(QFile::exists(Target()));
  for (const auto& [Path, Kept] : {std::pair{"/cut", false}, {"/cut-etag", true}}) {
    const auto Log = Cut(Path, Target());
    EXPECT_EQ(Log.back(), "retry 1000") << Path;
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "done"), 0) << Path;
    EXPECT_EQ(FileText(Part()), Kept ? std::string(2000, 'c') : "<missing>") << Path;
    EXPECT_EQ(QFile::exists(QString::fromStdString(ResumeRecordName(Target().toStdString()))), Kept) << Path;
  }
}

TEST_F(TDownloadFixture, AFailedDownloadLeavesTheEarlierCopyAsItWas) {
  // Loops and 3xx answers without a place to go never reach a body: failures, not empty files.
  for (const std::string Path : {"/404", "/r/loop", "/r/loop-b", "/300"}) {
    WriteFile(Target(), "earlier copy");
    EXPECT_EQ(Download(Path, Target()).back(), "failed") << Path;
    EXPECT_EQ(FileText(Target()), "earlier copy") << Path;
  }
  EXPECT_EQ(Cut("/cut", Target()).back(), "retry 1000");
  EXPECT_EQ(FileText(Target()), "earlier copy");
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
  TThread::Start<TDownThread>(Base() + "/cut-slow", Target().toStdString(), Probe.Handle(), TStopToken(), 1000);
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

// A download that cannot be done says why: a full disk (its partial file, which could never be gone
// on with, removed so the room comes back), a folder removed since, a name kept for partial files.
TEST_F(TDownloadFixture, ADownloadSaysWhyItFailed) {
  const auto Why = [&](const std::string& Path, const QString& FileName) {
    TProbe Probe;
    TThread::Start<TDownThread>(Base() + Path, FileName.toStdString(), Probe.Handle());
    EXPECT_TRUE(WaitUntil([&] { return Probe.Ended(); }, 30000));
    EXPECT_TRUE(WorkersEnded());
    EXPECT_EQ(Probe.Log.back(), "failed") << Path;
    return Probe.Reason;
  };
  EXPECT_EQ(Why("/files/app.apk", Dir.filePath("removed/app.apk")), "目标文件夹已不存在");
  EXPECT_EQ(Why("/files/app.apk", Dir.filePath("app.apk.zqtpart")), "文件名不能以 .zqtpart 或 .zqtinfo 结尾");
  EXPECT_EQ(Why("/404", Target()), "服务器回答 404 X");
  if (::geteuid() != 0) GTEST_SKIP() << "a small file system to fill needs root (mount)";
  const QString Small = Dir.filePath("small");
  ASSERT_TRUE(QDir().mkpath(Small));
  ASSERT_EQ(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", Small}), 0);
  EXPECT_EQ(Why("/many", Small + "/big.bin"), "磁盘已满");  // 3120000 bytes, no validator
  EXPECT_TRUE(QDir(Small).isEmpty()) << QDir(Small).entryList().join(", ").toStdString();
  QProcess::execute("umount", {Small});
}

TEST_F(TDownloadFixture, AFileInUseByARunningDownloadIsNeitherDeletedNorReplaced) {
  TProbe First;
  TThread::Start<TDownThread>(Base() + "/slow", Target().toStdString(), First.Handle());
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(Part()); }));
  TProbe Second;
  TThread::Start<TDownThread>(Base() + "/files/app.apk", Target().toStdString(), Second.Handle());
  EXPECT_TRUE(WaitUntil([&] { return Second.Ended(); }));
  EXPECT_EQ(Second.Log, std::vector<std::string>{"failed"});
  EXPECT_EQ(Second.Reason, "同一文件正在下载");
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

// Every request says who asks and that the body is wanted as stored.
TEST_F(TDownloadFixture, EveryRequestCarriesAUserAgentAndAsksForNoCompression) {
  EXPECT_EQ(Resolve(Base() + "/cdn").back(), "resolved");
  EXPECT_EQ(Download("/cdn", Target()).back(), "done");
  EXPECT_EQ(FileText(Target()), "cdn body");
  EXPECT_EQ(Download("/gz", Target()).back(), "done");
  EXPECT_EQ(FileText(Target()), "plain body");
  for (const TRequest& R : Server.Requests()) {
    EXPECT_EQ(HeaderValue(R, "User-Agent"), std::string("ZhuQingTing_QRCode/") + ZQT_VERSION) << R.Target;
    EXPECT_EQ(HeaderValue(R, "Accept-Encoding"), "identity") << R.Target;
  }
}

// The link's user name and password go with every request to its own place, for the resolution and for
// the download, and never to another host that a redirect leads to.
TEST_F(TDownloadFixture, CredentialsInTheLinkReachOnlyTheirOwnHost) {
  const std::string Secret = "http://u:p@127.0.0.1:" + std::to_string(Server.Port());
  EXPECT_EQ(Resolve(Secret + "/auth/rel"),
            (std::vector<std::string>{"name file", "url " + Secret + "/auth/file", "size 7", "resolved"}));
  // The host compares without regard to letter case.
  const std::string Shouting = "HTTP://u:p@LOCALHOST:" + std::to_string(Server.Port());
  EXPECT_EQ(
      Resolve(Shouting + "/auth/rel"),
      (std::vector<std::string>{"name file", "url http://u:p@localhost:" + std::to_string(Server.Port()) + "/auth/file",
                                "size 7", "resolved"}));
  TProbe Probe;
  TThread::Start<TDownThread>(Secret + "/auth/file", Target().toStdString(), Probe.Handle());
  EXPECT_TRUE(WaitUntil([&] { return Probe.Ended(); }, 30000));
  EXPECT_EQ(Probe.Log.back(), "done");
  EXPECT_EQ(FileText(Target()), "private");
  for (const TRequest& R : Server.Requests()) EXPECT_EQ(HeaderValue(R, "Authorization"), "Basic dTpw") << R.Target;

  const size_t Before = Server.Requests().size();
  EXPECT_EQ(Resolve(Secret + "/auth/away"), std::vector<std::string>{"resolve failed"});
  const auto Requests = Server.Requests();
  ASSERT_GT(Requests.size(), Before + 1);
  EXPECT_EQ(HeaderValue(Requests[Before], "Authorization"), "Basic dTpw");
  for (size_t I = Before + 1; I < Requests.size(); ++I)
    EXPECT_EQ(HeaderValue(Requests[I], "Authorization"), "") << "to localhost: " << Requests[I].Headers;
}

// A resumable resource whose first download was cut short: /res/<kind> on a server of its own, so that
// it counts the GETs and the body bytes it sends.
struct TResumeFixture : ::testing::Test {
  static constexpr long long Total = 3120000;
  std::mutex Mutex;
  std::set<std::string> Seen;
  // /res/K and /moved/K (where /gone/K leads) serve the resource, their first GET cut short; /expire/K
  // leads first to /lost/K, which is gone after its first GET, then to /fresh/K, never cut.
  std::map<std::string, int> RangedGets;
  THttpServer Server{[this](const TRequest& R) {
    const std::string Kind = R.Target.substr(R.Target.rfind('/') + 1);
    const std::lock_guard Lock(Mutex);
    const bool First = R.Method == "GET" && Seen.insert(R.Target).second;
    const int Ranged = HeaderValue(R, "Range").empty() ? RangedGets[R.Target] : RangedGets[R.Target]++;
    if (R.Target.starts_with("/gone/")) return Redirect(302, "/moved/" + Kind);
    if (R.Target.starts_with("/expire/")) return Redirect(302, (First ? "/lost/" : "/fresh/") + Kind);
    if (R.Target.starts_with("/lost/") && !First) return Answer(403, "expired");
    return Resumable(R, Kind, First && !R.Target.starts_with("/fresh/"), Ranged);
  }};
  QTemporaryDir Dir;
  QString Target() const { return Dir.filePath("big.bin"); }
  QString Part() const { return QString::fromStdString(PartFileName(Target().toStdString())); }

  std::vector<std::string> Download(const std::string& Link) {
    TProbe Probe;
    TThread::Start<TDownThread>(Link, Target().toStdString(), Probe.Handle());
    EXPECT_TRUE(WaitUntil([&] { return Probe.Ended(); }, 30000));
    EXPECT_TRUE(WorkersEnded());
    return Probe.Log;
  }
  std::vector<std::string> Cut(const std::string& Link) { return CutShort(Link, Target()); }
  static bool WholeResource(const QString& Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly) || F.size() != Total) return false;
    const QByteArray Bytes = F.readAll();
    for (long long I = 0; I < Total; ++I)
      if (Bytes[I] != StreamByte(I)) return false;
    return true;
  }
};

TEST_F(TResumeFixture, ASecondDownloadGoesOnWhereTheFirstStoppedOnlyIfTheServerConfirmsTheVersion) {
  const struct {
    std::string Path, Asked;
    bool Ranged, Resumed;
  } Cases[] = {
      {"/res/etag", "/res/etag", true, true},           // a strong ETag
      {"/res/date", "/res/date", true, true},           // Last-Modified alone
      {"/res/weakdate", "/res/weakdate", true, true},   // Last-Modified beside a weak ETag
      {"/gone/etag", "/moved/etag", true, true},        // the final address is asked again directly
      {"/expire/etag", "/lost/etag", true, true},       // ... and when it is gone, the link resolved again
      {"/res/changed", "/res/changed", true, false},    // If-Range no longer matches: the 200 starts over
      {"/res/weak", "/res/weak", false, false},         // a weak ETag cannot ask for a range
      {"/res/none", "/res/none", false, false},         // no validator
      {"/res/badrange", "/res/badrange", true, false},  // a range from elsewhere is not appended
  };
  for (const auto& C : Cases) {
    const std::string Link = Server.Url(C.Path);
    EXPECT_EQ(Cut(Link).back(), "retry 1000") << C.Path;                // cut after 1000000 bytes
    EXPECT_EQ(QFile(Part()).size(), C.Ranged ? 1000000 : 0) << C.Path;  // kept only where it can be gone on with
    const size_t Before = Server.Requests().size();
    const long long SentBefore = Server.BodyBytesSent();
    const auto Log = Download(Link);
    ASSERT_EQ(Log.back(), "done") << C.Path;
    EXPECT_TRUE(WholeResource(Target())) << C.Path;
    EXPECT_FALSE(QFile::exists(Part())) << C.Path;
    const TRequest Asked = Server.Requests().at(Before);
    EXPECT_EQ(Asked.Target, C.Asked) << C.Path;
    EXPECT_EQ(HeaderValue(Asked, "Range"), C.Ranged ? "bytes=1000000-" : "") << C.Path;
    const long long Sent = Server.BodyBytesSent() - SentBefore;
    if (C.Resumed && C.Path == "/expire/etag") {
      // Resolved again (the link's 302 followed by a GET of the headers only, which counts bytes the server
      // pushed before it saw the close), and gone on with at the new address.
      const auto Requests = Server.Requests();
      EXPECT_TRUE(std::any_of(Requests.begin() + static_cast<long>(Before), Requests.end(), [](const TRequest& R) {
        return R.Target == "/fresh/etag" && HeaderValue(R, "Range") == "bytes=1000000-";
      }));
    } else if (C.Resumed) {
      EXPECT_EQ(Sent, Total - 1000000) << C.Path;                 // only what was missing
      EXPECT_GE(std::stoi(Log.front().substr(9)), 33) << C.Path;  // the gauge starts at the share held
    } else {
      EXPECT_GE(Sent, Total) << C.Path;
    }
    QFile::remove(Target());
  }
}

// A partial file is gone on with only by a download of the same address.
TEST_F(TResumeFixture, APartialFileOfAnotherLinkIsNotGoneOnWith) {
  EXPECT_EQ(Cut(Server.Url("/res/etag")).back(), "retry 1000");
  const size_t Before = Server.Requests().size();
  EXPECT_EQ(Cut(Server.Url("/other/etag")).back(), "retry 1000");  // its own first GET is cut too
  EXPECT_EQ(HeaderValue(Server.Requests().at(Before), "Range"), "");
}

// What a server that changed the file or stops short sends is never taken for the rest of the file: a
// range of another version (or of none named) starts over, and a short range is asked for the rest
// again, until the file is whole.
TEST_F(TResumeFixture, OnlyTheSameVersionIsAppendedAndOnlyAWholeFileIsFinished) {
  const std::string Version2(Total, 'Z'), Pattern = [] {
    std::string Bytes(Total, 0);
    for (long long I = 0; I < Total; ++I) Bytes[static_cast<size_t>(I)] = StreamByte(I);
    return Bytes;
  }();
  const struct {
    std::string Path, Outcome, Content;
    std::vector<std::string> Ranges;  // of the GETs after the cut one
  } Cases[] = {
      {"/res/ignores", "done", Version2, {"bytes=1000000-", ""}},
      {"/res/bare206", "done", Pattern, {"bytes=1000000-", ""}},
      {"/res/shortonce", "done", Pattern, {"bytes=1000000-", "bytes=1500000-"}},
      // Short each time: every answer brings more, each pair of them one attempt.
      {"/res/short",
       "done",
       Pattern,
       {"bytes=1000000-", "bytes=1500000-", "bytes=2000000-", "bytes=2500000-", "bytes=3000000-"}},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Cut(Server.Url(C.Path)).back(), "retry 1000") << C.Path;  // cut after 1000000 bytes
    const size_t Before = Server.Requests().size();
    EXPECT_EQ(Download(Server.Url(C.Path)).back(), C.Outcome) << C.Path;
    std::vector<std::string> Ranges;
    for (size_t I = Before; I < Server.Requests().size(); ++I)
      Ranges.push_back(HeaderValue(Server.Requests()[I], "Range"));
    EXPECT_EQ(Ranges, C.Ranges) << C.Path;
    EXPECT_TRUE(FileText(C.Outcome == "done" ? Target() : Part()) == C.Content) << C.Path;
    QFile::remove(Target());
    QFile::remove(Part());
  }
}

// A partial file that is already whole is answered 416 for exactly its size: finished, nothing sent.
TEST_F(TResumeFixture, AWholePartialFileAnswered416IsFinished) {
  const std::string Link = Server.Url("/whole/etag");
  std::string Whole(Total, 0);
  for (long long I = 0; I < Total; ++I) Whole[static_cast<size_t>(I)] = StreamByte(I);
  WriteFile(Part(), Whole);
  ASSERT_TRUE((TResumeRecord{TResumeRecord::SourceDigest(Link), Link, "\"v1\"", ""}.Write(
      ResumeRecordName(Target().toStdString()))));
  const long long SentBefore = Server.BodyBytesSent();
  EXPECT_EQ(Download(Link).back(), "done");
  EXPECT_EQ(HeaderValue(Server.Requests().back(), "Range"), "bytes=3120000-");
  EXPECT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.BodyBytesSent(), SentBefore);
  EXPECT_TRUE(WholeResource(Target()));
  EXPECT_FALSE(QFile::exists(Part()));
}

// The record beside a partial file says where the rest comes from: only one that this user wrote and
// nobody else can change is followed; any other is ignored and the download starts over.
TEST_F(TResumeFixture, ARecordAnotherCouldHaveWrittenIsIgnored) {
  THttpServer Elsewhere([](const TRequest&) {
    return Answer(206, std::string(Total - 1000000, 'E'),
                  "ETag: \"v1\"\r\nContent-Range: bytes 1000000-3119999/3120000\r\n");
  });
  const struct {
    std::string Path;
    std::function<void(const std::string&)> Tamper;
    bool Followed;
  } Cases[] = {
      {"/rec/etag", [](const std::string&) {}, true},  // as written: followed
      {"/rec-mode/etag", [](const std::string& R) { ::chmod(R.c_str(), 0622); }, false},
      {"/rec-link/etag", [](const std::string& R) { ::link(R.c_str(), (R + ".other").c_str()); }, false},
      {"/rec-owner/etag", [](const std::string& R) { EXPECT_EQ(::chown(R.c_str(), 65534, 65534), 0); }, false},
  };
  const std::string Record = ResumeRecordName(Target().toStdString());
  for (const auto& C : Cases) {
    if (C.Path == "/rec-owner/etag" && ::geteuid() != 0) continue;  // only root can give a file away
    const std::string Link = Server.Url(C.Path);
    EXPECT_EQ(Cut(Link).back(), "retry 1000") << C.Path;
    ASSERT_TRUE((TResumeRecord{TResumeRecord::SourceDigest(Link), Elsewhere.Url(C.Path), "\"v1\"", ""}.Write(Record)));
    C.Tamper(Record);
    const size_t Before = Elsewhere.Requests().size();
    EXPECT_EQ(Download(Link).back(), "done") << C.Path;
    EXPECT_EQ(Elsewhere.Requests().size() > Before, C.Followed) << C.Path;
    EXPECT_TRUE(C.Followed || WholeResource(Target())) << C.Path;
    for (const std::string& Name : {Target().toStdString(), Record, Record + ".other"}) ::unlink(Name.c_str());
  }
}

TEST(Progress, RoundsUp) {
  EXPECT_EQ(ProgressPercent(1, 1000), 1);
  EXPECT_EQ(ProgressPercent(991, 1000), 100);
  EXPECT_EQ(ProgressPercent(990, 1000), 99);
  EXPECT_EQ(ProgressPercent(1000, 1000), 100);
  EXPECT_EQ(ProgressPercent(3LL << 30, 3LL << 30), 100);  // sizes beyond 32 bits
  EXPECT_EQ(ProgressPercent(1LL << 30, 3LL << 30), 34);
}

// ---- Retries ----

// A server whose connections drop: /cutting/<close|reset> cuts every answer after 1000000 bytes of
// 5000000; /resetting resets its first two GETs before any byte, /always-reset every one;
// /link/app.apk leads to an address signed for 1.5 s (/signed/app.apk?until=T, 403 after T), which
// also cuts every answer; /link/never to one that always refuses; /changing serves another version
// after its first answer is cut.
struct TRetryFixture : ::testing::Test {
  static constexpr long long Total = 5000000;
  std::mutex Mutex;
  int Gets = 0;
  THttpServer Server{[this](const TRequest& R) { return Serve(R); }};
  QTemporaryDir Dir;
  QString Target() const { return Dir.filePath("app.apk"); }

  static long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  TReply Serve(const TRequest& R) {
    const std::lock_guard Lock(Mutex);
    const int Get = R.Method == "GET" ? ++Gets : Gets;
    const std::string& T = R.Target;
    TReply Reply = Generated(R, Total, "\"v1\"", "ETag: \"v1\"\r\n");
    Reply.CutAfter = 1000000;
    if (T == "/cutting/close") return Reply;
    if (T == "/cutting/reset") return Reply.Reset = true, Reply;
    Reply.CutAfter = -1;
    if ((T == "/resetting" && Get <= 2) || T == "/always-reset") {
      TReply Dropped;
      Dropped.Drop = Dropped.Reset = R.Method == "GET";
      return Dropped.Drop ? Dropped : Reply;
    }
    if (T == "/resetting") return Reply;
    if (T.starts_with("/link/app.apk")) return Redirect(302, "/signed/app.apk?until=" + std::to_string(NowMs() + 1500));
    if (T.starts_with("/signed/app.apk?until=")) {
      if (NowMs() > std::stoll(T.substr(T.find('=') + 1)))
        return {"HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\nConnection: close", "expired"};
      Reply.CutAfter = 1000000;
      return Reply;
    }
    if (T == "/link/never") return Redirect(302, "/signed/never");
    if (T == "/signed/never") return {"HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\nConnection: close", "refused"};
    if (T == "/changing" && Get > 1) {  // a new version, from any byte asked for
      const std::string Range = HeaderValue(R, "Range");
      const long long From = Range.starts_with("bytes=") ? std::stoll(Range.substr(6)) : 0;
      const std::string Ranges = From > 0 ? "Content-Range: bytes " + std::to_string(From) + "-" +
                                                std::to_string(Total - 1) + "/" + std::to_string(Total) + "\r\n"
                                          : "";
      return Answer(From > 0 ? 206 : 200, std::string(static_cast<size_t>(Total - From), 'Z'),
                    "ETag: \"v2\"\r\n" + Ranges);
    }
    if (T == "/changing") return Reply.CutAfter = 1000000, Reply;
    return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close", ""};
  }
  struct TOutcome {
    std::vector<std::string> Log;
    std::string Reason;
  };
  // Downloads Address (resolved from Link, as the dialog passes it); what the worker reported.
  TOutcome Download(const std::string& Address, const std::string& Link = {}) {
    TProbe Probe;
    TThread::Start<TDownThread>(Address, Target().toStdString(), Probe.Handle(), TStopToken(),
                                TDownThread::DefaultStallTimeoutMs, TCookieStore(), Link);
    EXPECT_TRUE(WaitUntil([&] { return Probe.Ended(); }, 60000));
    EXPECT_TRUE(WorkersEnded());
    return {Probe.Log, Probe.Reason};
  }
  // Method, target and range of every request the server saw from the From-th on.
  std::vector<std::string> Asked(size_t From = 0) {
    std::vector<std::string> Lines;
    const auto Requests = Server.Requests();
    for (size_t I = From; I < Requests.size(); ++I) {
      const TRequest& R = Requests[I];
      const std::string Range = HeaderValue(R, "Range");
      const std::string Target = R.Target.substr(0, R.Target.find("?until="));
      Lines.push_back(R.Method + " " + Target + (Range.empty() ? "" : " " + Range));
    }
    return Lines;
  }
  static std::vector<std::string> Retries(const TOutcome& Probe) {
    std::vector<std::string> Found;
    std::copy_if(Probe.Log.begin(), Probe.Log.end(), std::back_inserter(Found),
                 [](const std::string& Line) { return Line.starts_with("retry "); });
    return Found;
  }
  bool WholeFile(char Fill = 0) const {
    const std::string Bytes = FileText(Target());
    if (static_cast<long long>(Bytes.size()) != Total) return false;
    for (long long I = 0; I < Total; ++I)
      if (Bytes[static_cast<size_t>(I)] != (Fill ? Fill : StreamByte(I))) return false;
    return true;
  }
};

// Every answer cut after 1000000 bytes: the download goes on by itself from where it stopped, each time
// the server confirms the version, after a pause of a second (each attempt brought bytes, so the pause
// does not grow), and ends whole with no click. Reset rather than closed, an answer loses what was
// still on its way, so the attempts are more, each from where the file stands.
TEST_F(TRetryFixture, ACutConnectionIsGoneOnWithByItself) {
  for (const std::string Kind : {"close", "reset"}) {
    const size_t Before = Server.Requests().size();
    const auto Probe = Download(Server.Url("/cutting/" + Kind));
    EXPECT_EQ(Probe.Log.back(), "done") << Kind;
    EXPECT_TRUE(WholeFile()) << Kind;
    const std::string Path = "GET /cutting/" + Kind;
    const auto Lines = Asked(Before);
    if (Kind == "close") {
      EXPECT_EQ(Lines, (std::vector<std::string>{Path, Path + " bytes=1000000-", Path + " bytes=2000000-",
                                                 Path + " bytes=3000000-", Path + " bytes=4000000-"}));
    }
    long long From = 0;
    for (size_t I = 1; I < Lines.size(); ++I) {  // never from the start again, always further on
      ASSERT_TRUE(Lines[I].starts_with(Path + " bytes=")) << Lines[I];
      const long long Next = std::stoll(Lines[I].substr(Path.size() + 7));
      EXPECT_GT(Next, From) << Lines[I];
      From = Next;
    }
    for (const TRequest& R : Server.Requests())
      EXPECT_EQ(HeaderValue(R, "If-Range"), HeaderValue(R, "Range").empty() ? "" : "\"v1\"");
    EXPECT_EQ(Retries(Probe), std::vector<std::string>(Lines.size() - 1, "retry 1000")) << Kind;
    QFile::remove(Target());
  }
}

// Connections reset before any byte: tried again after pauses that grow; after 5 attempts in a row
// that brought nothing, the download fails and says why. A file that is gone is not asked again.
TEST_F(TRetryFixture, AConnectionResetBeforeAnyByteIsTriedAgainThenGivenUp) {
  auto Probe = Download(Server.Url("/resetting"));
  EXPECT_EQ(Probe.Log.back(), "done");
  EXPECT_TRUE(WholeFile());
  EXPECT_EQ(Asked(), (std::vector<std::string>(3, "GET /resetting")));
  EXPECT_EQ(Retries(Probe), (std::vector<std::string>{"retry 1000", "retry 2000"}));

  const size_t Before = Server.Requests().size();
  Probe = Download(Server.Url("/always-reset"));
  EXPECT_EQ(Probe.Log.back(), "failed");
  EXPECT_EQ(Probe.Reason, "连接中断");
  EXPECT_EQ(Server.Requests().size() - Before, 5u);
  EXPECT_EQ(Retries(Probe), (std::vector<std::string>{"retry 1000", "retry 2000", "retry 4000", "retry 8000"}));

  const size_t BeforeGone = Server.Requests().size();
  Probe = Download(Server.Url("/gone"));
  EXPECT_EQ(Probe.Log, std::vector<std::string>{"failed"});
  EXPECT_EQ(Probe.Reason, "服务器回答 404 Not Found");
  EXPECT_EQ(Server.Requests().size() - BeforeGone, 1u);
}

// A signed address that expires during a download that keeps being cut: the 403 has the code's link
// resolved again, and the download goes on at the new address with the bytes it has (the same
// version), never starting over. A link that always refuses is resolved again once, then fails with
// the server's answer.
TEST_F(TRetryFixture, AnExpiredAddressIsAskedForAgainFromTheLink) {
  const std::string Link = Server.Url("/link/app.apk");
  const auto Resolved = Resolve(Link);
  ASSERT_EQ(Resolved.size(), 4u);
  auto Probe = Download(Resolved[1].substr(4), Link);
  EXPECT_EQ(Probe.Log.back(), "done");
  EXPECT_TRUE(WholeFile());
  const auto Lines = Asked();
  const auto Count = [&](const std::string& Line) { return std::count(Lines.begin(), Lines.end(), Line); };
  EXPECT_GE(Count("HEAD /link/app.apk"), 2) << ::testing::PrintToString(Lines);  // resolved again
  // Each resolution asks the link with HEAD and the signed address with a GET of its headers only
  // (after a 302); every other GET of the download but the first asks for a range of the same version.
  int Whole = 0;
  for (const TRequest& R : Server.Requests()) {
    if (R.Method != "GET" || !R.Target.starts_with("/signed/")) continue;
    Whole += HeaderValue(R, "Range").empty();
    EXPECT_EQ(HeaderValue(R, "If-Range"), HeaderValue(R, "Range").empty() ? "" : "\"v1\"");
  }
  EXPECT_EQ(Whole - Count("HEAD /link/app.apk"), 1) << ::testing::PrintToString(Lines);  // never started over

  const size_t Before = Server.Requests().size();
  QFile::remove(Target());
  Probe = Download(Server.Url("/signed/never"), Server.Url("/link/never"));
  EXPECT_EQ(Probe.Log, std::vector<std::string>{"failed"});
  EXPECT_EQ(Probe.Reason, "服务器回答 403 Forbidden");
  EXPECT_EQ(Asked(Before), (std::vector<std::string>{"GET /signed/never", "HEAD /link/never", "GET /signed/never"}));
}

// The record keeps the code's link: after the program was closed, a download of the same link from a
// newly signed address goes on where the first stopped.
TEST_F(TRetryFixture, ARestartedDownloadOfTheSameLinkGoesOn) {
  const std::string Link = Server.Url("/link/app.apk");
  const auto First = Resolve(Link);
  ASSERT_EQ(First.size(), 4u);
  TProbe Probe;
  TThread::Start<TDownThread>(First[1].substr(4), Target().toStdString(), Probe.Handle(), Probe.StopAtRetry,
                              TDownThread::DefaultStallTimeoutMs, TCookieStore(), Link);
  EXPECT_TRUE(WorkersEnded());
  QTest::qWait(20);  // a signature of another millisecond
  const auto Second = Resolve(Link);
  ASSERT_EQ(Second.size(), 4u);
  ASSERT_NE(Second[1], First[1]);
  const size_t Before = Server.Requests().size();
  EXPECT_EQ(Download(Second[1].substr(4), Link).Log.back(), "done");
  EXPECT_TRUE(WholeFile());
  const TRequest Asked = Server.Requests().at(Before);
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(Server.Port()) + Asked.Target, Second[1].substr(4));
  EXPECT_EQ(HeaderValue(Asked, "Range"), "bytes=1000000-");
}

// A retry never mixes two versions: the server changed the file after the cut, so the range it
// serves is of another version, and the download starts over with the new one, whole.
TEST_F(TRetryFixture, ARetryNeverMixesTwoVersions) {
  const auto Probe = Download(Server.Url("/changing"));
  EXPECT_EQ(Probe.Log.back(), "done");
  EXPECT_TRUE(WholeFile('Z'));
  EXPECT_EQ(Asked(), (std::vector<std::string>{"GET /changing", "GET /changing bytes=1000000-", "GET /changing"}));
}

}  // namespace

// Child mode: starts a download, lets the first bytes arrive, then ends the program as main does.
int EndDuringDownload(char** argv) {
  TProbe Probe;
  TThread::Start<TDownThread>(argv[2], argv[3], Probe.Handle());
  WaitUntil([&] { return QFile(QString::fromStdString(PartFileName(argv[3]))).size() >= 2000; }, 5000);
  return TThread::EndProgram(0);
}

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  if (argc == 4 && QByteArray(argv[1]) == "--end-during-download") return EndDuringDownload(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
