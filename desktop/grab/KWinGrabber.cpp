// KWin's ScreenShot2: each screen in its own device pixels, written raw into a pipe we hand over.
// KWin answers only programs whose desktop entry (absolute Exec) lists the interface in
// X-KDE-DBUS-Restricted-Interfaces; anyone else is refused and the next way is tried.
#include "desktop/grab/Grabber.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int CallTimeoutMs = 5000;
const QString Service = QStringLiteral("org.kde.KWin.ScreenShot2");

// Both ends of a pipe, closed when done with.
class TPipe {
public:
  TPipe() {
    if (pipe2(FEnds, O_CLOEXEC) != 0) FEnds[0] = FEnds[1] = -1;
  }
  // A larger buffer lets the writer hand over a screen in fewer, larger pieces (where allowed).
  void Grow(int Bytes) {
    if (Open()) fcntl(FEnds[0], F_SETPIPE_SZ, Bytes);
  }
  ~TPipe() {
    CloseWriteEnd();
    if (FEnds[0] >= 0) close(FEnds[0]);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;
  bool Open() const { return FEnds[0] >= 0; }
  int ReadEnd() const { return FEnds[0]; }
  int WriteEnd() const { return FEnds[1]; }
  void CloseWriteEnd() {
    if (FEnds[1] >= 0) close(FEnds[1]);
    FEnds[1] = -1;
  }

private:
  int FEnds[2];
};

// Everything written until the last writer closes its end, within the time bound. Expected: the size
// it will likely be, read straight into place.
QByteArray ReadAll(int File, qsizetype Expected, int TimeoutMs) {
  QByteArray Data(std::max<qsizetype>(Expected, 65536), Qt::Uninitialized);
  qsizetype Size = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    pollfd Wait{File, POLLIN, 0};
    if (Left.count() <= 0 || poll(&Wait, 1, int(Left.count())) <= 0) {
      if (Left.count() > 0 && errno == EINTR) continue;
      return {};
    }
    if (Size == Data.size()) Data.resize(Data.size() * 2);
    const ssize_t Got = read(File, Data.data() + Size, size_t(Data.size() - Size));
    if (Got == 0) {
      Data.truncate(Size);  // in place
      return Data;
    }
    if (Got < 0 && errno != EINTR) return {};
    if (Got > 0) Size += Got;
  }
}

QImage FromRaw(QByteArray Data, const QVariantMap& Shape) {
  const int Width = Shape.value(QStringLiteral("width")).toInt(),
            Height = Shape.value(QStringLiteral("height")).toInt();
  const int Stride = Shape.value(QStringLiteral("stride")).toInt();
  const auto Format = QImage::Format(Shape.value(QStringLiteral("format")).toInt());
  if (Shape.value(QStringLiteral("type")).toString() != QLatin1String("raw") || Width <= 0 || Height <= 0 ||
      Stride <= 0 || Data.size() < qsizetype(Stride) * Height || Format <= QImage::Format_Invalid ||
      Format >= QImage::NImageFormats)
    return {};
  // A screen is opaque: 32-bit pixels with alpha are taken as they are, in place (the picture keeps the
  // data alive).
  if (Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32 ||
      Format == QImage::Format_ARGB32_Premultiplied) {
    auto Kept = std::make_unique<QByteArray>(std::move(Data));
    auto* Pixels = reinterpret_cast<uchar*>(Kept->data());
    // The picture owns the data from here: its cleanup frees it.
    return QImage(
        Pixels, Width, Height, Stride, QImage::Format_RGB32, [](void* Info) { delete static_cast<QByteArray*>(Info); },
        Kept.release());
  }
  return QImage(reinterpret_cast<const uchar*>(Data.constData()), Width, Height, Stride, Format)
      .convertToFormat(QImage::Format_RGB32);  // a new buffer: Data may go
}

class TKWinGrabber : public TScreenGrabber {
public:
  QString Name() const override { return QStringLiteral("kwin"); }
  bool IsAvailable() override {
    return OnWayland() && QDBusConnection::sessionBus().interface()->isServiceRegistered(Service).value();
  }
  TDesktopGrab Grab() override {
    TDesktopGrab Desktop;
    for (QScreen* Screen : QGuiApplication::screens()) {
      QImage Picture = CaptureScreen(*Screen);
      if (Picture.isNull()) return {};  // refused: the next way
      Picture.setDevicePixelRatio(qreal(Picture.width()) / Screen->geometry().width());
      Desktop.Monitors.push_back({Screen->geometry(), std::move(Picture)});
    }
    return Desktop;
  }

private:
  static QImage CaptureScreen(const QScreen& Screen) {
    TPipe Pipe;
    if (!Pipe.Open()) return {};
    Pipe.Grow(1 << 20);
    const QSize Device = Screen.geometry().size() * Screen.devicePixelRatio();
    // KWin may write before or after it answers: the pipe is read beside the call.
    std::future<QByteArray> Read = std::async(std::launch::async, ReadAll, Pipe.ReadEnd(),
                                              qsizetype(Device.width()) * Device.height() * 4, CallTimeoutMs);
    QDBusMessage Call = QDBusMessage::createMethodCall(Service, QStringLiteral("/org/kde/KWin/ScreenShot2"), Service,
                                                       QStringLiteral("CaptureScreen"));
    Call << Screen.name()
         << QVariantMap{{QStringLiteral("native-resolution"), true}, {QStringLiteral("include-cursor"), false}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(Pipe.WriteEnd()));
    Pipe.CloseWriteEnd();  // the message holds its own copy; KWin's is then the only one
    const QDBusMessage Answer = QDBusConnection::sessionBus().call(Call, QDBus::Block, CallTimeoutMs);
    Call = QDBusMessage();
    QByteArray Data = Read.get();
    if (Answer.type() != QDBusMessage::ReplyMessage) return {};
    return FromRaw(std::move(Data), qdbus_cast<QVariantMap>(Answer.arguments().value(0)));
  }
};

}  // namespace

std::unique_ptr<TScreenGrabber> MakeKWinGrabber() { return std::make_unique<TKWinGrabber>(); }
