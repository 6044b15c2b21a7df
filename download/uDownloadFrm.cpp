/*
 * Takes one download from its link to the saved file. A one-shot timer starts the resolving
 * worker, whose messages arrive in WndProc and fill in name, size and address; the download button
 * then checks the target and starts the transfer worker, whose messages drive the gauge and the
 * status line. Both workers get the same FStop and FCookies, and DownloadURL carries the resolved
 * address from the first to the second. FRateTimer also marks a running transfer: block counts and
 * retries that arrive while it is stopped are ignored.
 */
#include "download/uDownloadFrm.h"

#include "ui_uDownloadFrm.h"

#include "download/RunnableFile.h"
#include "download/uDownloadThread.h"
#include "download/uGetURLThread.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Notifier.h"
#include "toolkit/Paths.h"
#include "toolkit/Shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>

#include <unistd.h>

TDownloadFrm* DownloadFrm = nullptr;
std::string DownloadURL;
// The number the countdown shows next: tmr2Timer shows it and then lowers it, so the line reads 5,
// 4, 3, 2, 1 and stays at 1 when the timer stops.
int WaitCount = 5;

namespace {
// Removes leading and trailing characters with codes 0 to 32.
QString TrimControls(const QString& Text) {
  // Last is one past the last character kept. A text of nothing but such characters ends with
  // First equal to Last and gives an empty string.
  qsizetype First = 0, Last = Text.size();
  while (First < Last && Text[First].unicode() <= 32) ++First;
  while (Last > First && Text[Last - 1].unicode() <= 32) --Last;
  return Text.mid(First, Last - First);
}

}  // namespace

QString SizeText(long long ContentLength) {
  const double Megabytes = static_cast<double>(ContentLength) / 1024.0 / 1024.0;
  QLocale Locale = QLocale::system();
  Locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString Text = Locale.toString(Megabytes, 'f', 2);
  // A tiny negative length rounds to zero but keeps its sign: -1, the unknown length, is about
  // -0.00000095 MB and would print as "-0.00". The sign is dropped only when the rounded text
  // reads as zero, so -1.50 keeps it.
  if (Text.startsWith(Locale.negativeSign()) && Locale.toDouble(Text.mid(Locale.negativeSign().size())) == 0.0)
    Text.remove(0, Locale.negativeSign().size());
  return Text;
}

QString SaveFolder(const QString& Field) {
  QString Folder = Field;
  // Only the "~" itself is replaced, so "~/a" becomes the home folder plus "/a". "~name/a" is left
  // alone, counts as relative and gives an empty result.
  if (Folder == QLatin1String("~") || Folder.startsWith(QLatin1String("~/"))) Folder.replace(0, 1, QDir::homePath());
  return QDir::isAbsolutePath(Folder) ? Folder : QString();
}

QString TargetProblem(const QString& Folder, const QString& Name) {
  const QFileInfo Place(Folder);
  if (!Place.isDir() || !Place.isWritable()) return QStringLiteral("无法写入保存路径:\n%1").arg(Folder);
  // The limit depends on the file system, so the folder itself is asked. pathconf gives -1 when it
  // fails or knows no limit, and 255 is used then.
  const long NameMax = ::pathconf(QFile::encodeName(Folder).constData(), _PC_NAME_MAX);
  // The limit is in bytes, not characters: 100 Chinese characters take 300 bytes in UTF-8 and are
  // too long for a limit of 255.
  if (QFile::encodeName(Name).size() > (NameMax > 0 ? NameMax : 255)) return QStringLiteral("文件名太长,请改短一些!");
  if (QFileInfo(QDir(Folder).filePath(Name)).isDir())
    return QStringLiteral("保存路径中已有同名的文件夹,请换一个文件名:\n%1").arg(Name);
  return {};
}

namespace {
// A box about the file at Path that also offers to show it in its folder.
void SayAndOfferTheFolder(QWidget* Owner, QMessageBox::Icon Icon, const QString& Caption, const QString& Text,
                          const QString& Path) {
  QMessageBox Box(Icon, Caption, Text, QMessageBox::Ok, Owner);
  // Lets the user copy the path out of the box.
  Box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  const QAbstractButton* Folder = Box.addButton(QStringLiteral("打开文件夹(&F)"), QMessageBox::ActionRole);
  ExecModal(Box);
  if (Box.clickedButton() == Folder) ShowInFolderOrSay(Owner, Path);
}
}  // namespace

void OpenFileOrSay(QWidget* Owner, const QString& Path) {
  // Tested before the desktop is asked, since its opener may run the file at once.
  if (RunsPrograms(Path)) return SayItRunsPrograms(Owner, Path);
  if (!Shell().OpenFile(Path))
    SayAndOfferTheFolder(Owner, QMessageBox::Critical, QStringLiteral("错误"),
                         QStringLiteral("无法打开文件,请手动打开:\n%1").arg(Path), Path);
}

void SayItRunsPrograms(QWidget* Owner, const QString& Path) {
  SayAndOfferTheFolder(
      Owner, QMessageBox::Warning, QStringLiteral("警告"),
      QStringLiteral("这个文件可以运行程序,为安全起见没有打开:\n%1\n请确认它来自可信的来源后再手动打开。").arg(Path),
      Path);
}

void ShowInFolderOrSay(QWidget* Owner, const QString& Path) {
  // The box names the folder, not the file, because the folder is what the user has to open by
  // hand.
  if (!Notifier().ShowInFolder(Path))
    MessageBox(Owner, QStringLiteral("无法打开文件夹,请手动打开:\n%1").arg(QFileInfo(Path).absolutePath()),
               QStringLiteral("错误"), QMessageBox::Critical);
}

QString SelectFolder(const QString& InitialPath) {
  return Shell().SelectDirectory(QStringLiteral("请选择保存目录:"), InitialPath);
}

TDownloadFrm::TDownloadFrm(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::TDownloadFrm>()) {
  // Creates the widgets, so the pointers below can be taken only after it.
  FUi->setupUi(this);
  lbl6 = FUi->lbl6;
  Gauge1 = FUi->Gauge1;
  edtFilePath = FUi->edtFilePath;
  edtFileName = FUi->edtFileName;
  edtFileSize = FUi->edtFileSize;
  btn1 = FUi->btn1;
  btn2 = FUi->btn2;
  btn3 = FUi->btn3;
  QFont Font(QStringLiteral("Tahoma"));
  Font.setPixelSize(12);
  setFont(Font);
  Font.setPixelSize(14);
  lbl6->setFont(Font);
  QPalette Green = lbl6->palette();
  Green.setColor(QPalette::WindowText, QColor(0, 128, 0));
  lbl6->setPalette(Green);
  setFixedSize(355, 201);
  SetButtonGlyph(btn1, QStringLiteral(":/glyph-exit.png"));
  SetButtonGlyph(btn2, QStringLiteral(":/glyph-download.png"));
  connect(btn1, &QPushButton::clicked, this, &TDownloadFrm::btn1Click);
  connect(btn2, &QPushButton::clicked, this, &TDownloadFrm::btn2Click);
  connect(btn3, &QPushButton::clicked, this, &TDownloadFrm::btn3Click);
  connect(edtFilePath, &TButtonEdit::ButtonClick, this, &TDownloadFrm::edtFilePathButtonClick);
  // The delay lets the constructor return and the caller set LinkURL before tmr1Timer reads it.
  tmr1 = new QTimer(this);
  tmr1->setInterval(100);
  connect(tmr1, &QTimer::timeout, this, &TDownloadFrm::tmr1Timer);
  tmr1->start();
  tmr2 = new QTimer(this);
  tmr2->setInterval(1000);
  connect(tmr2, &QTimer::timeout, this, &TDownloadFrm::tmr2Timer);
  tmr2->start();
  FRateTimer = new QTimer(this);
  FRateTimer->setInterval(500);
  connect(FRateTimer, &QTimer::timeout, this, [this] {
    // Repeats the last count at the present time, so the speed falls while no bytes come. Before
    // the first count there is nothing to repeat, and adding a 0 would mark the wrong start for a
    // resumed file.
    if (FRate.Started()) FRate.Add(TTransferRate::TClock::now(), FRate.Count());
    ShowTransferLine();
  });
  FormCreate();
}

// Covers a dialog that is destroyed without done having been called.
TDownloadFrm::~TDownloadFrm() { FStop.Stop(); }

void TDownloadFrm::done(int Result) {
  FStop.Stop();
  QDialog::done(Result);
}

void TDownloadFrm::FormCreate() {
  WaitCount = 5;
  edtFilePath->setText(QDir::toNativeSeparators(DefaultDownloadFolder()));
}

void TDownloadFrm::tmr1Timer() {
  // Makes the timer fire once; a LinkURL still empty now is not looked at again.
  tmr1->stop();
  if (LinkURL.empty()) return;
  FHost = QString::fromStdString(TURI::Parse(FindLink(LinkURL)).Host).toLower();
  ShowCaption();
  TThread::Start<TGetURLThread>(LinkURL, Handle(), FStop, FCookies);
}

void TDownloadFrm::SetPlace(int Number, int Count) {
  FNumber = Number;
  FCount = Count;
  ShowCaption();
}

// The host is what a user checks before running a download: it stays in the caption while the file
// resolves and comes.
void TDownloadFrm::ShowCaption() {
  QString Caption = QStringLiteral("下载");
  // The place is shown only for more than one dialog: Number 2 of Count 3 gives "下载 (2/3)".
  if (FCount > 1) Caption += QStringLiteral(" (%1/%2)").arg(FNumber).arg(FCount);
  if (!FHost.isEmpty()) Caption += QStringLiteral(" - ") + FHost;
  setWindowTitle(Caption);
}

void TDownloadFrm::tmr2Timer() {
  if (WaitCount <= 0) {
    tmr2->stop();
    return;
  }
  lbl6->setText(QStringLiteral("正在解析下载地址,请稍后...%1").arg(WaitCount));
  --WaitCount;
}

void TDownloadFrm::btn1Click() { close(); }

// Neither Enter nor Esc means anything here: only "取消" and the close box close the dialog.
void TDownloadFrm::keyPressEvent(QKeyEvent* Event) {
  // Accepted and not passed on, because QDialog would answer Esc by rejecting the dialog.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TDownloadFrm::btn2Click() {
  if (LinkURL.empty()) return;
  // Trimming serves this test only; the folder and the name are used below as typed.
  if (TrimControls(edtFilePath->text()).isEmpty() || TrimControls(edtFileName->text()).isEmpty()) {
    MessageBox(this, QStringLiteral("保存路径和文件名不能为空!"), QStringLiteral("错误"), QMessageBox::Critical);
    return;
  }
  const QString Folder = SaveFolder(edtFilePath->text());
  if (Folder.isEmpty()) {
    MessageBox(this, QStringLiteral("保存路径须是完整的路径(以 / 或 ~/ 开头)!"), QStringLiteral("错误"),
               QMessageBox::Critical);
    return;
  }
  // Shows the full path in place of a "~", so the field says where the file really goes.
  edtFilePath->setText(Folder);
  // The result of mkpath is not needed: a folder that could not be made fails the isDir test in
  // TargetProblem.
  if (!QDir(Folder).exists()) QDir().mkpath(Folder);
  // What could never be saved is said now, not after the whole transfer.
  if (const QString Problem = TargetProblem(Folder, edtFileName->text()); !Problem.isEmpty()) {
    MessageBox(this, Problem, QStringLiteral("错误"), QMessageBox::Critical);
    return;
  }
  // Keeps a second press from starting another transfer; WMDownloadFailed and WMDownloadDone
  // enable it again.
  btn2->setEnabled(false);
  // Kept for the closing box and the notification, which act on this path and not on what the
  // fields say later.
  FSavedPath = Folder + QLatin1Char('/') + edtFileName->text();
  // Starts FRateTimer, without which the worker's counts and retries would be ignored.
  TransferStarted();
  TThread::Start<TDownThread>(DownloadURL, QFile::encodeName(FSavedPath).toStdString(), Handle(), FStop,
                              TDownThread::DefaultStallTimeoutMs, FCookies, FindLink(LinkURL));
}

// Opens the page in the desktop's browser (without the link's user name and password) and closes.
void TDownloadFrm::btn3Click() {
  QUrl Page = QUrl::fromEncoded(QByteArray::fromStdString(WireAddress(DownloadURL)));
  Page.setUserInfo(QString());
  if (!Shell().OpenUrl(Page))
    MessageBox(this, QStringLiteral("无法打开浏览器,请手动打开这个网址:\n%1").arg(Page.toString()),
               QStringLiteral("错误"), QMessageBox::Critical);
  close();
}

void TDownloadFrm::edtFilePathButtonClick() {
  const QString Path = SelectFolder(QString());
  // A cancelled chooser gives an empty string, and the field then keeps its folder.
  if (!TrimControls(Path).isEmpty()) edtFilePath->setText(Path);
}

// Texts arrive as pointers in WParam. The handlers copy them into strings of their own before they
// return, and a new handler must do the same rather than keep the pointer.
LRESULT TDownloadFrm::WndProc(const TMessage& Message) {
  switch (Message.Msg) {
    case WM_DOWNLOAD_PROGRESS: WMDownloadProgress(Message); break;
    case WM_DOWNLOAD_RECEIVED: WMDownloadReceived(Message); break;
    case WM_DOWNLOAD_RETRY: WMDownloadRetry(Message); break;
    case WM_DOWNLOAD_FAILED: WMDownloadFailed(Message); break;
    case WM_DOWNLOAD_DONE: WMDownloadDone(); break;
    case WM_RESOLVE_FILENAME: WMResolveFileName(Message); break;
    case WM_RESOLVE_URL: WMResolveURL(Message); break;
    case WM_RESOLVE_SIZE: WMResolveSize(Message); break;
    case WM_RESOLVE_FAILED: WMResolveFailed(Message); break;
    case WM_RESOLVE_WEBPAGE: WMResolveWebPage(); break;
    case WM_RESOLVE_DONE: WMResolveDone(); break;
    default: break;
  }
  return 0;
}

void TDownloadFrm::WMDownloadProgress(const TMessage& Message) { Gauge1->SetProgress(Message.LParam); }

// The status line shows the speed and the time left; while the length is unknown, and the gauge
// cannot move, what has come.
void TDownloadFrm::WMDownloadReceived(const TMessage& Message) {
  if (!FRateTimer->isActive()) return;  // a block reported after the end
  FTotal = static_cast<std::int64_t>(Message.WParam);
  const auto Count = static_cast<std::int64_t>(Message.LParam);
  // Must come before FRate.Add, which makes Count the last one. Only a changed count shows that
  // data is flowing: it restarts the stall clock and ends a retry countdown, while a repeated
  // count does neither.
  if (Count != FRate.Count()) {
    FLastByte = TTransferRate::TClock::now();
    FRetryAt = {};
  }
  FRate.Add(TTransferRate::TClock::now(), Count);
  ShowTransferLine();
}

// The status line is the transfer's from here: the countdown, which may still run unseen, stops.
void TDownloadFrm::TransferStarted() {
  SetFieldsEditable(false);
  tmr2->stop();
  // Drops the counts of an earlier transfer, which would otherwise enter this one's speed.
  FRate = {};
  FTotal = 0;
  // The stall clock starts with the transfer, so "等待服务器…" appears only after StallShownAfter (3
  // seconds) without a byte.
  FLastByte = TTransferRate::TClock::now();
  // The empty time point lies in the past, which means that no retry is pending.
  FRetryAt = {};
  FRateTimer->start();
}

// The transfer was cut and is tried again after a pause: the line counts the pause down.
void TDownloadFrm::WMDownloadRetry(const TMessage& Message) {
  if (!FRateTimer->isActive()) return;
  FRetryAt = TTransferRate::TClock::now() + std::chrono::milliseconds(static_cast<long long>(Message.WParam));
  ShowTransferLine();
}

void TDownloadFrm::ShowTransferLine() {
  const auto Now = TTransferRate::TClock::now();
  if (Now < FRetryAt) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(FRetryAt - Now).count();
    // Rounds up to whole seconds: 2300 ms left gives 3299 / 1000 = 3.
    lbl6->setText(QStringLiteral("连接中断,%1 秒后重试…").arg((Left + 999) / 1000));
    lbl6->show();
    return;
  }
  // A server that sends nothing for a while is waited for, and the line says so rather than "0 B/s".
  const bool Waiting = Now - FLastByte >= StallShownAfter;
  // FLastByte is not moved by a retry, so after a long pause the line goes from the countdown
  // straight to waiting until the count changes.
  const QString Line = Waiting ? QStringLiteral("等待服务器…") : TransferLine(FRate, FTotal, SizeText(FRate.Count()));
  // With nothing to say yet, the label keeps the text it has.
  if (Line.isEmpty()) return;
  lbl6->setText(Line);
  lbl6->show();
}

// The status line is the transfer's only while it runs.
void TDownloadFrm::TransferEnded() {
  SetFieldsEditable(true);
  FRateTimer->stop();
  // The transfer line has overwritten the web page notice, so it is put back; for a file the label
  // has nothing left to say.
  if (FWebPage)
    lbl6->setText(QStringLiteral("这是一个网页,不是文件"));
  else
    lbl6->hide();
}

// Folder and name say where the transfer writes: while it runs, editing them would change nothing.
void TDownloadFrm::SetFieldsEditable(bool Editable) {
  edtFilePath->SetEditable(Editable);
  edtFileName->setReadOnly(!Editable);
}

// The notice's actions act on the file the transfer wrote; its default brings the dialog, and the box
// it shows, to the front while they are open.
void TDownloadFrm::NotifyEnd(const QString& Title, bool Done) {
  if (QApplication::activeWindow()) return;
  const QString Path = FSavedPath;
  // The action may come after the dialog is gone. The pointer is null by then, so the boxes open
  // without an owner and the default action does nothing; the path is captured by value for the
  // same reason.
  const QPointer<TDownloadFrm> Self(this);
  Notifier().Notify({Title, QFileInfo(Path).fileName(), Done}, [Self, Path](const QString& Action) {
    if (Action == QLatin1String("open")) return OpenFileOrSay(Self, Path);
    if (Action == QLatin1String("folder")) return ShowInFolderOrSay(Self, Path);
    if (!Self) return;
    // The modal box is raised after the dialog, so that it ends up on top of it.
    for (QWidget* W : {static_cast<QWidget*>(Self.data()), QApplication::activeModalWidget()}) {
      if (!W) continue;
      W->raise();
      W->activateWindow();
    }
  });
}

// The status line says why, in a few words, beside the box.
void TDownloadFrm::ShowFailure(const TMessage& Message) {
  // Without a reason the status line is left as it is. Otherwise the countdown stops first, since
  // its next tick would overwrite the reason.
  if (!Message.WParam) return;
  tmr2->stop();
  lbl6->setText(QString::fromUtf8(reinterpret_cast<const char*>(Message.WParam)));
  lbl6->show();
}

void TDownloadFrm::WMDownloadFailed(const TMessage& Message) {
  // Must precede ShowFailure: it hides the status line, and ShowFailure shows it again with the
  // reason.
  TransferEnded();
  ShowFailure(Message);
  NotifyEnd(QStringLiteral("下载文件失败"), false);
  MessageBox(this, QStringLiteral("下载文件失败!"), QStringLiteral("错误"), QMessageBox::Critical);
  btn2->setEnabled(true);
}

void TDownloadFrm::WMDownloadDone() {
  TransferEnded();
  Gauge1->SetProgress(0);
  btn2->setEnabled(true);
  // Sent before the box, because ExecModal returns only when the box has been answered, and a user
  // in another window would hear of the end too late.
  NotifyEnd(QStringLiteral("文件下载完成"), true);
  QMessageBox Box(QMessageBox::Question, QStringLiteral("恭喜"), QStringLiteral("文件下载完成!是否打开文件?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  Box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  const QAbstractButton* Folder = Box.addButton(QStringLiteral("打开文件夹(&F)"), QMessageBox::ActionRole);
  ExecModal(Box);
  // "No" and the box's close button match neither branch; the dialog closes in every case.
  if (Box.clickedButton() == Box.button(QMessageBox::Yes))
    OpenFileOrSay(this, FSavedPath);
  else if (Box.clickedButton() == Folder)
    ShowInFolderOrSay(this, FSavedPath);
  close();
}

void TDownloadFrm::WMResolveFileName(const TMessage& Message) {
  edtFileName->setText(QString::fromUtf8(reinterpret_cast<const char*>(Message.WParam)));
}

void TDownloadFrm::WMResolveURL(const TMessage& Message) {
  DownloadURL = reinterpret_cast<const char*>(Message.WParam);
  // After a redirect the final host replaces the link's, so the caption names where the bytes come
  // from.
  FHost = QString::fromStdString(TURI::Parse(DownloadURL).Host).toLower();
  ShowCaption();
}

void TDownloadFrm::WMResolveSize(const TMessage& Message) {
  // An unknown length comes as -1 and shows as "0.00".
  edtFileSize->setText(SizeText(static_cast<long long>(Message.WParam)));
}

void TDownloadFrm::WMResolveFailed(const TMessage& Message) {
  // The reason goes on the status line first, so it can be read beside the box.
  ShowFailure(Message);
  MessageBox(this, QStringLiteral("解析下载地址错误!"), QStringLiteral("错误"), QMessageBox::Critical);
}

// The status line stays and says so, and the browser is offered; "下载" still saves the page.
void TDownloadFrm::WMResolveWebPage() {
  // Set before WM_RESOLVE_DONE comes, so WMResolveDone leaves the notice visible. It is not
  // cleared again, which lets TransferEnded restore the notice after the page has been saved.
  FWebPage = true;
  tmr2->stop();
  lbl6->setText(QStringLiteral("这是一个网页,不是文件"));
  btn3->show();
}

void TDownloadFrm::WMResolveDone() {
  btn2->setEnabled(true);
  if (!FWebPage) lbl6->hide();
}
