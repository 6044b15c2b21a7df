#include "capture/uScreenFrm.h"

#include "platform/Bitmap.h"
#include "platform/Widgets.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {
constexpr qreal DimAlpha = 200.0 / 255.0, BoxVeilAlpha = 64.0 / 255.0;

UINT PressMessage(Qt::MouseButton Button, bool Double) {
  switch (Button) {
    case Qt::LeftButton: return Double ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case Qt::RightButton: return Double ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    default: return Double ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
  }
}
}  // namespace

TScreenFrm::TScreenFrm(TImage* Target)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FTarget(Target),
      FSnapRect([this] {
        const QPoint S = ScreenSize();
        return TPoint{S.x(), S.y()};
      },
                &SetScreenCursor) {
  setObjectName(QStringLiteral("ScreenFrm"));
  setWindowTitle(QStringLiteral("截图助手"));
  setAttribute(Qt::WA_QuitOnClose, false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  QFont Font(QStringLiteral("Tahoma"));
  Font.setPixelSize(11);
  setFont(Font);
  FSnapRect.OnCancel = [this](TSnapRect*) { SnapRectCancel(); };
  FSnapRect.OnAccept = [this](TSnapRect*) { SnapRectAccept(); };
  setCursor(SnapShotCursor());
  if (QScreen* Screen = QGuiApplication::primaryScreen()) setGeometry(Screen->geometry());
  setWindowState(Qt::WindowFullScreen);
}

TScreenFrm::~TScreenFrm() { SetScreenCursor(TCursor::crDefault); }

QPoint TScreenFrm::ScreenSize() const {
  const QScreen* Screen = QGuiApplication::primaryScreen();
  return Screen ? QPoint(Screen->size().width(), Screen->size().height()) : QPoint();
}

void TScreenFrm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

void TScreenFrm::FormShow() {
  Freeze(GrabPrimaryScreen());
  FSnapRect.Reset();
  // Take the keyboard as soon as the window is mapped, so that Esc works whatever had the focus.
  QTimer::singleShot(0, this, [this] {
    activateWindow();
    grabKeyboard();
  });
}

void TScreenFrm::hideEvent(QHideEvent* Event) {
  releaseKeyboard();
  QDialog::hideEvent(Event);
}

void TScreenFrm::Freeze(const QImage& Screen) {
  FScreenBitmap = Screen;
  FDimmedBitmap = QImage(Screen.size(), QImage::Format_RGB32);
  FDimmedBitmap.setDevicePixelRatio(Screen.devicePixelRatio());
  FDimmedBitmap.fill(Qt::black);
  QPainter P(&FDimmedBitmap);
  P.setOpacity(DimAlpha);
  P.drawImage(QPoint(0, 0), Screen);
}

QRect TScreenFrm::InstructionBox(int L, int T, int ScreenWidth) {
  QRect Box(L + 5, T - 55, InstructionBoxWidth, InstructionBoxHeight);
  if (Box.top() < 0) Box.moveTop(T + 5);
  if (Box.left() + InstructionBoxWidth > ScreenWidth) Box.moveLeft(L - 165);
  return Box;
}

void TScreenFrm::PaintFrame(QPainter& Canvas) const {
  const int L = FSnapRect.Left(), T = FSnapRect.Top(), W = FSnapRect.Width(), H = FSnapRect.Height();
  const qreal Ratio = FScreenBitmap.devicePixelRatio();
  const auto Undimmed = [&](const QRect& Wanted) {
    const QRect Area = Wanted.intersected(QRect(QPoint(0, 0), FScreenBitmap.deviceIndependentSize().toSize()));
    if (!Area.isEmpty()) Canvas.drawImage(QRectF(Area), FScreenBitmap, QRectF(DeviceRect(Area, Ratio)));
  };
  Canvas.setOpacity(1.0);
  Canvas.drawImage(QPoint(0, 0), FDimmedBitmap);
  Undimmed(QRect(L, T, W, H));

  const QColor Highlight = palette().color(QPalette::Highlight);
  Canvas.setPen(QPen(Highlight, 1, Qt::SolidLine));
  Canvas.setBrush(Qt::NoBrush);
  if (W > 0 && H > 0) Canvas.drawRect(QRect(L, T, W - 1, H - 1));  // the selection's edge pixels
  Canvas.setBrush(Highlight);
  const QPoint Grips[] = {{L, T},         {L + W / 2, T},     {L + W, T}, {L + W, T + H / 2},
                          {L + W, T + H}, {L + W / 2, T + H}, {L, T + H}, {L, T + H / 2}};
  for (const QPoint& G : Grips) {
    const TRect R = GripRect(G.x(), G.y());
    Canvas.drawRect(QRect(R.Left, R.Top, R.Right - R.Left - 1, R.Bottom - R.Top - 1));
  }
  if (W + H == 0) return;

  const QRect Box = InstructionBox(L, T, ScreenSize().x());
  Canvas.setPen(Qt::black);
  Canvas.setBrush(Qt::black);
  Canvas.drawRect(Box.adjusted(0, 0, -1, -1));
  Canvas.setPen(Qt::white);
  Canvas.setBackgroundMode(Qt::OpaqueMode);
  Canvas.setBackground(Qt::black);
  const QFontMetrics Metrics(font());
  Canvas.drawText(Box.left() + 5, Box.top() + 5 + Metrics.ascent(), QStringLiteral("选择二维码区域"));
  Canvas.drawText(Box.left() + 5, Box.top() + 20 + Metrics.ascent(), QStringLiteral("双击可以快速完成截图。"));
  Canvas.setBackgroundMode(Qt::TransparentMode);
  Canvas.setOpacity(BoxVeilAlpha);
  Undimmed(Box);
  Canvas.setOpacity(1.0);
}

void TScreenFrm::paintEvent(QPaintEvent*) {
  QPainter Canvas(this);
  PaintFrame(Canvas);
}

void TScreenFrm::PointerMessage(UINT Msg, QPointF Position) {
  if (!isVisible()) return;
  const QPoint P = Position.toPoint();
  FSnapRect.HandleMouseMessage({Msg, 0, MakePointParam(P.x(), P.y())});
  if (!isVisible()) return;  // the message accepted or cancelled the capture
  repaint();
  QThread::msleep(ThrottleMs);
}

void TScreenFrm::mousePressEvent(QMouseEvent* E) { PointerMessage(PressMessage(E->button(), false), E->position()); }

void TScreenFrm::mouseDoubleClickEvent(QMouseEvent* E) {
  PointerMessage(PressMessage(E->button(), true), E->position());
}

void TScreenFrm::mouseReleaseEvent(QMouseEvent* E) {
  const UINT Msg = E->button() == Qt::LeftButton    ? WM_LBUTTONUP
                   : E->button() == Qt::RightButton ? WM_RBUTTONUP
                                                    : WM_MBUTTONUP;
  PointerMessage(Msg, E->position());
}

void TScreenFrm::mouseMoveEvent(QMouseEvent* E) { PointerMessage(WM_MOUSEMOVE, E->position()); }

void TScreenFrm::wheelEvent(QWheelEvent* E) { PointerMessage(WM_MOUSEWHEEL, E->position()); }

void TScreenFrm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) SnapRectCancel();
}

void TScreenFrm::SnapRectCancel() {
  SetScreenCursor(TCursor::crDefault);
  done(2);  // Cancel
}

void TScreenFrm::SnapRectAccept() {
  const QRect Selection(FSnapRect.Left(), FSnapRect.Top(), FSnapRect.Width(), FSnapRect.Height());
  QImage Crop = FScreenBitmap.copy(DeviceRect(Selection, FScreenBitmap.devicePixelRatio()));
  Crop.setDevicePixelRatio(FScreenBitmap.devicePixelRatio());
  FTarget->SetPicture(Crop);
  done(1);  // OK
  FTarget->window()->update();
}
