#include "main/uVzMainFrm.h"

#include "ui_uVzMainFrm.h"

#include "capture/uScreenFrm.h"
#include "decoder/PtBarcodeDec.h"
#include "desktop/Notifications.h"
#include "desktop/SystemProxy.h"
#include "download/uDownloadFrm.h"
#include "net/Address.h"
#include "resources/Resources.h"
#include "toolkit/Application.h"
#include "toolkit/Bitmap.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Messages.h"
#include "toolkit/Paths.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <stdexcept>

TVzMainFrm* VzMainFrm = nullptr;
QString PictureFileName;

namespace {

// GNOME takes screenshots without asking only for a program the user has allowed, and asks the user
// only for a program that has the focus: a capture started from our own window can ask.
constexpr const char* NeedsPermissionText =
    "无法获取屏幕图像:桌面尚未允许本程序截图。请在本程序窗口中双击图片区域开始截图,在桌面询问时选择允许,"
    "之后快捷键和 --capture 即可直接截图。";

// Releases what the kit handed out, on every way out of the decode step.
struct TDecodeResultGuard {
  TQRDecodeResult Result{};
  TDecodeResultGuard() { PtQRDecodeInit(&Result); }
  ~TDecodeResultGuard() { PtQRDecodeFree(&Result); }
};

}  // namespace

void InitApplication(TApplication& App) {
  InitResources();
  // The download workers reach through the proxy the desktop's settings name.
  static const TSystemProxy Proxy;
  SetSessionProxy(&Proxy);
  // A finished download shows its file in the file manager and notifies through the desktop's servers.
  auto* Notifications = new TDesktopNotifier(&App);
  SetNotifier(Notifications);
  QObject::connect(Notifications, &QObject::destroyed, [] { SetNotifier(nullptr); });
  App.Title = QStringLiteral("竹蜻蜓二维码工具");
  // The installed desktop entry's name: docks and task switchers find the name and icon by it (on
  // Wayland it is the windows' application id).
  QGuiApplication::setDesktopFileName(QStringLiteral(ZQT_APP_ID));
  QIcon Icon;
  for (const int Size : {16, 32, 48, 256}) Icon.addFile(QStringLiteral(":/app-%1.png").arg(Size), QSize(Size, Size));
  App.setWindowIcon(Icon);
  // The standard buttons of the boxes speak the program's language too.
  auto* Translator = new QTranslator(&App);
  if (Translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    App.installTranslator(Translator);
}

bool AcceptedLink(const std::string& Text) {
  if (Text.find(RefusedMarketWord) != std::string::npos) return false;
  return !FindLink(Text).empty();
}

TVzMainFrm::TVzMainFrm(QWidget* Parent, bool ClaimHotKey)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::TVzMainFrm>()) {
  FUi->setupUi(this);
  pnl1 = FUi->pnl1;
  img1 = FUi->img1;
  lbl2 = FUi->lbl2;
  btn1 = FUi->btn1;
  btn2 = FUi->btn2;
  QFont Font(QStringLiteral("Tahoma"));
  Font.setPixelSize(12);
  setFont(Font);
  Font.setBold(true);
  Font.setUnderline(true);
  lbl2->setFont(Font);
  setFixedSize(318, 258);
  QPalette Cream = pnl1->palette();
  Cream.setColor(QPalette::Window, QColor(255, 252, 244));
  pnl1->setPalette(Cream);
  pnl1->SetCaption(QStringLiteral("双击或按热键F1获取二维码图片"));
  lbl2->URL = QString::fromLatin1(ForumUrl);
  SetButtonGlyph(btn1, QStringLiteral(":/glyph-ok.png"));
  SetButtonGlyph(btn2, QStringLiteral(":/glyph-exit.png"));
  rztrycn1 = new TTrayIcon(this);
  rztrycn1->SetHint(QStringLiteral("竹蜻蜓二维码工具"));
  connect(img1, &TImage::DblClick, this, [this] { Guarded([this] { img1DblClick(); }); });
  // Enter presses the focused button, as Space does (outside a dialog a button takes only Space).
  for (QPushButton* Button : {btn1, btn2}) Button->setAutoDefault(true);
  connect(btn1, &QPushButton::clicked, this, [this] { Guarded([this] { btn1Click(); }); });
  connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
  connect(new QShortcut(QKeySequence::Paste, this), &QShortcut::activated, this, [this] { PastePicture(); });
  // The decoded texts, every one, accepted or refused, one copy away: Ctrl+C or the picture's menu.
  actCopyTexts = new QAction(QStringLiteral("复制二维码内容"), this);
  actCopyTexts->setShortcut(QKeySequence::Copy);
  actCopyTexts->setShortcutContext(Qt::WindowShortcut);
  addAction(actCopyTexts);
  connect(actCopyTexts, &QAction::triggered, this, [this] { Guarded([this] { CopyTexts(); }); });
  img1->setContextMenuPolicy(Qt::ActionsContextMenu);
  img1->addAction(actCopyTexts);
  setAcceptDrops(true);
  FormCreate();
  if (ClaimHotKey) this->ClaimHotKey();
}

TVzMainFrm::~TVzMainFrm() { FormDestroy(); }

void TVzMainFrm::FormCreate() {
  FCapturing = false;
  PictureFileName = ProgramDataFolder() + QStringLiteral("temp.bmp");
}

void TVzMainFrm::FormDestroy() { FHotKey.reset(); }

void TVzMainFrm::ClaimHotKey() {
  if (FHotKey) return;
  FHotKey = std::make_unique<THotkey>();
  FHotKey->OnHotKey = [this](THotkey*) { HotKeyPressed(); };
}

void TVzMainFrm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FPlaced) return;
  FPlaced = true;  // centred on the desktop when first shown
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  QTimer::singleShot(0, this, &TVzMainFrm::PrepareOverlay);
}

void TVzMainFrm::img1DblClick() { StartCapture(); }

void TVzMainFrm::HotKeyPressed() { StartCapture(); }

void TVzMainFrm::btn2Click() { close(); }

void TVzMainFrm::StartCapture() {
  if (FCapturing) return;
  // A worker's message that would open a box (a download ending) waits for the capture's end: opened
  // now, the box would lie under the overlay, and the capture could not end while it is open.
  const TMessageHold HoldWorkerMessages;
  rztrycn1->MinimizeToTray();
  pnl1->SetCaption(QString());
  std::unique_ptr<TScreenFrm> Overlay = TakeOverlay();
  FCapturing = true;
  struct TRestore {
    TVzMainFrm* Form;
    std::unique_ptr<TScreenFrm>& Overlay;
    ~TRestore() {
      Overlay.reset();
      Form->rztrycn1->RestoreFromTray();
      Form->FCapturing = false;
      if (!Form->FHeldRequests.empty()) QTimer::singleShot(0, Form, [Form = Form] { Form->PerformHeldRequests(); });
      QTimer::singleShot(0, Form, [Form = Form] { Form->PrepareOverlay(); });
    }
  } Restore{this, Overlay};
  // The desktop is frozen before the overlay shows: a desktop that gives no picture ends the capture
  // with a message, never with a black overlay.
  switch (Overlay->FreezeDesktop()) {
    case TScreenFrm::TFreeze::Frozen: break;
    case TScreenFrm::TFreeze::NeedsPermission: throw std::runtime_error(NeedsPermissionText);
    case TScreenFrm::TFreeze::NoPicture:
      throw std::runtime_error("无法获取屏幕图像:桌面拒绝了截图请求,或者没有截图服务。");
  }
  Overlay->exec();
}

std::unique_ptr<TScreenFrm> TVzMainFrm::NewOverlay() {
  if (!FFrameMemory) FFrameMemory = std::make_unique<TFrameMemory>();
  return std::make_unique<TScreenFrm>(img1, FFrameMemory.get());
}

void TVzMainFrm::PrepareOverlay() {
  if (!FNextOverlay && !FCapturing) FNextOverlay = NewOverlay();
}

// The overlay made beforehand, unless the monitors have changed since (it would cover the primary
// monitor as it was); else a new one.
std::unique_ptr<TScreenFrm> TVzMainFrm::TakeOverlay() {
  std::unique_ptr<TScreenFrm> Overlay = std::move(FNextOverlay);
  const QScreen* Primary = QGuiApplication::primaryScreen();
  if (Overlay && Primary && Overlay->screen() == Primary && Overlay->geometry() == Primary->geometry()) return Overlay;
  return NewOverlay();
}

void TVzMainFrm::ShowPicture(const QImage& Picture) {
  pnl1->SetCaption(QString());
  img1->SetPicture(OnWhite(Picture).convertToFormat(QImage::Format_RGB32));
}

// A picture beyond what the decoder takes (a side of 16384 pixels, 64 million in all).
void TVzMainFrm::TooLargeBox(const QString& Where) {
  MessageBox(
      this,
      QStringLiteral("图片太大,本工具最多处理 6400 万像素、边长 %1 像素的图片!\r\n%2").arg(QR_MAX_SIDE).arg(Where),
      QStringLiteral("错误"), QMessageBox::Critical);
}

void TVzMainFrm::PastePicture() {
  const QImage Picture = QGuiApplication::clipboard()->image();
  if (Picture.isNull() || Picture.width() == 0 || Picture.height() == 0) {
    MessageBox(this, QStringLiteral("剪贴板里没有图片!"), QStringLiteral("错误"), QMessageBox::Critical);
    return;
  }
  if (Picture.width() > int(QR_MAX_SIDE) || Picture.height() > int(QR_MAX_SIDE) ||
      qint64(Picture.width()) * Picture.height() > qint64(QR_MAX_PIXELS))
    return TooLargeBox(QStringLiteral("剪贴板"));
  ShowPicture(Picture);
}

void TVzMainFrm::LoadPictureFile(const QString& FileName) {
  const TPictureFile Read = ReadPictureFile(FileName, static_cast<int>(QR_MAX_SIDE), QR_MAX_PIXELS);
  if (Read.TooLarge) return TooLargeBox(QDir::toNativeSeparators(FileName));
  const QImage& Picture = Read.Picture;
  if (Picture.isNull()) {
    MessageBox(this, QStringLiteral("无法读取这个文件中的图片!\r\n%1").arg(QDir::toNativeSeparators(FileName)),
               QStringLiteral("错误"), QMessageBox::Critical);
    return;
  }
  ShowPicture(Picture);
}

void TVzMainFrm::Perform(const TCommand& Command) {
  if (FCapturing) {
    if (Command.Kind == TCommand::TKind::Open) FHeldRequests.push_back(Command);
    return;
  }
  if (Command.Kind == TCommand::TKind::Capture) {
    StartCapture();
    return;
  }
  if (isHidden() || isMinimized()) rztrycn1->RestoreFromTray();
  raise();
  activateWindow();
  LoadPictureFile(Command.FileName);
}

void TVzMainFrm::PerformHeldRequests() {
  const std::vector<TCommand> Held = std::exchange(FHeldRequests, {});
  for (const TCommand& Command : Held) Guarded([&] { Perform(Command); });
}

void TVzMainFrm::dragEnterEvent(QDragEnterEvent* Event) {
  const QList<QUrl> Urls = Event->mimeData()->urls();
  if (!Urls.isEmpty() && Urls.front().isLocalFile()) Event->acceptProposedAction();
}

void TVzMainFrm::dropEvent(QDropEvent* Event) {
  const QList<QUrl> Urls = Event->mimeData()->urls();
  if (Urls.isEmpty() || !Urls.front().isLocalFile()) return;
  Event->acceptProposedAction();
  const QString FileName = Urls.front().toLocalFile();
  // The drop's sender waits for our answer: read and report once the drop is over.
  QTimer::singleShot(0, this, [this, FileName] { Guarded([&] { LoadPictureFile(FileName); }); });
}

void TVzMainFrm::btn1Click() {
  if (const auto Texts = DecodedTexts()) OpenDownloadDialogs(*Texts);
}

std::optional<std::vector<std::string>> TVzMainFrm::DecodedTexts() {
  const QImage Bitmap = img1->Picture();
  if (Bitmap.isNull() || Bitmap.width() == 0 || Bitmap.height() == 0) {
    MessageBox(this, QStringLiteral("请先获取二维码图片!"), QStringLiteral("错误"), QMessageBox::Critical);
    return std::nullopt;
  }
  QFile::remove(PictureFileName);
  if (!SaveBitmap32(Bitmap, PictureFileName))
    throw std::runtime_error(QStringLiteral("无法创建文件 \"%1\"。").arg(PictureFileName).toStdString());
  if (!QFile::exists(PictureFileName)) return std::nullopt;  // deliberate: the save is checked once more on disk

  TQRDecodeParams Params{0, 0, 0, 0, 0};
  TDecodeResultGuard Decoded;
  const QByteArray Path = QFile::encodeName(PictureFileName);
  if (PtQRDecodeFromFile(Path.constData(), &Params, &Decoded.Result) != QR_DECODE_OK) {
    ShowMessage(QStringLiteral("二维码解码错误!"));
    return std::nullopt;
  }
  if (Decoded.Result.SymbolCount == 0) {
    MessageBox(this, QStringLiteral("这可能不是二维码图片!"), QStringLiteral("错误"), QMessageBox::Critical);
    return std::nullopt;
  }
  std::vector<std::string> Texts;
  for (std::uint32_t I = 0; I < Decoded.Result.SymbolCount; ++I)
    Texts.emplace_back(reinterpret_cast<const char*>(Decoded.Result.SymbolList[I].Payload));
  return Texts;
}

void TVzMainFrm::CopyTexts() {
  const auto Texts = DecodedTexts();
  if (!Texts) return;
  QStringList Lines;
  for (const std::string& Text : *Texts) Lines << QString::fromStdString(Text);
  QGuiApplication::clipboard()->setText(Lines.join(QLatin1Char('\n')));
}

void TVzMainFrm::OpenDownloadDialogs(const std::vector<std::string>& Texts) {
  // The dialogs that open, one after the other: each says which of them it is.
  const auto Opening = static_cast<int>(std::find_if_not(Texts.begin(), Texts.end(), AcceptedLink) - Texts.begin());
  int Number = 0;
  for (const std::string& Text : Texts) {
    if (!AcceptedLink(Text)) {
      MessageBox(this,
                 QStringLiteral("这个二维码使用了私有协议,本工具无法支持!\r\n不如到竹蜻蜓应用市场去看看:\r\n") +
                     QString::fromLatin1(MarketHomePageUrl),
                 QStringLiteral("很遗憾~"), QMessageBox::Information);
      return;
    }
    TDownloadFrm Dialog(this);
    DownloadFrm = &Dialog;
    Dialog.LinkURL = Text;
    Dialog.SetPlace(++Number, Opening);
    ExecModal(Dialog);
    DownloadFrm = nullptr;
  }
}
