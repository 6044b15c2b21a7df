#pragma once
// The download dialog: resolves the link in the background, shows the file's name and size, and
// downloads it with a progress bar.
#include "download/TransferRate.h"
#include "download/WorkerMessages.h"
#include "net/HttpClient.h"
#include "toolkit/Widgets.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <string>

namespace Ui {
class TDownloadFrm;
}

class TDownloadFrm : public QDialog, public TMessageWindow {
  Q_OBJECT
public:
  explicit TDownloadFrm(QWidget* Owner);
  ~TDownloadFrm() override;

  QLabel* lbl6;
  TGauge* Gauge1;
  TButtonEdit* edtFilePath;
  QLineEdit* edtFileName;
  QLineEdit* edtFileSize;
  QPushButton* btn1;
  QPushButton* btn2;
  QPushButton* btn3;  // "在浏览器中打开", shown only for a web page
  QTimer* tmr1;
  QTimer* tmr2;

  std::string LinkURL;
  // Where one click opened several dialogs: this is dialog Number of Count, said in the caption.
  void SetPlace(int Number, int Count);

  void btn1Click();
  void btn2Click();
  void btn3Click();
  void edtFilePathButtonClick();
  LRESULT WndProc(const TMessage& Message) override;
  // Closing the dialog, however it closes, stops its transfer.
  void done(int Result) override;

protected:
  void keyPressEvent(QKeyEvent* Event) override;

private:
  void FormCreate();
  void tmr1Timer();
  void tmr2Timer();
  void WMDownloadProgress(const TMessage& Message);
  void WMDownloadReceived(const TMessage& Message);
  void WMDownloadRetry(const TMessage& Message);
  void TransferStarted();
  void ShowTransferLine();
  void TransferEnded();
  void SetFieldsEditable(bool Editable);
  // The caption: "下载", which of how many, and the host the file comes from.
  void ShowCaption();
  // A notification of the end, when none of the program's windows is active.
  void NotifyEnd(const QString& Title, bool Done);
  void ShowFailure(const TMessage& Message);
  void WMDownloadFailed(const TMessage& Message);
  void WMDownloadDone();
  void WMResolveFileName(const TMessage& Message);
  void WMResolveURL(const TMessage& Message);
  void WMResolveSize(const TMessage& Message);
  void WMResolveFailed(const TMessage& Message);
  void WMResolveWebPage();
  void WMResolveDone();

  std::unique_ptr<Ui::TDownloadFrm> FUi;
  const TStopToken FStop;
  const TCookieStore FCookies;  // the resolution's, for the download
  bool FWebPage = false;
  QTimer* FRateTimer;  // refreshes the speed while a transfer runs, also when no byte comes
  TTransferRate FRate;
  static constexpr std::chrono::seconds StallShownAfter{3};
  TTransferRate::TClock::time_point FLastByte;  // when the count last grew
  TTransferRate::TClock::time_point FRetryAt;   // when a cut transfer is tried again, while it waits
  std::int64_t FTotal = 0;
  QString FSavedPath;  // the file the last transfer writes, as "下载" named it
  QString FHost;       // of the link while it resolves, then of the final address
  int FNumber = 0, FCount = 0;
};

extern TDownloadFrm* DownloadFrm;
// The address resolved last; read when "下载" is pressed.
extern std::string DownloadURL;
extern int WaitCount;

// The size in megabytes, with two decimals in the user's locale; never "-0.00".
QString SizeText(long long ContentLength);
// A folder chooser titled "请选择保存目录:"; the chosen path, or an empty string when cancelled.
QString SelectFolder(const QString& InitialPath);
// The folder field as a folder: a leading "~" is the home folder; empty for a relative path.
QString SaveFolder(const QString& Field);
// Opens the file with the desktop's program for it, or shows the folder it is in with the file selected;
// where the desktop cannot, a box owned by Owner names the file, so the user can open it by hand.
// A file that can run a program (RunsPrograms) is never opened: a box says so and offers its folder.
void OpenFileOrSay(QWidget* Owner, const QString& Path);
void SayItRunsPrograms(QWidget* Owner, const QString& Path);
void ShowInFolderOrSay(QWidget* Owner, const QString& Path);
// Why a download to Name in Folder (which exists or was just created) could never be saved, as the
// box says it; empty when it can.
QString TargetProblem(const QString& Folder, const QString& Name);
