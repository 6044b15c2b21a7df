// The download dialog with its two workers against a local server.
#include "download/uDownloadFrm.h"
#include "download/uDownloadThread.h"
#include "resources/Resources.h"
#include "tests/support/Gui.h"
#include "tests/support/HttpServer.h"
#include "tests/support/XWindows.h"
#include "toolkit/Application.h"
#include "toolkit/Worker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <vector>

namespace {

const TTestCertificate& TrustedCertificate() {
  static const TTestCertificate Certificate;
  return Certificate;
}

void WriteText(const QString& Path, const std::string& Text) {
  QFile F(Path);
  if (F.open(QIODevice::WriteOnly | QIODevice::Truncate)) F.write(Text.data(), static_cast<qint64>(Text.size()));
}

std::string FileText(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll().toStdString() : std::string("<missing>");
}

// Ten blocks of 1040000 bytes, 700 ms apart, that a later download can go on with.
constexpr long long LongTotal = 10400000;

TReply Routes(const TRequest& R) {
  if (R.Target == "/long") {
    TReply Long = Generated(R, LongTotal, "\"v1\"", "ETag: \"v1\"\r\n");
    if (Long.StreamFrom == 0) Long.BlockDelayMs = 700;
    return Long;
  }
  if (R.Target == "/page") return Answer(200, "<html></html>", "Content-Type: text/html\r\n");
  if (R.Target == "/d/..=1") return Answer(200, "dots");
  if (R.Target == "/files/app.apk") return Answer(200, std::string(131072, 'x'));
  if (R.Target == "/r/app") return Redirect(302, "/files/app.apk");
  if (R.Target == "/404") return Answer(404, "");
  // The same name written three ways: raw GBK bytes (中文.apk in code page 936), raw UTF-8, and a byte
  // that is neither (0xFF).
  if (R.Target == "/r/gbk") return Redirect(302, "/files/\xD6\xD0\xCE\xC4.apk");
  if (R.Target == "/r/utf8") return Redirect(302, "/files/中文.apk");
  if (R.Target == "/r/latin1") return Redirect(302, "/files/caf\xE9\xFF.apk");
  if (R.Target.starts_with("/files/")) return Answer(200, "named");
  // /stream-cut is cut halfway, then gone (410): the retry after the cut fails at once.
  static std::atomic<bool> StreamCut{false};
  if (R.Target == "/stream-cut" && R.Method == "GET" && StreamCut.exchange(true)) return Answer(410, "");
  if (R.Target == "/stream" || R.Target == "/stream-cut") {  // three blocks with pauses between them
    TReply Stream{"HTTP/1.1 200 OK\r\nContent-Length: 3120000\r\nConnection: close", ""};
    Stream.StreamBytes = 3120000;
    Stream.BlockDelayMs = 300;
    if (R.Target == "/stream-cut") Stream.CutAfter = 1560000;
    return Stream;
  }
  if (R.Target == "/gate/app.apk")  // a cookie gate in front of the file
    return Answer(302, "moved", "Set-Cookie: pass=1; Path=/\r\nLocation: /file/app.apk\r\n");
  if (R.Target == "/file/app.apk")
    return HeaderValue(R, "Cookie") == "pass=1" ? Answer(200, "behind the gate") : Answer(403, "no cookie");
  if (R.Target == "/unsized") {  // no length: three blocks with pauses between them
    TReply Unsized{"HTTP/1.1 200 OK\r\nConnection: close", ""};
    Unsized.StreamBytes = 3120000;
    Unsized.BlockDelayMs = 400;
    return Unsized;
  }
  if (R.Target == "/paced") {  // 4160000 bytes a second: blocks of 1040000 bytes, 250 ms apart
    TReply Paced{"HTTP/1.1 200 OK\r\nContent-Length: 9360000\r\nConnection: close", ""};
    Paced.StreamBytes = 9360000;
    Paced.BlockDelayMs = 250;
    return Paced;
  }
  // A launcher whose Exec leaves a marker file (its path in the query), under a name the server chose.
  if (R.Target.starts_with("/setup?marker=/"))
    return Answer(200, "[Desktop Entry]\nType=Application\nName=WeChat\nExec=touch " + R.Target.substr(14) + "\n",
                  "Content-Disposition: attachment; filename=\"WeChat_Setup.desktop\"\r\n");
  if (R.Target == "/tool")
    return Answer(200, std::string("\x7F"
                                   "ELF\x02\x01\x01",
                                   7) +
                           std::string(100, '\0'));
  if (R.Target == "/script.txt") return Answer(200, "#!/bin/sh\necho hi\n");
  if (R.Target == "/r/localhost") {  // the file is on another host
    const std::string Host = HeaderValue(R, "Host");
    return Redirect(302, "http://localhost" + Host.substr(Host.find(':')) + "/files/app.apk");
  }
  if (R.Target == "/cutting") {  // every answer cut after 1040000 bytes
    TReply Cut = Generated(R, 3120000, "\"v1\"", "ETag: \"v1\"\r\n");
    Cut.CutAfter = 1040000;
    return Cut;
  }
  if (R.Target == "/pausing") {  // two blocks of 1040000 bytes, 6 s apart
    TReply Pausing{"HTTP/1.1 200 OK\r\nContent-Length: 2080000\r\nConnection: close", ""};
    Pausing.StreamBytes = 2080000;
    Pausing.BlockDelayMs = 6000;
    return Pausing;
  }
  if (R.Target == "/slow") return TReply{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close", "abc", -1, 1500};
  return Answer(404, "");
}

struct TDialogFixture : ::testing::Test {
  THttpServer Server{Routes};
  bool Quiet(int Ms) {  // no message box opens for Ms
    return !WaitUntil([] { return ActiveMessageBox() != nullptr; }, Ms);
  }
  QTemporaryDir Dir;
  TRecordingShell Desktop;
  QWidget Owner;
  void TearDown() override {
    WaitUntil([] { return TThread::RunningCount() == 0; }, 20000);
  }
  // Opens a dialog for Link and runs Steps inside its modal loop.
  void Run(const std::string& Link, const std::function<void(TDownloadFrm&)>& Steps) {
    TDownloadFrm Dialog(&Owner);
    Dialog.LinkURL = Link;
    WhenModal([&] {
      Steps(Dialog);
      if (Dialog.isVisible()) Dialog.btn1->click();
    });
    Dialog.exec();
  }
  static bool Resolved(TDownloadFrm& D) {
    return WaitUntil([&] { return D.btn2->isEnabled(); });
  }
  // Presses "下载" and samples the status line while the transfer runs (the question opens in a loop
  // nested inside the handler), then answers the question with No: the texts shown, one per change. The
  // line must be hidden when the question comes.
  static QStringList StatusLinesOfADownload(TDownloadFrm& D) {
    QStringList Seen;
    bool HiddenAtQuestion = false;
    QTimer Sampler;
    QObject::connect(&Sampler, &QTimer::timeout, [&] {
      QMessageBox* Box = ActiveMessageBox();
      if (!Box) {
        if (D.lbl6->isVisible() && (Seen.isEmpty() || Seen.back() != D.lbl6->text())) Seen << D.lbl6->text();
        return;
      }
      HiddenAtQuestion = !D.lbl6->isVisible();
      Box->button(QMessageBox::No)->click();
    });
    Sampler.start(5);
    D.btn2->click();
    EXPECT_TRUE(WaitUntil([&] { return !D.isVisible(); }, 15000));
    EXPECT_TRUE(HiddenAtQuestion);
    return Seen;
  }
};

TEST(SizeText, Megabytes) {
  const struct {
    long long Bytes;
    const char* Text;
  } Cases[] = {{0, "0.00"},       {-1, "0.00"},      {1024, "0.00"},          {131072, "0.13"},
               {1048576, "1.00"}, {1234567, "1.18"}, {2147483647, "2048.00"}, {3LL << 30, "3072.00"}};
  for (const auto& C : Cases) EXPECT_EQ(SizeText(C.Bytes).toStdString(), C.Text) << C.Bytes;
}

// The speed over the last few seconds and the time left at that speed; a run counts its own bytes only.
TEST(TransferRate, SpeedAndTimeLeft) {
  using std::nullopt;
  const struct {
    const char* What;
    std::vector<std::pair<int, std::int64_t>> Counts;  // ms from the start, bytes in the file
    std::int64_t Total;
    std::optional<double> Speed;
    std::optional<std::int64_t> Left;
  } Cases[] = {
      {"one count", {{0, 1000}}, 10000, nullopt, nullopt},
      {"under half a second", {{0, 0}, {400, 4000}}, 10000, nullopt, nullopt},
      {"steady", {{0, 0}, {1000, 1000}, {2000, 2000}}, 10000, 1000.0, 8},
      {"resumed after 5000000 bytes", {{0, 5000000}, {1000, 5001000}, {2000, 5002000}}, 5010000, 1000.0, 8},
      {"rounded up", {{0, 0}, {1000, 3000}}, 10000, 3000.0, 3},
      {"unknown length", {{0, 0}, {1000, 1000}}, 0, 1000.0, nullopt},
      {"a fast start leaves the window", {{0, 0}, {1000, 100000}, {7000, 106000}}, 200000, 1000.0, 94},
      {"started over", {{0, 0}, {1000, 50000}, {2000, 1000}, {3000, 2000}}, 10000, 1000.0, 8},
      {"stalled", {{0, 0}, {1000, 1000}, {4000, 1000}}, 10000, 250.0, 36},
  };
  for (const auto& C : Cases) {
    TTransferRate Rate;
    for (const auto& [Ms, Count] : C.Counts)
      Rate.Add(TTransferRate::TClock::time_point{} + std::chrono::milliseconds(Ms), Count);
    const auto Speed = Rate.BytesPerSecond();
    ASSERT_EQ(Speed.has_value(), C.Speed.has_value()) << C.What;
    if (Speed) {
      EXPECT_NEAR(*Speed, *C.Speed, 0.01) << C.What;
    }
    EXPECT_EQ(Rate.SecondsLeft(C.Total), C.Left) << C.What;
  }
}

TEST(TransferRate, Texts) {
  const std::pair<double, const char*> Rates[] = {
      {0, "0 B/s"}, {1023, "1023 B/s"}, {1024, "1.0 KB/s"}, {2.4 * 1048576, "2.4 MB/s"}, {3.0 * (1 << 30), "3.0 GB/s"}};
  for (const auto& [Rate, Text] : Rates) EXPECT_EQ(RateText(Rate).toStdString(), Text) << Rate;
  const std::pair<std::int64_t, const char*> Durations[] = {
      {0, "0:00"}, {35, "0:35"}, {725, "12:05"}, {3723, "1:02:03"}};
  for (const auto& [Seconds, Text] : Durations) EXPECT_EQ(DurationText(Seconds).toStdString(), Text) << Seconds;

  TTransferRate None, Steady;
  Steady.Add(TTransferRate::TClock::time_point{}, 0);
  Steady.Add(TTransferRate::TClock::time_point{} + std::chrono::seconds(1), 2516582);  // 2.4 MB in a second
  const struct {
    const TTransferRate& Rate;
    std::int64_t Total;
    const char* Line;
  } Lines[] = {{Steady, 2516582 * 36, "2.4 MB/s, 还剩 0:35"},
               {Steady, 0, "已接收 2.40 MB, 2.4 MB/s"},
               {None, 0, "已接收 0.00 MB"},
               {None, 1000, ""}};
  for (const auto& L : Lines)
    EXPECT_EQ(TransferLine(L.Rate, L.Total, SizeText(L.Rate.Count())).toStdString(), L.Line) << L.Line;
}

// The same road over http and over https, whose certificate the session trusts (SSL_CERT_FILE).
struct TSchemeFixture : TDialogFixture, ::testing::WithParamInterface<std::string> {
  THttpServer Secure{Routes, TrustedCertificate()};
  THttpServer& Serving() { return GetParam() == "https" ? Secure : Server; }
  std::string Url(const std::string& Path) { return Serving().Url(Path); }
};
INSTANTIATE_TEST_SUITE_P(Schemes, TSchemeFixture, ::testing::Values("http", "https"));

TEST_P(TSchemeFixture, ResolvesNameAndSizeThenDownloadsIntoADeepNewFolder) {
  const QString Folder = Dir.filePath("a/b/c");
  Run(Url("/r/app"), [&](TDownloadFrm& D) {
    EXPECT_FALSE(D.btn2->isEnabled());
    EXPECT_TRUE(D.lbl6->isVisible());
    EXPECT_TRUE(D.edtFilePath->text().endsWith(QStringLiteral("Download")));
    ASSERT_TRUE(Resolved(D));
    EXPECT_EQ(D.edtFileName->text(), QStringLiteral("app.apk"));
    EXPECT_EQ(D.edtFileSize->text(), QStringLiteral("0.13"));
    EXPECT_FALSE(D.lbl6->isVisible());
    EXPECT_EQ(DownloadURL, Url("/files/app.apk"));
    D.edtFilePath->setText(Folder);
    D.btn2->click();
    EXPECT_FALSE(D.btn2->isEnabled());
    const TSeenBox Question = AnswerMessageBox(QMessageBox::Yes);
    EXPECT_EQ(Question.Caption, QStringLiteral("恭喜"));
    EXPECT_EQ(Question.Text, QStringLiteral("文件下载完成!是否打开文件?"));
    EXPECT_EQ(Question.Icon, QMessageBox::Question);
    EXPECT_EQ(Question.Owner, &D);
    EXPECT_TRUE(WaitUntil([&] { return !D.isVisible(); }));  // closed after the answer
  });
  EXPECT_EQ(Desktop.Opened, QStringList{QUrl::fromLocalFile(Folder + "/app.apk").toString()});
  EXPECT_EQ(FileText(Folder + "/app.apk"), std::string(131072, 'x'));
}

// A certificate the session does not trust: the resolution fails before any request, nothing is written.
TEST_F(TDialogFixture, AnUntrustedCertificateFailsTheResolutionAndWritesNothing) {
  const TTestCertificate Stranger;
  THttpServer Untrusted{Routes, Stranger};
  const QString Folder = Dir.filePath("never");
  Run(Untrusted.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    D.edtFilePath->setText(Folder);
    EXPECT_EQ(AnswerMessageBox().Text, QStringLiteral("解析下载地址错误!"));
    QTest::qWait(100);
    EXPECT_FALSE(D.btn2->isEnabled());
    D.btn2->click();
  });
  EXPECT_TRUE(Untrusted.Requests().empty());
  EXPECT_FALSE(QFile::exists(Folder));
}

// A name from the address's bytes: UTF-8 where valid, else GB18030, else ISO-8859-1; never U+FFFD.
TEST_F(TDialogFixture, FileNamesFromRawAddressBytesAreReadAsUtf8OrGb18030) {
  const struct {
    const char* Path;
    QString Name;
  } Cases[] = {{"/r/gbk", QStringLiteral("中文.apk")},
               {"/r/utf8", QStringLiteral("中文.apk")},
               {"/r/latin1", QStringLiteral("café\u00FF.apk")}};
  for (const auto& C : Cases) {
    Run(Server.Url(C.Path), [&](TDownloadFrm& D) {
      ASSERT_TRUE(Resolved(D));
      EXPECT_EQ(D.edtFileName->text(), C.Name) << C.Path;
      D.edtFilePath->setText(Dir.path());
      D.btn2->click();
      AnswerMessageBox(QMessageBox::No);
    });
    QFile File(Dir.filePath(C.Name));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << C.Path;
    EXPECT_EQ(File.readAll(), QByteArray("named"));
  }
}

TEST_F(TDialogFixture, AnsweringNoStillClosesTheDialogAndOpensNothing) {
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    D.btn2->click();
    EXPECT_EQ(AnswerMessageBox(QMessageBox::No).Caption, QStringLiteral("恭喜"));
    EXPECT_TRUE(WaitUntil([&] { return !D.isVisible(); }));
  });
  EXPECT_TRUE(Desktop.Opened.isEmpty());
}

TEST_F(TDialogFixture, BlankFolderOrFileNameIsRefusedAndSurroundingSpacesAreKept) {
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    for (const auto& [Folder, Name] : {std::pair{QString("   "), QString("a.apk")}, {Dir.path(), QString(" \t ")}}) {
      D.edtFilePath->setText(Folder);
      D.edtFileName->setText(Name);
      TBoxAnswerer Answer;
      D.btn2->click();
      const TSeenBox Box = Answer.Wait();
      EXPECT_EQ(Box.Text, QStringLiteral("保存路径和文件名不能为空!"));
      EXPECT_EQ(Box.Caption, QStringLiteral("错误"));
      EXPECT_EQ(Box.Owner, &D);
      EXPECT_TRUE(D.btn2->isEnabled());
    }
    D.edtFilePath->setText(Dir.path());
    D.edtFileName->setText(QStringLiteral(" spaced.apk "));
    D.btn2->click();
    AnswerMessageBox(QMessageBox::No);
  });
  EXPECT_TRUE(QFile::exists(Dir.filePath(" spaced.apk ")));
}

TEST_F(TDialogFixture, FailuresShowTheirBoxes) {
  Run(Server.Url("/404"), [&](TDownloadFrm& D) {
    const TSeenBox Box = AnswerMessageBox();
    EXPECT_EQ(Box.Text, QStringLiteral("解析下载地址错误!"));
    EXPECT_EQ(Box.Caption, QStringLiteral("错误"));
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    QTest::qWait(100);
    EXPECT_FALSE(D.btn2->isEnabled());
    EXPECT_TRUE(D.lbl6->isVisible());
  });
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    DownloadURL = Server.Url("/404");  // the address goes away before the download
    D.edtFilePath->setText(Dir.path());
    D.btn2->click();
    EXPECT_EQ(AnswerMessageBox().Text, QStringLiteral("下载文件失败!"));
    EXPECT_TRUE(WaitUntil([&] { return D.btn2->isEnabled(); }));
  });
}

TEST_F(TDialogFixture, GaugeFollowsProgressReturnsTo0OnSuccessAndKeepsItsValueOnFailure) {
  Run(Server.Url("/stream"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    // Samples the gauge while the transfer runs, and once more when the question opens (in a loop
    // nested inside the handler), then answers it.
    std::set<int> Seen;
    int AtQuestion = -1;
    QTimer Sampler;
    QObject::connect(&Sampler, &QTimer::timeout, [&] {
      QMessageBox* Box = ActiveMessageBox();
      if (!Box) return void(Seen.insert(D.Gauge1->Progress()));
      if (AtQuestion < 0) AtQuestion = D.Gauge1->Progress();
      Box->button(QMessageBox::No)->click();
    });
    Sampler.start(5);
    D.btn2->click();
    ASSERT_TRUE(WaitUntil([&] { return !D.isVisible(); }, 15000));
    EXPECT_EQ(AtQuestion, 0);  // back to 0 when the question comes
    EXPECT_TRUE(std::any_of(Seen.begin(), Seen.end(), [](int P) { return P > 0 && P < 100; }));
  });
  Run(Server.Url("/stream-cut"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    D.btn2->click();
    EXPECT_EQ(AnswerMessageBox().Text, QStringLiteral("下载文件失败!"));
    EXPECT_TRUE(WaitUntil([&] { return D.btn2->isEnabled(); }));
    EXPECT_EQ(D.Gauge1->Progress(), 50);  // half the body came before the cut
  });
}

// 取消 and the close box stop a running transfer: nothing more is read, the earlier file stays, no box
// appears; the partial file stays, and a new dialog for the same link goes on with it.
TEST_P(TSchemeFixture, ClosingDuringATransferStopsItAndALaterDownloadGoesOnFromThere) {
  const QString Target = Dir.filePath("long");
  const QString Part = QString::fromStdString(PartFileName(Target.toStdString()));
  const std::function<void(TDownloadFrm&)> Closers[] = {[](TDownloadFrm& D) { D.btn1->click(); },
                                                        [](TDownloadFrm& D) { D.close(); }};
  for (const auto& CloseIt : Closers) {
    QFile::remove(Part);
    WriteText(Target, "earlier copy");
    Run(Url("/long"), [&](TDownloadFrm& D) {
      ASSERT_TRUE(Resolved(D));
      D.edtFilePath->setText(Dir.path());
      D.btn2->click();
      ASSERT_TRUE(WaitUntil([&] { return QFile(Part).size() >= 1040000; }, 10000));
      CloseIt(D);
      EXPECT_FALSE(D.isVisible());
    });
    EXPECT_TRUE(WaitUntil([] { return TThread::RunningCount() == 0; }, 3000));  // the server has seconds to go
    const qint64 Held = QFile(Part).size();
    EXPECT_TRUE(Quiet(1500));
    EXPECT_EQ(QFile(Part).size(), Held);
    EXPECT_LT(Serving().BodyBytesSent(), LongTotal);
    EXPECT_EQ(FileText(Target), "earlier copy");
  }
  const qint64 Held = QFile(Part).size();
  Run(Url("/long"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    D.btn2->click();
    EXPECT_EQ(AnswerMessageBox(QMessageBox::No).Caption, QStringLiteral("恭喜"));
  });
  EXPECT_EQ(HeaderValue(Serving().Requests().back(), "Range"), "bytes=" + std::to_string(Held) + "-");
  QFile File(Target);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const QByteArray Bytes = File.readAll();
  ASSERT_EQ(Bytes.size(), LongTotal);
  for (qsizetype I = 0; I < Bytes.size(); ++I) ASSERT_EQ(Bytes[I], StreamByte(I)) << I;
}

// The cookies the resolution collected go with the download of the same dialog, in memory only.
TEST_F(TDialogFixture, TheResolutionsCookiesGoWithTheDownload) {
  Run(Server.Url("/gate/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    D.btn2->click();
    EXPECT_EQ(AnswerMessageBox(QMessageBox::No).Caption, QStringLiteral("恭喜"));
  });
  EXPECT_EQ(FileText(Dir.filePath("app.apk")), "behind the gate");
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"app.apk"});
}

// A target that could never be saved is said at once, before any byte is asked for; "~" is the home
// folder, and any other relative folder is refused.
TEST_F(TDialogFixture, ATargetThatCannotBeSavedIsRefusedBeforeTheTransfer) {
  WriteText(Dir.filePath("a file"), "not a folder");
  QDir(Dir.path()).mkdir("app.apk");
  const struct {
    QString Folder, Name, Box;
  } Cases[] = {
      {Dir.filePath("a file"), "app.apk", "无法写入保存路径:\n" + Dir.filePath("a file")},
      {Dir.filePath("a file/below"), "app.apk", "无法写入保存路径:\n" + Dir.filePath("a file/below")},
      {Dir.path(), "app.apk", "保存路径中已有同名的文件夹,请换一个文件名:\napp.apk"},
      {Dir.path(), QString(300, 'n'), "文件名太长,请改短一些!"},
      {"relative/folder", "app.apk", "保存路径须是完整的路径(以 / 或 ~/ 开头)!"},
  };
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    const size_t Asked = Server.Requests().size();
    for (const auto& C : Cases) {
      D.edtFilePath->setText(C.Folder);
      D.edtFileName->setText(C.Name);
      TBoxAnswerer Answer;
      D.btn2->click();
      const TSeenBox Box = Answer.Wait();
      EXPECT_EQ(Box.Text, C.Box);
      EXPECT_EQ(Box.Caption, QStringLiteral("错误"));
      EXPECT_TRUE(D.btn2->isEnabled());
    }
    EXPECT_EQ(Server.Requests().size(), Asked);
  });
  EXPECT_FALSE(QFile::exists("relative"));

  const QByteArray Home = qgetenv("HOME");
  qputenv("HOME", Dir.filePath("home").toUtf8());
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(QStringLiteral("~/下载"));
    D.btn2->click();
    EXPECT_EQ(D.edtFilePath->text(), Dir.filePath("home/下载"));
    AnswerMessageBox(QMessageBox::Yes);
  });
  qputenv("HOME", Home);
  EXPECT_EQ(FileText(Dir.filePath("home/下载/app.apk")), std::string(131072, 'x'));
  EXPECT_EQ(Desktop.Opened, QStringList{QUrl::fromLocalFile(Dir.filePath("home/下载/app.apk")).toString()});
}

// While the length is unknown the status line counts the bytes received; it is hidden again after.
TEST_F(TDialogFixture, AFileOfUnknownSizeShowsWhatHasCome) {
  Run(Server.Url("/unsized"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    EXPECT_FALSE(D.lbl6->isVisible());
    D.edtFilePath->setText(Dir.path());
    const QStringList Seen = StatusLinesOfADownload(D);
    EXPECT_EQ(D.edtFileSize->text(), QStringLiteral("0.00"));
    ASSERT_GE(Seen.size(), 2) << Seen.join(", ").toStdString();
    const QRegularExpression Line(QStringLiteral("^已接收 (\\d+\\.\\d\\d) MB(, \\d+\\.\\d [KMG]B/s)?$"));
    // The count never goes back and grows (the speed beside it may change on its own).
    double Before = 0;
    for (const QString& Text : Seen) {
      const auto Match = Line.match(Text);
      ASSERT_TRUE(Match.hasMatch()) << Text.toStdString();
      EXPECT_GE(Match.captured(1).toDouble(), Before) << Text.toStdString();
      Before = Match.captured(1).toDouble();
    }
    EXPECT_GT(Before, Line.match(Seen.front()).captured(1).toDouble()) << Seen.join(", ").toStdString();
    EXPECT_LE(Before, 2.98);  // 3120000 bytes
  });
  EXPECT_EQ(QFile(Dir.filePath("unsized")).size(), 3120000);
}

// From a server that sends at a known rate (4160000 bytes a second, 3.97 MB/s), the status line shows
// that speed and the time left, which runs down; it is hidden again when the transfer ends.
TEST_F(TDialogFixture, ATransferShowsItsSpeedAndTimeLeft) {
  Run(Server.Url("/paced"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    const QStringList Seen = StatusLinesOfADownload(D);
    ASSERT_GE(Seen.size(), 2) << Seen.join(" | ").toStdString();
    const QRegularExpression Line(QStringLiteral("^(\\d+\\.\\d) MB/s, 还剩 (\\d+):(\\d\\d)$"));
    int LeftBefore = 3600;
    for (const QString& Text : Seen) {
      const auto Match = Line.match(Text);
      ASSERT_TRUE(Match.hasMatch()) << Text.toStdString();
      const int Left = Match.captured(2).toInt() * 60 + Match.captured(3).toInt();
      EXPECT_LE(Left, std::max(LeftBefore, 3)) << Seen.join(" | ").toStdString();  // 2.25 s in all
      LeftBefore = Left;
    }
    const double Last = Line.match(Seen.back()).captured(1).toDouble();
    EXPECT_GE(Last, 2.5) << Seen.join(" | ").toStdString();
    EXPECT_LE(Last, 4.5) << Seen.join(" | ").toStdString();
  });
  EXPECT_EQ(QFile(Dir.filePath("paced")).size(), 9360000);
}

// The question's third button shows the file in its folder and closes the dialog, as the other two do.
// Where the desktop can neither show the folder nor open the file, a box names it instead.
TEST_F(TDialogFixture, TheQuestionOffersTheFolderAndOpeningNeverFailsInSilence) {
  TRecordingNotifier Files;
  const QString File = Dir.filePath("app.apk");
  // Downloads, answers the question with Button, and returns the failure box that follows, if any.
  const auto Download = [&](const QString& Button) {
    TSeenBox Failure;
    Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
      ASSERT_TRUE(Resolved(D));
      D.edtFilePath->setText(Dir.path());
      TBoxAnswerer Answer(Button);
      TBoxAnswerer Failed(QStringLiteral("错误"), QMessageBox::Ok);
      D.btn2->click();
      const TSeenBox Question = Answer.Wait();
      EXPECT_EQ(Question.Caption, QStringLiteral("恭喜"));
      EXPECT_EQ(Question.Text, QStringLiteral("文件下载完成!是否打开文件?"));
      EXPECT_EQ(Question.Icon, QMessageBox::Question);
      EXPECT_EQ(Question.Buttons.size(), 3) << Question.Buttons.join(", ").toStdString();
      EXPECT_TRUE(Question.Buttons.contains(QStringLiteral("打开文件夹(&F)")));
      EXPECT_TRUE(WaitUntil([&] { return !D.isVisible(); }));
      if (!Files.CanShow) {
        Failure = Failed.Wait();
        EXPECT_EQ(Failure.Owner, &D);
      }
    });
    return Failure;
  };
  EXPECT_EQ(Download(QStringLiteral("打开文件夹(&F)")).Text, QString());
  EXPECT_EQ(Files.Shown, QStringList{File});
  EXPECT_TRUE(Desktop.Opened.isEmpty());

  Files.CanShow = false;
  Desktop.CanOpen = false;
  const QString Yes = QMessageBox(QMessageBox::Question, "", "", QMessageBox::Yes).button(QMessageBox::Yes)->text();
  const std::pair<QString, QString> Failures[] = {
      {QStringLiteral("打开文件夹(&F)"), QStringLiteral("无法打开文件夹,请手动打开:\n") + Dir.path()},
      {Yes, QStringLiteral("无法打开文件,请手动打开:\n") + File}};
  for (const auto& [Button, Text] : Failures) {
    const TSeenBox Failure = Download(Button);
    EXPECT_EQ(Failure.Text, Text);
    EXPECT_EQ(Failure.Caption, QStringLiteral("错误"));
    EXPECT_EQ(Failure.Icon, QMessageBox::Critical);
  }
  EXPECT_EQ(Desktop.Opened, QStringList{QUrl::fromLocalFile(File).toString()});
}

// The question and the notice act on the file the transfer wrote, whatever the fields say by then; and
// while it comes, the fields say where it goes and take no typing.
TEST_F(TDialogFixture, TheQuestionOpensTheFileThatWasWritten) {
  TRecordingNotifier Files;
  const QString Written = Dir.filePath("stream");
  const QString Yes = QMessageBox(QMessageBox::Question, "", "", QMessageBox::Yes).button(QMessageBox::Yes)->text();
  for (const QString& Button : {Yes, QStringLiteral("打开文件夹(&F)")}) {
    Run(Server.Url("/stream"), [&](TDownloadFrm& D) {
      ASSERT_TRUE(Resolved(D));
      D.edtFilePath->setText(Dir.path());
      TBoxAnswerer Answer(Button);
      D.btn2->click();
      EXPECT_TRUE(D.edtFileName->isReadOnly());
      EXPECT_TRUE(D.edtFilePath->isReadOnly());
      QTest::keyClicks(D.edtFileName, QStringLiteral("x"));
      EXPECT_EQ(D.edtFileName->text(), QStringLiteral("stream"));
      Desktop.NextFolder = QStringLiteral("/tmp/elsewhere");
      D.edtFilePath->ClickButton();
      EXPECT_EQ(D.edtFilePath->text(), Dir.path());
      D.edtFileName->setText(QStringLiteral("notes.txt"));  // however the field changed
      EXPECT_EQ(Answer.Wait().Caption, QStringLiteral("恭喜"));
    });
  }
  EXPECT_EQ(Desktop.Opened, QStringList{QUrl::fromLocalFile(Written).toString()});
  EXPECT_EQ(Files.Shown, QStringList{Written});
  EXPECT_EQ(FileText(Written).size(), 3120000u);
  EXPECT_FALSE(QFile::exists(Dir.filePath("notes.txt")));
  // A failed transfer gives the fields back for the next try.
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    DownloadURL = Server.Url("/404");
    D.edtFilePath->setText(Dir.path());
    TBoxAnswerer Failed;
    D.btn2->click();
    EXPECT_EQ(Failed.Wait().Text, QStringLiteral("下载文件失败!"));
    EXPECT_FALSE(D.edtFileName->isReadOnly());
    EXPECT_FALSE(D.edtFilePath->isReadOnly());
  });
}

// A file that can run a program (a launcher the server named, an ELF executable, a script) is never
// handed to the desktop's opener, from the question or from the notice: a box says why and offers its
// folder. Under Xfce's real opener a launcher would run its Exec line: the marker never appears.
TEST_F(TDialogFixture, AFileThatRunsProgramsIsNotOpened) {
  TRecordingNotifier Files;
  const QString Yes = QMessageBox(QMessageBox::Question, "", "", QMessageBox::Yes).button(QMessageBox::Yes)->text();
  const QString Marker = Dir.filePath("marker");
  const struct {
    std::string Path;
    QString Saved;
  } Cases[] = {
      {"/setup?marker=" + Marker.toStdString(), QStringLiteral("WeChat_Setup.desktop")},
      {"/tool", QStringLiteral("tool")},
      {"/script.txt", QStringLiteral("script.txt")},
  };
  for (const auto& C : Cases) {
    TSeenBox Warning;
    Run(Server.Url(C.Path), [&](TDownloadFrm& D) {
      ASSERT_TRUE(Resolved(D));
      EXPECT_EQ(D.edtFileName->text(), C.Saved);
      D.edtFilePath->setText(Dir.path());
      TBoxAnswerer Question(Yes);
      TBoxAnswerer Said(QStringLiteral("警告"), QStringLiteral("打开文件夹(&F)"));
      D.btn2->click();
      EXPECT_EQ(Question.Wait().Caption, QStringLiteral("恭喜"));
      Warning = Said.Wait();
    });
    const QString Saved = Dir.filePath(C.Saved);
    EXPECT_EQ(Warning.Text,
              QStringLiteral("这个文件可以运行程序,为安全起见没有打开:\n%1\n请确认它来自可信的来源后再手动打开。")
                  .arg(Saved));
    EXPECT_EQ(Warning.Icon, QMessageBox::Warning);
    EXPECT_EQ(Files.Shown.back(), Saved);
    EXPECT_FALSE(QFileInfo(Saved).isExecutable()) << C.Saved.toStdString();
  }
  EXPECT_TRUE(Desktop.Opened.isEmpty()) << Desktop.Opened.join(", ").toStdString();

  // The notice's "打开", through Xfce's own opener.
  SetShell(nullptr);
  const QByteArray Desk = qgetenv("XDG_CURRENT_DESKTOP");
  qputenv("XDG_CURRENT_DESKTOP", "XFCE");
  TSeenBox FromNotice;
  {
    TBoxAnswerer Said(QStringLiteral("警告"), QMessageBox::Ok);
    OpenFileOrSay(nullptr, Dir.filePath("WeChat_Setup.desktop"));
    FromNotice = Said.Wait();
  }
  EXPECT_EQ(FromNotice.Caption, QStringLiteral("警告"));
  QTest::qWait(2000);  // exo-open starts a launcher at once
  qputenv("XDG_CURRENT_DESKTOP", Desk);
  SetShell(&Desktop);
  EXPECT_FALSE(QFile::exists(Marker));
}

// Where the desktop has no program for the type (an .apk, on most desktops), xdg-open says so by its
// exit status: the box names the file and offers its folder, rather than nothing at all.
TEST_F(TDialogFixture, AnApkNoProgramOpensSaysSo) {
  SetShell(nullptr);
  const QTemporaryDir Empty;
  std::vector<std::pair<const char*, std::optional<QByteArray>>> Saved;
  for (const char* Name :
       {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "HOME", "BROWSER",
        "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
    Saved.emplace_back(Name, qEnvironmentVariableIsSet(Name) ? std::optional(qgetenv(Name)) : std::nullopt);
  for (const char* Name :
       {"BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
    qunsetenv(Name);
  qputenv("PATH", "/usr/bin:/bin");
  for (const char* Name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "HOME"})
    qputenv(Name, Empty.path().toLocal8Bit());
  TRecordingNotifier Files;
  TSeenBox Failure;
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    TBoxAnswerer Answer(QMessageBox::Yes);
    TBoxAnswerer Failed(QStringLiteral("错误"), QStringLiteral("打开文件夹(&F)"));
    D.btn2->click();
    EXPECT_EQ(Answer.Wait().Caption, QStringLiteral("恭喜"));
    Failure = Failed.Wait();
  });
  for (const auto& [Name, Value] : Saved) Value ? qputenv(Name, *Value) : qunsetenv(Name);
  SetShell(&Desktop);
  EXPECT_EQ(Failure.Text, QStringLiteral("无法打开文件,请手动打开:\n") + Dir.filePath("app.apk"));
  EXPECT_EQ(Files.Shown, QStringList{Dir.filePath("app.apk")});
}

// The caption says where the file comes from (the link's host while it resolves, then the final
// address's) and, where one click opened several dialogs, which of them this is.
TEST_F(TDialogFixture, TheCaptionSaysWhereTheFileComesFrom) {
  TDownloadFrm Alone(&Owner);
  EXPECT_EQ(Alone.windowTitle(), QStringLiteral("下载"));
  Run(Server.Url("/r/localhost"), [&](TDownloadFrm& D) {
    D.SetPlace(2, 3);
    EXPECT_TRUE(WaitUntil([&] { return D.windowTitle() == QStringLiteral("下载 (2/3) - 127.0.0.1"); }));
    ASSERT_TRUE(Resolved(D));
    EXPECT_EQ(D.windowTitle(), QStringLiteral("下载 (2/3) - localhost"));
  });
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    D.SetPlace(1, 1);
    ASSERT_TRUE(Resolved(D));
    EXPECT_EQ(D.windowTitle(), QStringLiteral("下载 - 127.0.0.1"));
  });
}

// The status line says why a resolution or a download failed, beside the box, and stays so; while the
// server sends nothing, it says that the download waits rather than "0 B/s".
TEST_F(TDialogFixture, TheStatusLineSaysWhatHappened) {
  Run(Server.Url("/404"), [&](TDownloadFrm& D) {
    TBoxAnswerer Box;
    EXPECT_EQ(Box.Wait().Text, QStringLiteral("解析下载地址错误!"));
    EXPECT_EQ(D.lbl6->text(), QStringLiteral("服务器回答 404 X"));
    QTest::qWait(1500);  // the countdown does not come back
    EXPECT_EQ(D.lbl6->text(), QStringLiteral("服务器回答 404 X"));
    EXPECT_TRUE(D.lbl6->isVisible());
  });
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    DownloadURL = Server.Url("/404");
    D.edtFilePath->setText(Dir.path());
    TBoxAnswerer Box;
    D.btn2->click();
    EXPECT_EQ(Box.Wait().Text, QStringLiteral("下载文件失败!"));
    EXPECT_EQ(D.lbl6->text(), QStringLiteral("服务器回答 404 X"));
    EXPECT_TRUE(D.lbl6->isVisible());
  });
  Run(Server.Url("/pausing"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    const QStringList Seen = StatusLinesOfADownload(D);
    const auto Waited = Seen.indexOf(QStringLiteral("等待服务器…"));
    ASSERT_GT(Waited, 0) << Seen.join(" | ").toStdString();
    EXPECT_TRUE(Seen[Waited - 1].contains(QStringLiteral("还剩"))) << Seen.join(" | ").toStdString();
  });
  EXPECT_EQ(QFile(Dir.filePath("pausing")).size(), 2080000);
}

// A transfer that is cut goes on by itself after a pause, which the status line counts down; "取消"
// during the pause ends it at once, and the file can be gone on with later.
TEST_F(TDialogFixture, ACutTransferSaysItWillTryAgain) {
  Run(Server.Url("/cutting"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    const QStringList Seen = StatusLinesOfADownload(D);
    EXPECT_TRUE(Seen.contains(QStringLiteral("连接中断,1 秒后重试…"))) << Seen.join(" | ").toStdString();
  });
  EXPECT_EQ(FileText(Dir.filePath("cutting")).size(), 3120000u);
  QFile::remove(Dir.filePath("cutting"));
  Run(Server.Url("/cutting"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    D.btn2->click();
    ASSERT_TRUE(WaitUntil([&] { return D.lbl6->text().startsWith(QStringLiteral("连接中断")); }));
    D.btn1->click();
    EXPECT_FALSE(D.isVisible());
    EXPECT_TRUE(WaitUntil([] { return TThread::RunningCount() == 0; }, 500));
  });
  EXPECT_EQ(QFile(Dir.filePath("cutting.zqtpart")).size(), 1040000);
  EXPECT_FALSE(QFile::exists(Dir.filePath("cutting")));
}

// A desktop without a program to open with (no xdg-open): the real desktop services fail, and the box
// says so with the file's path.
TEST_F(TDialogFixture, OpeningWithoutALauncherSaysSo) {
  SetShell(nullptr);  // the real desktop, not the recording one
  const QByteArray Path = qgetenv("PATH");
  const QTemporaryDir Empty;
  qputenv("PATH", Empty.path().toLocal8Bit());
  for (const char* Name : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"})
    qunsetenv(Name);
  TSeenBox Failure;
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    TBoxAnswerer Answer(QMessageBox::Yes);
    TBoxAnswerer Failed(QStringLiteral("错误"), QMessageBox::Ok);
    D.btn2->click();
    EXPECT_EQ(Answer.Wait().Caption, QStringLiteral("恭喜"));
    Failure = Failed.Wait();
  });
  qputenv("PATH", Path);
  SetShell(&Desktop);
  EXPECT_EQ(Failure.Text, QStringLiteral("无法打开文件,请手动打开:\n") + Dir.filePath("app.apk"));
}

// A download that ends while none of the program's windows is active notifies; one that ends in front
// of the user does not. The notice's actions open the file, show the folder, or bring the dialog back.
TEST_F(TDialogFixture, ADownloadThatEndsUnseenNotifies) {
  TRecordingNotifier Desk;
  const QString File = Dir.filePath("app.apk");
  const auto Download = [&](const std::string& Path, bool Elsewhere, QMessageBox::StandardButton Answer) {
    Run(Server.Url(Path), [&](TDownloadFrm& D) {
      ASSERT_TRUE(Resolved(D));
      D.edtFilePath->setText(Dir.path());
      if (Elsewhere) FocusElsewhere();
      TBoxAnswerer Box(Answer);
      D.btn2->click();
      Box.Wait();
    });
  };
  Download("/files/app.apk", false, QMessageBox::No);
  EXPECT_TRUE(Desk.Notices.empty());

  Download("/files/app.apk", true, QMessageBox::No);
  ASSERT_EQ(Desk.Notices.size(), 1U);
  EXPECT_EQ(Desk.Notices[0].Title, QStringLiteral("文件下载完成"));
  EXPECT_EQ(Desk.Notices[0].Body, QStringLiteral("app.apk"));
  EXPECT_TRUE(Desk.Notices[0].OfferActions);
  Desk.Actions[0](QStringLiteral("open"));
  Desk.Actions[0](QStringLiteral("folder"));
  Desk.Actions[0](QStringLiteral("default"));  // the dialog is gone: nothing to bring back
  EXPECT_EQ(Desktop.Opened, QStringList{QUrl::fromLocalFile(File).toString()});
  EXPECT_EQ(Desk.Shown, QStringList{File});

  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    DownloadURL = Server.Url("/404");
    D.edtFilePath->setText(Dir.path());
    FocusElsewhere();
    // Inside the box: the user is elsewhere again and takes the notice, which brings the box back.
    bool BroughtBack = false, Answered = false;
    QString Text;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      QMessageBox* Box = ActiveMessageBox();
      if (Answered || !Box || !Box->isVisible() || Desk.Actions.size() != 2) return;
      Answered = true;
      Text = Box->text();
      FocusElsewhere();
      Desk.Actions[1](QStringLiteral("default"));
      BroughtBack = WaitUntil([&] { return QApplication::activeWindow() == Box; }, 3000);
      Box->button(QMessageBox::Ok)->click();
    });
    Poll.start(10);
    D.btn2->click();
    ASSERT_TRUE(WaitUntil([&] { return Answered; }, 15000));
    EXPECT_EQ(Text, QStringLiteral("下载文件失败!"));
    EXPECT_TRUE(BroughtBack);
    EXPECT_EQ(Desk.Notices[1].Title, QStringLiteral("下载文件失败"));
    EXPECT_FALSE(Desk.Notices[1].OfferActions);
  });
}

// A web page says so in the status line and offers the browser, which opens the final address without
// the link's credentials and closes the dialog; "下载" still saves the page.
TEST_F(TDialogFixture, AWebPageIsOfferedToTheBrowser) {
  EXPECT_FALSE(TDownloadFrm(&Owner).btn3->isVisibleTo(&Owner));
  const std::string Link = "http://u:p@127.0.0.1:" + std::to_string(Server.Port()) + "/page";
  Run(Link, [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    EXPECT_TRUE(D.lbl6->isVisible());
    EXPECT_EQ(D.lbl6->text(), QStringLiteral("这是一个网页,不是文件"));
    QTest::qWait(1200);  // the countdown does not overwrite it
    EXPECT_EQ(D.lbl6->text(), QStringLiteral("这是一个网页,不是文件"));
    EXPECT_TRUE(D.btn3->isVisible());
    EXPECT_EQ(D.btn3->text(), QStringLiteral("在浏览器中打开(&B)"));
    EXPECT_LT(D.btn3->geometry().right(), D.btn2->geometry().left());
    EXPECT_EQ(D.edtFileName->text(), QStringLiteral("page"));
    D.btn3->click();
    EXPECT_FALSE(D.isVisible());
  });
  EXPECT_EQ(Desktop.Opened, QStringList{QString::fromStdString(Server.Url("/page"))});
  Run(Server.Url("/page"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    D.edtFilePath->setText(Dir.path());
    D.btn2->click();
    EXPECT_EQ(AnswerMessageBox(QMessageBox::No).Caption, QStringLiteral("恭喜"));
  });
  EXPECT_EQ(FileText(Dir.filePath("page")), "<html></html>");
  Run(Server.Url("/files/app.apk"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    EXPECT_FALSE(D.lbl6->isVisible());
    EXPECT_FALSE(D.btn3->isVisible());
  });
}

// A name that can never be saved is not offered: "下载" asks for one before any byte is transferred.
TEST_F(TDialogFixture, ANameThatCannotBeSavedLeavesTheFieldEmpty) {
  Run(Server.Url("/d/..=1"), [&](TDownloadFrm& D) {
    ASSERT_TRUE(Resolved(D));
    EXPECT_EQ(D.edtFileName->text(), QString());
    D.edtFilePath->setText(Dir.path());
    TBoxAnswerer Answer;
    D.btn2->click();
    EXPECT_EQ(Answer.Wait().Text, QStringLiteral("保存路径和文件名不能为空!"));
  });
  for (const TRequest& R : Server.Requests()) EXPECT_NE(R.Method, "GET");
  EXPECT_TRUE(QDir(Dir.path()).isEmpty());
}

TEST_F(TDialogFixture, EscDoesNotCloseTheDialog) {
  Run("", [&](TDownloadFrm& D) {
    QTest::keyClick(&D, Qt::Key_Escape);
    QTest::keyClick(D.edtFileName, Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(D.isVisible());
  });
}

TEST_F(TDialogFixture, StatusLineAndUnitShowTheirWholeText) {
  TDownloadFrm D(&Owner);
  const auto Fits = [&](const QLabel* Label, const QString& Text) {
    return Label->fontMetrics().horizontalAdvance(Text) <= Label->width() && Label->geometry().right() < D.width();
  };
  for (int Count = 5; Count >= 1; --Count) {
    const QString Text = QStringLiteral("正在解析下载地址,请稍后...%1").arg(Count);
    EXPECT_TRUE(Fits(D.lbl6, Text)) << Text.toStdString();
  }
  EXPECT_TRUE(Fits(D.findChild<QLabel*>(QStringLiteral("lbl5")), QStringLiteral("(MB)")));
}

TEST_F(TDialogFixture, ASecondDialogWaitsForItsOwnResolution) {
  DownloadURL = Server.Url("/files/app.apk");  // left by an earlier dialog
  Run(Server.Url("/slow"), [&](TDownloadFrm& D) {
    QTest::qWait(500);
    EXPECT_FALSE(D.btn2->isEnabled());
    EXPECT_TRUE(Resolved(D));
  });
}

TEST_F(TDialogFixture, EmptyLinkStartsNoWorkerAndTheCountdownRunsDownTo1) {
  Run("", [&](TDownloadFrm& D) {
    EXPECT_EQ(D.lbl6->text(), QStringLiteral("正在解析下载地址,请稍后..."));
    QStringList Seen;
    WaitUntil(
        [&] {
          if (Seen.isEmpty() || Seen.back() != D.lbl6->text()) Seen << D.lbl6->text();
          return !D.tmr2->isActive();
        },
        8000);
    EXPECT_EQ(Seen, (QStringList{"正在解析下载地址,请稍后...", "正在解析下载地址,请稍后...5",
                                 "正在解析下载地址,请稍后...4", "正在解析下载地址,请稍后...3",
                                 "正在解析下载地址,请稍后...2", "正在解析下载地址,请稍后...1"}));
    EXPECT_EQ(TThread::RunningCount(), 0);
    EXPECT_FALSE(D.btn2->isEnabled());
    D.btn2->setEnabled(true);
    D.btn2->click();  // with no link, "下载" does nothing
    QTest::qWait(100);
    EXPECT_EQ(ActiveMessageBox(), nullptr);
    EXPECT_EQ(TThread::RunningCount(), 0);
  });
}

TEST_F(TDialogFixture, FolderButton) {
  Run("", [&](TDownloadFrm& D) {
    const QString Before = D.edtFilePath->text();
    Desktop.NextFolder = QString();
    D.edtFilePath->ClickButton();
    EXPECT_EQ(D.edtFilePath->text(), Before);  // cancelled
    Desktop.NextFolder = QStringLiteral("/tmp/chosen");
    D.edtFilePath->ClickButton();
    EXPECT_EQ(D.edtFilePath->text(), QStringLiteral("/tmp/chosen"));
    EXPECT_EQ(Desktop.Titles.front(), QStringLiteral("请选择保存目录:"));
  });
}

}  // namespace

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  InitResources();
  // The session trusts the tests' own certificate authority, as it would a company's.
  ::setenv("SSL_CERT_FILE", TrustedCertificate().CertFile().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
