// Renders the program's three windows for the README: run by scripts/screenshots.sh under Xvfb.
#include "capture/uScreenFrm.h"
#include "download/uDownloadFrm.h"
#include "main/uVzMainFrm.h"
#include "tests/support/QrImage.h"
#include "toolkit/Application.h"

#include <QDir>
#include <QPainter>
#include <QTest>

namespace {
// A page of an application market with a download code on it.
QImage MarketPage(QSize Size) {
  QImage Page(Size, QImage::Format_RGB32);
  Page.fill(QColor(246, 247, 250));
  QPainter P(&Page);
  P.fillRect(0, 0, Size.width(), 64, QColor(36, 119, 214));
  P.setPen(Qt::white);
  QFont F(QStringLiteral("WenQuanYi Zen Hei"));
  F.setPixelSize(24);
  P.setFont(F);
  P.drawText(32, 42, QStringLiteral("竹蜻蜓应用市场"));
  P.setPen(QColor(60, 60, 60));
  F.setPixelSize(18);
  // The painter keeps its own copy of the font, so each new pixel size needs another setFont.
  P.setFont(F);
  P.drawText(320, 160, QStringLiteral("扫码下载 · 手机乐园 3.2"));
  for (int Y = 200; Y < 600; Y += 32) P.fillRect(320, Y, 520, 12, QColor(200, 204, 212));
  // The code's top-left corner sits 20 pixels inside the selection that main draws from (880,
  // 140).
  P.drawImage(900, 160, MakeQrImage("http://dl.zhuqingting-market.example/app/leyuan-3.2.apk", 5));
  return Page;
}
}  // namespace

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  InitApplication(App);
  // Without an argument the pictures go to docs under the current directory.
  const QString Out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  QDir().mkpath(Out);
  const QImage Page = MarketPage(QSize(1920, 1080));

  TVzMainFrm Form;
  VzMainFrm = &Form;
  Form.show();
  (void)QTest::qWaitForWindowExposed(&Form);
  Form.grab().save(Out + "/main-window.png");

  TScreenFrm Overlay(Form.img1);
  Overlay.Freeze(Page);
  TSnapRect& Snap = Overlay.SnapRect();
  // A new selection ignores left-button messages until Reset makes it idle, so this must come
  // before the press.
  Snap.Reset();
  // Press, move and release leave a finished selection of 225x225 pixels: 1105 - 880 by 365 - 140.
  Snap.HandleMouseMessage({WM_LBUTTONDOWN, 0, MakePointParam(880, 140)});
  Snap.HandleMouseMessage({WM_MOUSEMOVE, 0, MakePointParam(1105, 365)});
  Snap.HandleMouseMessage({WM_LBUTTONUP, 0, MakePointParam(1105, 365)});
  QImage Frame(Page.size(), QImage::Format_RGB32);
  {
    // The inner scope ends the painter before Frame is copied and saved.
    QPainter Canvas(&Frame);
    Overlay.PaintFrame(Canvas);
  }
  // The crop starts at x 560, so the selection appears at (320, 140) in it.
  Frame.copy(560, 0, 960, 540).save(Out + "/overlay.png");

  // The overlay is never accepted here, so the selected rectangle is cut from the page by hand.
  Form.img1->SetPicture(Page.copy(880, 140, 225, 225));
  Form.pnl1->SetCaption(QString());
  Form.grab().save(Out + "/main-window-captured.png");

  TDownloadFrm Dialog(&Form);
  // Stopped before the wait below runs the event loop, so no tick comes between the sample values
  // and the grab.
  Dialog.tmr1->stop();
  Dialog.edtFilePath->setText(QStringLiteral("/home/user/Download"));
  Dialog.edtFileName->setText(QStringLiteral("leyuan-3.2.apk"));
  // 18874368 bytes are 18 * 1024 * 1024.
  Dialog.edtFileSize->setText(SizeText(18874368));
  Dialog.lbl6->hide();
  Dialog.Gauge1->SetProgress(42);
  Dialog.show();
  (void)QTest::qWaitForWindowExposed(&Dialog);
  Dialog.grab().save(Out + "/download-dialog.png");
  return 0;
}
