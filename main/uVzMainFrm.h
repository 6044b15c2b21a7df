#pragma once
// The main window: the captured picture, "确定" to decode it, the notification-area icon, and the
// capture trigger.
#include "desktop/CaptureCommand.h"
#include "desktop/TrayIcon.h"
#include "main/uHotKey.h"
#include "toolkit/Widgets.h"

#include <QAction>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class TVzMainFrm;
}

// Decoded texts naming this rival market are refused.
constexpr const char* RefusedMarketWord = "qzwm";
constexpr const char* MarketHomePageUrl = "http://www.zhuqingting-market.example/";
constexpr const char* ForumUrl = "http://bbs.zhuqingting-market.example/";

// Whether a decoded text opens a download dialog: it names no rival market and holds an http or https
// link.
bool AcceptedLink(const std::string& Text);

struct TFrameMemory;
class TScreenFrm;

class TVzMainFrm : public QWidget {
  Q_OBJECT
public:
  // ClaimHotKey false: a copy started beside the running one, which holds F1 (see ClaimHotKey).
  explicit TVzMainFrm(QWidget* Parent = nullptr, bool ClaimHotKey = true);
  ~TVzMainFrm() override;

  TPanel* pnl1;
  TImage* img1;
  TTrayIcon* rztrycn1;
  TUrlLabel* lbl2;
  QPushButton* btn1;
  QPushButton* btn2;
  QAction* actCopyTexts;  // "复制二维码内容": Ctrl+C, and the picture's context menu

  void StartCapture();
  bool Capturing() const { return FCapturing; }
  // Claims F1 (the key grab on X11, the desktop's shortcut on Wayland), once: the copy that holds the
  // instance lock does, when it starts or when it takes the lock over.
  void ClaimHotKey();
  const THotkey* HotKey() const { return FHotKey.get(); }
  THotkey* HotKey() { return FHotKey.get(); }

  void btn1Click();
  // Puts the texts of the picture shown on the clipboard, one a line, in the order "确定" takes them.
  void CopyTexts();
  void btn2Click();
  // A picture from elsewhere into img1, decoded by "确定" as a capture is: Ctrl+V pastes one from the
  // clipboard, a picture file dropped on the window is loaded.
  void PastePicture();
  void LoadPictureFile(const QString& FileName);
  // A request of another copy, or of this one's command line: a capture, or a picture file to show
  // with the window brought to the front. During a capture a picture waits until the capture has
  // ended; a capture is the one running.
  void Perform(const TCommand& Command);

protected:
  void showEvent(QShowEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

private:
  void FormCreate();
  void FormDestroy();
  void img1DblClick();
  void HotKeyPressed();
  void OpenDownloadDialogs(const std::vector<std::string>& Texts);
  // Decodes the picture shown as "确定" does; nothing, with the message shown, when there is no text.
  std::optional<std::vector<std::string>> DecodedTexts();
  void ShowPicture(const QImage& Picture);
  void TooLargeBox(const QString& Where);
  void PerformHeldRequests();
  std::unique_ptr<TScreenFrm> NewOverlay();
  void PrepareOverlay();
  std::unique_ptr<TScreenFrm> TakeOverlay();

  std::unique_ptr<Ui::TVzMainFrm> FUi;
  std::unique_ptr<THotkey> FHotKey;
  bool FCapturing = false;
  // Kept between captures: each starts on memory the one before has mapped already.
  std::unique_ptr<TFrameMemory> FFrameMemory;
  // The next capture's overlay, made while the program waits: making its window takes a few
  // milliseconds that would otherwise lie between the key and the first frame.
  std::unique_ptr<TScreenFrm> FNextOverlay;
  std::vector<TCommand> FHeldRequests;
  bool FPlaced = false;
};

class TApplication;
// The application's title, icon and resources; before any window is created.
void InitApplication(TApplication& App);

extern TVzMainFrm* VzMainFrm;
extern QString PictureFileName;
