#include "capture/uScreenFrm.h"

#include "desktop/WindowMap.h"
#include "toolkit/Widgets.h"
#include "toolkit/Worker.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QStyleHints>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace {
constexpr qreal BoxVeilAlpha = 64.0 / 255.0;
// How far the selection's painting reaches beyond its bounds: the grips stick out by 2 pixels.
constexpr int GripReach = 3;

// A pixel as drawn at DimAlpha over black: each channel times 200/255, rounded as the painter rounds.
constexpr quint32 DimmedPixel(quint32 P) {
  constexpr quint32 Alpha = 200;
  quint32 RB = (P & 0xFF00FF) * Alpha;
  RB = ((RB + ((RB >> 8) & 0xFF00FF) + 0x800080) >> 8) & 0xFF00FF;
  quint32 G = (P & 0xFF00) * Alpha;
  G = ((G + ((G >> 8) & 0xFF00) + 0x8000) >> 8) & 0xFF00;
  return 0xFF000000 | RB | G;
}
static_assert(DimmedPixel(0xFFFFFFFF) == 0xFFC8C8C8 && DimmedPixel(0xFF000000) == 0xFF000000);

// The dimmed copy of a frozen monitor in one pass over its pixels, split between the cores: it is in
// front of the first frame, and painting it at an opacity over black takes several times as long. Into
// Kept when that is of the size and nobody else holds it (its memory is mapped already), else into new
// memory, which Kept then holds for the next time.
QImage DimmedPicture(const QImage& Picture, QImage* Kept) {
  const QImage Source = Picture.convertToFormat(QImage::Format_RGB32);  // shared when it is already
  const bool Reusable =
      Kept && Kept->size() == Source.size() && Kept->format() == QImage::Format_RGB32 && Kept->isDetached();
  // Written while it is held once only, so that nothing copies it first.
  QImage Dimmed = Reusable ? std::exchange(*Kept, QImage()) : QImage(Source.size(), QImage::Format_RGB32);
  uchar* const Out = Dimmed.bits();
  const qsizetype OutLine = Dimmed.bytesPerLine();
  const auto DimRows = [&](int From, int To) {
    for (int Y = From; Y < To; ++Y) {
      const auto* In = reinterpret_cast<const quint32*>(Source.constScanLine(Y));
      auto* Line = reinterpret_cast<quint32*>(Out + Y * OutLine);
      for (int X = 0, W = Source.width(); X < W; ++X) Line[X] = DimmedPixel(In[X]);
    }
  };
  const int Parts = std::clamp(QThread::idealThreadCount(), 1, 4);
  const int Rows = Source.height();
  {
    std::vector<std::jthread> Helpers;
    for (int Part = 1; Part < Parts; ++Part)
      Helpers.emplace_back(DimRows, Rows * Part / Parts, Rows * (Part + 1) / Parts);
    DimRows(0, Rows / Parts);
  }
  Dimmed.setDevicePixelRatio(Picture.devicePixelRatio());
  if (Kept) *Kept = Dimmed;
  return Dimmed;
}

UINT PressMessage(Qt::MouseButton Button, bool Double) {
  switch (Button) {
    case Qt::LeftButton: return Double ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    case Qt::RightButton: return Double ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    default: return Double ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
  }
}

UINT ReleaseMessage(Qt::MouseButton Button) {
  switch (Button) {
    case Qt::LeftButton: return WM_LBUTTONUP;
    case Qt::RightButton: return WM_RBUTTONUP;
    default: return WM_MBUTTONUP;
  }
}

// The pointer message a mouse event stands for; 0 for none.
UINT PointerMessageOf(const QMouseEvent& E) {
  switch (E.type()) {
    case QEvent::MouseButtonPress: return PressMessage(E.button(), false);
    case QEvent::MouseButtonDblClick: return PressMessage(E.button(), true);
    case QEvent::MouseButtonRelease: return ReleaseMessage(E.button());
    case QEvent::MouseMove: return WM_MOUSEMOVE;
    default: return 0;
  }
}

QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

// One axis of a selection across monitors: the stretches of [Begin, End) that some monitor covers,
// laid end to end. A stretch that no monitor covers holds no pixel and is left out of the crop: on X11
// monitors of different scales side by side leave such a gap in the desktop's logical pixels, where the
// server's pixels have none.
class TCoveredAxis {
public:
  // Spans: each monitor's [start, end) on this axis.
  TCoveredAxis(int Begin, int End, std::vector<std::pair<int, int>> Spans) {
    std::sort(Spans.begin(), Spans.end());
    for (auto [From, To] : Spans) {
      From = std::max(From, Begin);
      To = std::min(To, End);
      if (From >= To) continue;
      if (!FStretches.empty() && From <= FStretches.back().second)
        FStretches.back().second = std::max(FStretches.back().second, To);
      else
        FStretches.emplace_back(From, To);
    }
  }
  int Length() const {
    int Sum = 0;
    for (const auto& [From, To] : FStretches) Sum += To - From;
    return Sum;
  }
  // Where a coordinate in a covered stretch lands in the crop.
  int Map(int At) const {
    int Offset = 0;
    for (const auto& [From, To] : FStretches) {
      if (At < To) return Offset + std::max(At - From, 0);
      Offset += To - From;
    }
    return Offset;
  }

private:
  std::vector<std::pair<int, int>> FStretches;
};

// Searches the frozen monitors for codes on a thread of its own and hands the marks to the overlay,
// on the user-interface thread, if it is still there.
class TMarkSearch final : public TThread {
public:
  TMarkSearch(std::vector<TMonitorPicture> Monitors, TScreenFrm* Overlay)
      : FMonitors(std::move(Monitors)), FOverlay(Overlay) {}

protected:
  void Execute() override {
    std::vector<TCodeMark> Marks = FindCodeMarks(FMonitors);
    QMetaObject::invokeMethod(
        qApp,
        [Overlay = FOverlay, Marks = std::move(Marks)]() mutable {
          if (Overlay) Overlay->ShowMarks(std::move(Marks));
        },
        Qt::QueuedConnection);
  }

private:
  const std::vector<TMonitorPicture> FMonitors;
  const QPointer<TScreenFrm> FOverlay;
};

// On Wayland a window answers each of the compositor's configures with a commit. Qt 6.4 answers one
// that changes nothing (the full-screen state of a window that already has the output's size) without
// committing, and sway then waits out its transaction timeout (200 ms, once or twice a capture) before
// the overlay reaches the screen. Each configure is followed by an expose; one pixel repainted there
// makes the commit.
class TCommitOnExpose : public QObject {
public:
  explicit TCommitOnExpose(QWidget* Window) : QObject(Window), FWindow(Window) {
    Window->winId();  // the window to watch exists from here on
    Window->windowHandle()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Expose && FWindow->windowHandle()->isExposed()) FWindow->update(0, 0, 1, 1);
    return false;
  }

private:
  QWidget* FWindow;
};

void CommitOnEachExpose(QWidget* Window) {
  if (OnWayland()) new TCommitOnExpose(Window);  // the window's child
}

// On Wayland, over a monitor that another window holds in full screen: once the compositor has made
// the window full screen, it leaves full screen and takes it again. sway 1.10 puts a window that asks
// for full screen there above the other one in its tree but keeps drawing the other one over it, on
// that monitor, until the monitor has been laid out once without a full-screen window. The way back in
// follows the compositor's answer to the way out (a size other than the monitor's), or a quarter of a
// second, whichever comes first.
class TFullScreenAgain : public QObject {
public:
  static constexpr const char* Name = "TakingFullScreenAgain";
  explicit TFullScreenAgain(QWidget* Window) : QObject(Window), FWindow(Window) {
    setObjectName(QLatin1String(Name));
    Window->winId();
    Window->windowHandle()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::WindowStateChange && FStep == TStep::Waiting) {
      // Handled once the toolkit has taken the state the compositor gave.
      QTimer::singleShot(0, this, [this] {
        if (FStep == TStep::Waiting && (FWindow->windowHandle()->windowStates() & Qt::WindowFullScreen)) Leave();
      });
    } else if (Event->type() == QEvent::Resize && FStep == TStep::Left &&
               static_cast<QResizeEvent*>(Event)->size() != FFullSize) {
      QTimer::singleShot(0, this, [this] { Enter(); });  // the compositor has laid it out without
    }
    return false;
  }

private:
  enum class TStep { Waiting, Left, Done };
  void Leave() {
    FStep = TStep::Left;
    FFullSize = FWindow->windowHandle()->size();
    FWindow->setWindowState(Qt::WindowNoState);
    QTimer::singleShot(250, this, [this] { Enter(); });
  }
  void Enter() {
    if (FStep != TStep::Left) return;
    FStep = TStep::Done;
    FWindow->setWindowState(Qt::WindowFullScreen);
    deleteLater();
  }

  QWidget* FWindow;
  TStep FStep = TStep::Waiting;
  QSize FFullSize;
};

void TakeFullScreenAgainWhereNeeded(QWidget* Window, bool UnderFullScreen) {
  if (OnWayland() && UnderFullScreen) new TFullScreenAgain(Window);  // the window's child
}
}  // namespace

// The overlay's window on a monitor other than the primary one.
class TScreenPane : public QWidget {
public:
  TScreenPane(TScreenFrm* Overlay, size_t Index)
      : QWidget(Overlay, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
        FOverlay(Overlay),
        FIndex(Index) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setCursor(SnapShotCursor());
  }
  QPoint Origin() const { return FOverlay->FMonitors[FIndex].Geometry.topLeft(); }

protected:
  void paintEvent(QPaintEvent* Event) override {
    QPainter Canvas(this);
    FOverlay->PaintMonitor(Canvas, FOverlay->FMonitors[FIndex], Event->region());
  }
  void mousePressEvent(QMouseEvent* E) override { FOverlay->PointerEvent(*E, FIndex); }
  void mouseReleaseEvent(QMouseEvent* E) override { FOverlay->PointerEvent(*E, FIndex); }
  void mouseDoubleClickEvent(QMouseEvent* E) override { FOverlay->PointerEvent(*E, FIndex); }
  void mouseMoveEvent(QMouseEvent* E) override { FOverlay->PointerEvent(*E, FIndex); }
  void wheelEvent(QWheelEvent* E) override {
    FOverlay->PointerMessage(WM_MOUSEWHEEL, Origin() + E->position().toPoint());
  }
  void keyPressEvent(QKeyEvent* E) override { FOverlay->keyPressEvent(E); }

private:
  TScreenFrm* FOverlay;
  size_t FIndex;
};

bool TScreenFrm::InPlace() const {
  const auto Taking = [](const QWidget* W) {
    return W->findChild<QObject*>(QLatin1String(TFullScreenAgain::Name), Qt::FindDirectChildrenOnly) != nullptr;
  };
  return !Taking(this) && std::none_of(FPanes.begin(), FPanes.end(), Taking);
}

TScreenFrm::TScreenFrm(TImage* Target, TFrameMemory* Memory)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FTarget(Target),
      FMemory(Memory),
      FSnapRect([this] { return DesktopRect(); }, &SetScreenCursor,
                QGuiApplication::styleHints()->startDragDistance()) {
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
  if (QScreen* Screen = QGuiApplication::primaryScreen()) {
    setScreen(Screen);
    setGeometry(Screen->geometry());
  }
  setWindowState(Qt::WindowFullScreen);
}

TScreenFrm::~TScreenFrm() { SetScreenCursor(TCursor::crDefault); }

TRect TScreenFrm::DesktopRect() const {
  QRect Desktop;
  for (const TMonitor& M : FMonitors) Desktop |= M.Geometry;
  return {Desktop.left(), Desktop.top(), Desktop.left() + Desktop.width(), Desktop.top() + Desktop.height()};
}

// The other monitors' windows are shown with the overlay, from its show event, before the overlay's own
// window is modal. While a modal box of ours is open, that box blocks them (the toolkit decides so when
// a window shows and does not check again once the overlay is modal): they would ignore the keys they
// get. They are shown again once the overlay is modal.
void TScreenFrm::setVisible(bool Visible) {
  const bool OverAModalBox = Visible && !isVisible() && QApplication::activeModalWidget();
  QDialog::setVisible(Visible);
  if (!OverAModalBox || !isVisible()) return;
  for (TScreenPane* Pane : FPanes) {
    Pane->hide();
    Pane->showFullScreen();
  }
}

void TScreenFrm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

TScreenFrm::TFreeze TScreenFrm::FreezeDesktop() {
  TDesktopGrab Desktop = GrabDesktop(FMemory ? &FMemory->Grab : nullptr);
  if (Desktop.Monitors.empty()) return Desktop.NeedsPermission ? TFreeze::NeedsPermission : TFreeze::NoPicture;
  Freeze(std::move(Desktop.Monitors));
  return TFreeze::Frozen;
}

void TScreenFrm::FormShow() {
  if (FMonitors.front().Picture.isNull())  // unless frozen just before
    Freeze(GrabDesktop(FMemory ? &FMemory->Grab : nullptr).Monitors);
  FSnapRect.Reset();
  FPaintedArea = FrameArea();
  CommitOnEachExpose(this);
  TakeFullScreenAgainWhereNeeded(this, FMonitors.front().UnderFullScreen);
  ShowPanes();
  FMarksStarted = false;  // once the first frame is on the screen: the search does not slow it
  // Take the keyboard as soon as the window is mapped, so that Esc works whatever had the focus.
  // Where no program may grab the keyboard (Wayland), the overlay holds the focus itself.
  QTimer::singleShot(0, this, [this] {
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    grabKeyboard();
  });
}

void TScreenFrm::ShowPanes() {
  for (size_t I = 1; I < FMonitors.size(); ++I) {
    auto* Pane = new TScreenPane(this, I);
    Pane->setFont(font());
    if (QScreen* Screen = QGuiApplication::screenAt(FMonitors[I].Geometry.center())) Pane->setScreen(Screen);
    Pane->setGeometry(FMonitors[I].Geometry);
    CommitOnEachExpose(Pane);
    TakeFullScreenAgainWhereNeeded(Pane, FMonitors[I].UnderFullScreen);
    Pane->showFullScreen();
    FPanes.push_back(Pane);
  }
}

void TScreenFrm::SearchMarks() {
  std::vector<TMonitorPicture> Monitors;
  for (const TMonitor& M : FMonitors) Monitors.push_back({M.Geometry, M.Picture});  // shared, not copied
  TThread::Start<TMarkSearch>(std::move(Monitors), this);
}

void TScreenFrm::ShowMarks(std::vector<TCodeMark> Marks) {
  FMarks.Set(std::move(Marks));
  FFocusedMark = -1;
  FMarksSearched = true;
  if (isVisible()) RepaintDesktop(FMarks.Area());
}

void TScreenFrm::hideEvent(QHideEvent* Event) {
  releaseKeyboard();
  for (TScreenPane* Pane : FPanes) Pane->hide();
  QDialog::hideEvent(Event);
}

void TScreenFrm::Freeze(std::vector<TMonitorPicture> Monitors) {
  FMonitors.clear();
  if (FMemory) FMemory->Dimmed.resize(Monitors.size());
  for (TMonitorPicture& M : Monitors) {
    QImage Dimmed = DimmedPicture(M.Picture, FMemory ? &FMemory->Dimmed[FMonitors.size()] : nullptr);
    FMonitors.push_back({M.Geometry, std::move(M.Picture), std::move(Dimmed), M.UnderFullScreen});
  }
  if (FMonitors.empty()) FMonitors.emplace_back();
}

void TScreenFrm::Freeze(const QImage& PrimaryScreen) {
  Freeze({{QRect(QPoint(0, 0), PrimaryScreen.deviceIndependentSize().toSize()), PrimaryScreen}});
}

QRect TScreenFrm::InstructionBox(int L, int T, const QRect& Monitor) {
  QRect Box(L + 5, T - 55, InstructionBoxWidth, InstructionBoxHeight);
  if (Box.top() < Monitor.top()) Box.moveTop(T + 5);
  if (Box.left() + InstructionBoxWidth > Monitor.left() + Monitor.width()) Box.moveLeft(L - 165);
  return Box;
}

QRect TScreenFrm::InstructionBoxOnDesktop() const {
  const QPoint Corner(FSnapRect.Left(), FSnapRect.Top());
  const auto On =
      std::find_if(FMonitors.begin(), FMonitors.end(), [&](const TMonitor& M) { return M.Geometry.contains(Corner); });
  return InstructionBox(Corner.x(), Corner.y(), (On == FMonitors.end() ? FMonitors.front() : *On).Geometry);
}

QRegion TScreenFrm::FrameArea() const {
  QRegion Area(ToQRect(FSnapRect.BoundsRect()).adjusted(-GripReach, -GripReach, GripReach, GripReach));
  if (FSnapRect.Width() + FSnapRect.Height() != 0) Area += InstructionBoxOnDesktop();
  return Area;
}

void TScreenFrm::PaintFrame(QPainter& Canvas) const {
  PaintMonitor(Canvas, FMonitors.front(), QRegion(QRect(QPoint(0, 0), FMonitors.front().Geometry.size())));
}

// Paints the part Dirty (in the monitor window's own coordinates) of a monitor's frame.
void TScreenFrm::PaintMonitor(QPainter& Canvas, const TMonitor& Monitor, const QRegion& Dirty) const {
  const QPoint Origin = Monitor.Geometry.topLeft();
  const QRect Local(QPoint(0, 0), Monitor.Geometry.size());
  const qreal Ratio = Monitor.Picture.devicePixelRatio();
  Canvas.setOpacity(1.0);
  for (const QRect& R : Dirty) {
    const QRect Area = R.intersected(Local);
    if (Area.isEmpty()) continue;
    if (Area == Local)
      Canvas.drawImage(QPoint(0, 0), Monitor.Dimmed);  // the whole picture: a plain blit, no sub-image
    else
      Canvas.drawImage(QRectF(Area), Monitor.Dimmed, QRectF(DeviceRect(Area, Ratio)));
  }
  // From here on, in desktop coordinates.
  Canvas.save();
  Canvas.translate(-Origin);
  const auto Undimmed = [&](const QRect& Wanted) {
    const QRect Area = Wanted.translated(-Origin).intersected(Local);
    if (!Area.isEmpty())
      Canvas.drawImage(QRectF(Area.translated(Origin)), Monitor.Picture, QRectF(DeviceRect(Area, Ratio)));
  };
  const QColor Highlight = palette().color(QPalette::Highlight);
  // The codes found, under the selection and its grips: a thin outline leaves each readable.
  if (!FMarks.Marks().empty()) {
    Canvas.setPen(QPen(Highlight, 1));
    Canvas.setBrush(Qt::NoBrush);
    for (const TCodeMark& Mark : FMarks.Marks()) Canvas.drawPolygon(Mark.Outline);
    if (FFocusedMark >= 0) {  // the one Enter takes: a thicker outline around the thin one
      Canvas.setPen(QPen(Highlight, 3));
      Canvas.drawPolygon(FMarks.Marks()[size_t(FFocusedMark)].Outline);
    }
  }
  const int L = FSnapRect.Left(), T = FSnapRect.Top(), W = FSnapRect.Width(), H = FSnapRect.Height();
  Undimmed(QRect(L, T, W, H));

  Canvas.setPen(QPen(Highlight, 1, Qt::SolidLine));
  Canvas.setBrush(Qt::NoBrush);
  if (W > 0 && H > 0) Canvas.drawRect(QRect(L, T, W - 1, H - 1));  // the selection's edge pixels
  if (W + H != 0) {
    // No selection yet (it rests at the origin): no grips, which showed as a stray dot in the corner.
    // Filled, not outlined: a filled rectangle covers exactly its pixels at every scale, also where the
    // window's edge cuts it, where an outline's half-pixel pen loses the innermost ones.
    for (const TPoint& G : FSnapRect.GripCentres()) {
      const TRect R = GripRect(G.X, G.Y);
      Canvas.fillRect(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top), Highlight);
    }
    const QRect Box = InstructionBoxOnDesktop();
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
  Canvas.restore();
}

void TScreenFrm::paintEvent(QPaintEvent* Event) {
  QPainter Canvas(this);
  PaintMonitor(Canvas, FMonitors.front(), Event->region());
  if (!FMarksStarted) {
    FMarksStarted = true;
    QTimer::singleShot(0, this, &TScreenFrm::SearchMarks);
  }
}

// Repaints at once, on every monitor, the part of the desktop that Dirty covers.
void TScreenFrm::RepaintDesktop(const QRegion& Dirty) {
  const auto RepaintOn = [&](QWidget* Window, const QRect& Geometry) {
    const QRegion Local = Dirty.intersected(Geometry).translated(-Geometry.topLeft());
    if (!Local.isEmpty()) Window->repaint(Local);
  };
  RepaintOn(this, FMonitors.front().Geometry);
  for (size_t I = 0; I < FPanes.size(); ++I) RepaintOn(FPanes[I], FMonitors[I + 1].Geometry);
}

void TScreenFrm::PointerMessage(UINT Msg, QPoint Desktop) {
  if (!isVisible()) return;
  // A double-click that drew nothing, on a code found: that code, with its quiet zone, as if drawn.
  if (Msg == WM_LBUTTONDBLCLK && (FSnapRect.Width() == 0 || FSnapRect.Height() == 0))
    if (const TCodeMark* Mark = FMarks.At(Desktop)) {
      SetScreenCursor(TCursor::crDefault);
      Accept(Mark->Take);
      return;
    }
  FSnapRect.HandleMouseMessage({Msg, 0, MakePointParam(Desktop.x(), Desktop.y())});
  if (!isVisible()) return;  // the message accepted or cancelled the capture
  const QRegion Now = FrameArea();
  RepaintDesktop(FPaintedArea.united(Now));  // only what changed: the old and the new selection and box
  FPaintedArea = Now;
  // Deliberate: each pointer message is followed by a short pause on the user-interface thread, which
  // thins out the stream of moves the selection follows.
  QThread::msleep(ThrottleMs);
}

// A mouse event of the window on monitor Index.
void TScreenFrm::PointerEvent(const QMouseEvent& E, size_t Index) {
  if (const UINT Msg = PointerMessageOf(E)) PointerMessage(Msg, DesktopPoint(E.position(), Index));
}

// Where a pointer position of the window on monitor Index lies on the desktop. The window that got the
// press gets the whole drag, its positions scaled by its own monitor's factor even where the pointer is
// on another monitor. On X11 each monitor's desktop rectangle starts at its place in the server's
// pixels: so the pointer's server position is found first, then the monitor under it. (On Wayland the
// positions are the compositor's own logical ones already.)
QPoint TScreenFrm::DesktopPoint(QPointF Local, size_t Index) const {
  const TMonitor& From = FMonitors[Index];
  const QPointF Origin = From.Geometry.topLeft();
  if (!QGuiApplication::platformName().startsWith(QLatin1String("xcb"))) return (Origin + Local).toPoint();
  const QPointF Native = Origin + Local * From.Picture.devicePixelRatio();
  for (const TMonitor& M : FMonitors) {
    const qreal Ratio = M.Picture.devicePixelRatio();
    const QPointF Start = M.Geometry.topLeft();
    if (QRectF(Start, QSizeF(M.Geometry.size()) * Ratio).contains(Native))
      return (Start + (Native - Start) / Ratio).toPoint();
  }
  return (Origin + Local).toPoint();  // on no monitor
}

void TScreenFrm::mousePressEvent(QMouseEvent* E) { PointerEvent(*E, 0); }

void TScreenFrm::mouseDoubleClickEvent(QMouseEvent* E) { PointerEvent(*E, 0); }

void TScreenFrm::mouseReleaseEvent(QMouseEvent* E) { PointerEvent(*E, 0); }

void TScreenFrm::mouseMoveEvent(QMouseEvent* E) { PointerEvent(*E, 0); }

void TScreenFrm::wheelEvent(QWheelEvent* E) {
  PointerMessage(WM_MOUSEWHEEL, FMonitors.front().Geometry.topLeft() + E->position().toPoint());
}

void TScreenFrm::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Escape: return SnapRectCancel();
    case Qt::Key_Return:
    case Qt::Key_Enter: return KeyAccept();
    case Qt::Key_Tab: return FocusMark(1);
    case Qt::Key_Backtab: return FocusMark(-1);
    default: break;
  }
}

void TScreenFrm::KeyAccept() {
  if (FSnapRect.State() == ssSelected && FSnapRect.Width() > 0 && FSnapRect.Height() > 0) return SnapRectAccept();
  const std::vector<TCodeMark>& Marks = FMarks.Marks();
  if (FFocusedMark >= 0) return Accept(Marks[size_t(FFocusedMark)].Take);
  if (Marks.size() == 1) return Accept(Marks.front().Take);
}

void TScreenFrm::FocusMark(int Step) {
  const int Count = static_cast<int>(FMarks.Marks().size());
  if (Count == 0) return;
  FFocusedMark = FFocusedMark < 0 ? (Step > 0 ? 0 : Count - 1) : (FFocusedMark + Step + Count) % Count;
  RepaintDesktop(FMarks.Area());
}

void TScreenFrm::SnapRectCancel() {
  SetScreenCursor(TCursor::crDefault);
  done(2);  // Cancel
}

QImage TScreenFrm::Crop(const QRect& Selection) const {
  if (Selection.isEmpty()) return {};  // QImage::copy would give the whole picture
  struct TPart {
    const TMonitor* Monitor;
    QRect Area;
  };
  std::vector<TPart> Parts;
  qreal Ratio = 0;
  for (const TMonitor& M : FMonitors) {
    const QRect Area = Selection.intersected(M.Geometry);
    if (Area.isEmpty()) continue;
    Parts.push_back({&M, Area});
    Ratio = std::max(Ratio, M.Picture.devicePixelRatio());
  }
  if (Parts.empty()) return {};
  const auto Source = [](const TPart& P) {
    return DeviceRect(P.Area.translated(-P.Monitor->Geometry.topLeft()), P.Monitor->Picture.devicePixelRatio());
  };
  if (Parts.size() == 1 && Parts.front().Area == Selection) {
    QImage Picture = Parts.front().Monitor->Picture.copy(Source(Parts.front()));
    Picture.setDevicePixelRatio(Ratio);
    return Picture;
  }
  // Across monitors: each part scaled to the largest ratio by whole pixels (no smoothing); what lies
  // beside a monitor but on none stays black.
  std::vector<std::pair<int, int>> Columns, Rows;
  for (const TMonitor& M : FMonitors) {
    Columns.emplace_back(M.Geometry.left(), M.Geometry.right() + 1);
    Rows.emplace_back(M.Geometry.top(), M.Geometry.bottom() + 1);
  }
  const TCoveredAxis X(Selection.left(), Selection.right() + 1, std::move(Columns));
  const TCoveredAxis Y(Selection.top(), Selection.bottom() + 1, std::move(Rows));
  QImage Picture(DeviceRect(QRect(0, 0, X.Length(), Y.Length()), Ratio).size(), QImage::Format_RGB32);
  Picture.fill(Qt::black);
  QPainter P(&Picture);
  for (const TPart& Part : Parts) {
    const QRect Place(QPoint(X.Map(Part.Area.left()), Y.Map(Part.Area.top())), Part.Area.size());
    P.drawImage(QRectF(DeviceRect(Place, Ratio)), Part.Monitor->Picture, QRectF(Source(Part)));
  }
  P.end();
  Picture.setDevicePixelRatio(Ratio);
  return Picture;
}

void TScreenFrm::SnapRectAccept() { Accept(ToQRect(FSnapRect.BoundsRect())); }

void TScreenFrm::Accept(const QRect& Selection) {
  FTarget->SetPicture(Crop(Selection));
  done(1);  // OK
  FTarget->window()->update();
}
