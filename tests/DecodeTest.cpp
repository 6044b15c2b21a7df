// The decode step of the main window, end to end: picture file, kit calls, boxes and the walk over
// the decoded links.
#include "decoder/PtBarcodeDec.h"
#include "download/uDownloadFrm.h"
#include "main/uVzMainFrm.h"
#include "tests/support/Gui.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Overlay.h"
#include "tests/support/ProgramTests.h"
#include "tests/support/QrImage.h"
#include "toolkit/Application.h"
#include "toolkit/Worker.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <optional>

// ---- The kit's calls, watched: the program's calls reach these first, then the real kit. ----

namespace {
std::vector<std::string> KitCalls;
std::optional<std::int32_t> ForcedStatus;
std::optional<std::vector<std::string>> ForcedPayloads;  // replaces what the kit found

// The kit's own call of that name: the next definition after ours in the lookup order.
template <class F>
F Real(const char* Name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, Name));
}
}  // namespace

extern "C" TQRDecodeResult* PtQRDecodeInit(TQRDecodeResult* Result) {
  KitCalls.push_back("init");
  return Real<decltype(&PtQRDecodeInit)>("PtQRDecodeInit")(Result);
}

extern "C" void PtQRDecodeFree(TQRDecodeResult* Result) {
  KitCalls.push_back("free");
  Real<decltype(&PtQRDecodeFree)>("PtQRDecodeFree")(Result);
}

extern "C" std::int32_t PtQRDecodeFromFile(const char* FileName, TQRDecodeParams* Params, TQRDecodeResult* Result) {
  KitCalls.push_back("decode");
  const std::int32_t Status = Real<decltype(&PtQRDecodeFromFile)>("PtQRDecodeFromFile")(FileName, Params, Result);
  if (ForcedPayloads) {
    for (std::uint32_t I = 0; I < Result->SymbolCount; ++I) free(Result->SymbolList[I].Payload);
    Result->SymbolCount = 0;
    for (const std::string& Text : *ForcedPayloads) {
      auto* Payload = static_cast<std::uint8_t*>(calloc(QR_PAYLOAD_BUFFER, 1));
      memcpy(Payload, Text.data(), Text.size());
      Result->SymbolList[Result->SymbolCount++] = {0, 0, 0, 0, 0, 0, 0, 0, Payload, std::uint32_t(Text.size())};
    }
  }
  return ForcedStatus.value_or(Status);
}

namespace {

struct TSeenLog {
  std::vector<std::string> Log;
  std::vector<QWidget*> BoxOwners;
  std::vector<QMessageBox::Icon> Icons;
  std::vector<QString> Captions;
  std::vector<QString> DialogCaptions;  // each dialog's, once it resolved (or failed to)
};

// Answers every box and closes every download dialog once its resolution has failed, noting each.
class TModalWatcher : public TSeenLog {
public:
  TModalWatcher() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start(20);
  }

private:
  void Poll() {
    QWidget* Modal = QApplication::activeModalWidget();
    if (auto* Box = qobject_cast<QMessageBox*>(Modal); Box && Box->isVisible()) {
      Log.push_back("box " + Box->text().toStdString());
      BoxOwners.push_back(Box->parentWidget());
      Icons.push_back(Box->icon());
      Captions.push_back(Box->windowTitle());
      Box->button(QMessageBox::Ok) ? Box->button(QMessageBox::Ok)->click() : Box->reject();
    } else if (auto* Dialog = qobject_cast<TDownloadFrm*>(Modal); Dialog && Dialog->isVisible()) {
      if (Dialog != FSeen) {
        FSeen = Dialog;
        Log.push_back("dialog " + Dialog->LinkURL);
        EXPECT_EQ(Dialog, DownloadFrm);
        EXPECT_EQ(Dialog->parentWidget(), VzMainFrm);
      } else if (Log.back().starts_with("box 解析下载地址错误")) {
        DialogCaptions.push_back(Dialog->windowTitle());
        Dialog->btn1->click();
      }
    }
  }
  QTimer FTimer;
  QPointer<TDownloadFrm> FSeen;  // a later dialog may live at the same address
};

const std::string Closed = "http://127.0.0.1:1/";  // nobody listens: resolution fails at once
const std::string ResolveFailed = "box 解析下载地址错误!";
const std::string Refused =
    "box 这个二维码使用了私有协议,本工具无法支持!\r\n不如到竹蜻蜓应用市场去看看:\r\n"
    "http://www.zhuqingting-market.example/";

struct TDecodeFixture : TMainWindowFixture {
  QTemporaryDir Dir;
  void SetUp() override {
    TMainWindowFixture::SetUp();
    PictureFileName = Dir.filePath("temp.bmp");
    KitCalls.clear();
    ForcedStatus.reset();
    ForcedPayloads.reset();
  }
  void TearDown() override {
    TMainWindowFixture::TearDown();
    WaitUntil([] { return TThread::RunningCount() == 0; }, 20000);
  }
  std::vector<std::string> Decode(const std::vector<std::string>& Payloads) {
    ForcedPayloads = Payloads;
    return DecodePicture(MakeQrImage("anything", 3));
  }
  std::vector<std::string> DecodePicture(const QImage& Picture) {
    Form->img1->SetPicture(Picture);
    TModalWatcher Watcher;
    Form->btn1->click();
    QTest::qWait(50);
    Seen = static_cast<const TSeenLog&>(Watcher);
    return Watcher.Log;
  }
  std::optional<TSeenLog> Seen;
};

}  // namespace

TEST_F(TDecodeFixture, NoPictureYet) {
  {
    QFile Old(PictureFileName);
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write("old");
  }
  TModalWatcher Watcher;
  Form->btn1->click();
  EXPECT_EQ(Watcher.Log, std::vector<std::string>{"box 请先获取二维码图片!"});
  EXPECT_EQ(Watcher.Captions.at(0), QStringLiteral("错误"));
  EXPECT_EQ(Watcher.Icons.at(0), QMessageBox::Critical);
  EXPECT_EQ(Watcher.BoxOwners.at(0), Form.get());
  EXPECT_TRUE(KitCalls.empty());
  QFile Old(PictureFileName);
  ASSERT_TRUE(Old.open(QIODevice::ReadOnly));
  EXPECT_EQ(Old.readAll(), "old");
}

TEST_F(TDecodeFixture, ARealCodeOpensOneDialogWithExactlyItsTextAndRewritesThePictureFile) {
  {
    QFile Old(PictureFileName);
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write("an older picture");
  }
  const QImage Picture = MakeQrImage(Closed + "app.apk", 3);
  EXPECT_EQ(DecodePicture(Picture), (std::vector<std::string>{"dialog " + Closed + "app.apk", ResolveFailed}));
  EXPECT_EQ(KitCalls, (std::vector<std::string>{"init", "decode", "free"}));
  QFile File(PictureFileName);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const QByteArray Header = File.read(54);
  EXPECT_TRUE(Header.startsWith("BM"));
  EXPECT_EQ(qFromLittleEndian<qint32>(Header.constData() + 18), Picture.width());
  EXPECT_EQ(qFromLittleEndian<quint16>(Header.constData() + 28), 32);
}

TEST_F(TDecodeFixture, FailureRows) {
  QImage Blank(120, 80, QImage::Format_RGB32);
  Blank.fill(Qt::white);
  EXPECT_EQ(DecodePicture(Blank), std::vector<std::string>{"box 这可能不是二维码图片!"});
  EXPECT_EQ(Seen->Captions.at(0), QStringLiteral("错误"));
  EXPECT_EQ(KitCalls, (std::vector<std::string>{"init", "decode", "free"}));

  KitCalls.clear();
  ForcedStatus = QR_DECODE_NO_PIXELS;
  EXPECT_EQ(DecodePicture(Blank), std::vector<std::string>{"box 二维码解码错误!"});
  EXPECT_EQ(Seen->Captions.at(0), QStringLiteral("竹蜻蜓二维码工具"));
  EXPECT_EQ(Seen->Icons.at(0), QMessageBox::NoIcon);
  EXPECT_EQ(Seen->BoxOwners.at(0), nullptr);
  EXPECT_EQ(KitCalls, (std::vector<std::string>{"init", "decode", "free"}));

  // The picture file cannot be written: the standard error box, and the kit is not called.
  KitCalls.clear();
  ForcedStatus.reset();
  PictureFileName = Dir.filePath("no/such/folder/temp.bmp");
  const auto Log = DecodePicture(Blank);
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Seen->Captions.at(0), QStringLiteral("竹蜻蜓二维码工具"));
  EXPECT_EQ(Seen->Icons.at(0), QMessageBox::Critical);
  EXPECT_TRUE(KitCalls.empty());
}

TEST_F(TDecodeFixture, WalksAcceptedLinksOneAfterTheOtherAndStopsAtTheFirstRefusal) {
  EXPECT_EQ(Decode({Closed + "a.apk", "market://details?id=x", Closed + "c.apk"}),
            (std::vector<std::string>{"dialog " + Closed + "a.apk", ResolveFailed, Refused}));
  EXPECT_EQ(Seen->DialogCaptions, std::vector<QString>{QStringLiteral("下载 - 127.0.0.1")});  // one dialog opens
  EXPECT_EQ(Seen->Captions.back(), QStringLiteral("很遗憾~"));
  EXPECT_EQ(Seen->Icons.back(), QMessageBox::Information);
  EXPECT_EQ(KitCalls.back(), "free");
  EXPECT_EQ(Decode({Closed + "a.apk", Closed + "b.apk"}),
            (std::vector<std::string>{"dialog " + Closed + "a.apk", ResolveFailed, "dialog " + Closed + "b.apk",
                                      ResolveFailed}));
  EXPECT_EQ(Seen->DialogCaptions,
            (std::vector<QString>{QStringLiteral("下载 (1/2) - 127.0.0.1"), QStringLiteral("下载 (2/2) - 127.0.0.1")}));
}

// After the market-word test, a text is accepted when it holds an http or https link in any letter
// case; the dialog's link is the whole text, and its worker asks for the first link in it, path and
// query as written. A server that refuses everything shows what was asked for.
TEST_F(TDecodeFixture, AcceptanceTest) {
  THttpServer Server([](const TRequest&) { return Answer(404, ""); });
  const std::string Here = Server.Url("");  // http://127.0.0.1:<port>
  const std::string Upper = "HTTP://127.0.0.1:" + std::to_string(Server.Port());
  const struct {
    std::string Text;
    bool Accepted;
    std::string Asked;  // the target the worker requested; empty where none reaches this server
  } Cases[] = {
      {Here + "/app.apk", true, "/app.apk"},
      {Upper + "/APP.APK?Key=Ab", true, "/APP.APK?Key=Ab"},  // alphanumeric mode: all capitals
      {"Https://127.0.0.1:1/App.apk", true, ""},
      {"https://127.0.0.1:1/app.apk", true, ""},
      {"下载地址:" + Here + "/label.apk", true, "/label.apk"},              // a label before the link
      {"下载 " + Here + "/a.apk 备用 " + Here + "/b.apk", true, "/a.apk"},  // two links: the first
      {Here + "/line.apk\r\n说明", true, "/line.apk"},
      {Here + "/qzwm.apk", false, ""},           // the refused market word, in the path
      {"http://qzwm.example/x.apk", false, ""},  // ... or in the host
      {Upper + "/qzwm", false, ""},              // before the scheme's letter case is looked at
      {Here + "/QZWM.apk", true, "/QZWM.apk"},   // in other letter case it is not refused
      {"WIFI:S:home;T:WPA;P:secret;;", false, ""},
      {"ftp://127.0.0.1/x.apk", false, ""},
      {"otpauth://totp/x?secret=AB", false, ""},
      {"plain text", false, ""},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(AcceptedLink(C.Text), C.Accepted) << C.Text;
    const size_t Before = Server.Requests().size();
    const auto Log = Decode({C.Text});
    EXPECT_EQ(Log.front(), C.Accepted ? "dialog " + C.Text : Refused) << C.Text;
    const auto Requests = Server.Requests();
    if (C.Asked.empty()) {
      EXPECT_EQ(Requests.size(), Before) << C.Text;
      continue;
    }
    ASSERT_GT(Requests.size(), Before) << C.Text;
    EXPECT_EQ(Requests[Before].Method, "HEAD") << C.Text;
    for (size_t I = Before; I < Requests.size(); ++I) EXPECT_EQ(Requests[I].Target, C.Asked) << C.Text;
  }
  // A zero byte inside the payload cuts the text before both tests.
  EXPECT_EQ(Decode({std::string("http://127.0.0.1:1/ok\0qzwm", 25)}).front(), "dialog http://127.0.0.1:1/ok");
  EXPECT_EQ(Decode({std::string("label\0http://127.0.0.1:1/", 25)}).front(), Refused);
}

int main(int argc, char** argv) { return RunProgramTests(argc, argv); }
