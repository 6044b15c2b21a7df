#pragma once
// The full-screen capture overlay: freezes the whole desktop (every monitor), shows it dimmed, lets the
// user select a region with TSnapRect and hands the crop to the main window's picture.
//
// The overlay window itself covers the primary monitor; each other monitor gets a pane of its own,
// owned by the overlay. All of them share one selection in desktop coordinates (logical pixels), and
// each paints its monitor's frozen picture pixel for pixel.
#include "capture/uCodeMarks.h"
#include "capture/uSnapRect.h"
#include "desktop/ScreenGrab.h"

#include <QDialog>
#include <QImage>
#include <QRegion>

#include <vector>

class TImage;
class TScreenPane;

// Memory the overlay keeps from one capture to the next, held by whoever captures more than once (the
// main window): the grab's memory and the dimmed copies. A whole screen of fresh memory costs more in
// page faults than grabbing or dimming it (about 20 ms each for 1920x1080 here), in front of the first
// frame, so each capture reuses what the one before has let go of.
struct TFrameMemory {
  TGrabMemory Grab;
  std::vector<QImage> Dimmed;  // one per monitor, reused when no overlay holds it any more
};

class TScreenFrm : public QDialog {
  Q_OBJECT
public:
  static constexpr int InstructionBoxWidth = 160, InstructionBoxHeight = 50;
  static constexpr int ThrottleMs = 15;

  // Target receives the cropped picture on accept. Memory, when given, is reused for the pictures.
  explicit TScreenFrm(TImage* Target, TFrameMemory* Memory = nullptr);
  ~TScreenFrm() override;

  const TSnapRect& SnapRect() const { return FSnapRect; }
  TSnapRect& SnapRect() { return FSnapRect; }
  // The primary monitor's frozen picture.
  const QImage& ScreenBitmap() const { return FMonitors.front().Picture; }
  // Draws one whole frame of the primary monitor; the desktop must be frozen already.
  void PaintFrame(QPainter& Canvas) const;
  // Where the instruction box goes for a selection whose top-left corner is on Monitor.
  static QRect InstructionBox(int L, int T, const QRect& Monitor);
  // Freezes the whole desktop now, or says why the desktop gave no picture (it refused, failed, or
  // waits for the user's permission). Showing the overlay freezes it, unless this was done just before.
  enum class TFreeze { Frozen, NoPicture, NeedsPermission };
  TFreeze FreezeDesktop();
  // Freezes the desktop's monitors (the primary one first), as showing the overlay does.
  void Freeze(std::vector<TMonitorPicture> Monitors);
  void Freeze(const QImage& PrimaryScreen);
  // The frozen pixels under a desktop rectangle: exactly the monitor's device pixels when the
  // rectangle lies on one monitor; across monitors, at the largest scale among them. Empty for an
  // empty rectangle.
  QImage Crop(const QRect& Selection) const;
  // Handles one pointer message at a desktop position, then repaints what it changed.
  void PointerMessage(UINT Msg, QPoint Desktop);
  // What a frame draws beyond the dimmed picture, on the desktop: the selection with its grips, and
  // the instruction box. A pointer message repaints this area as it was and as it is.
  QRegion FrameArea() const;
  // The codes found on the frozen desktop; searched in the background once the overlay shows.
  const TCodeMarks& Marks() const { return FMarks; }
  bool MarksSearched() const { return FMarksSearched; }
  // No window of the overlay is still on its way to full screen (over another program's full-screen
  // window on Wayland it leaves full screen once and comes back).
  bool InPlace() const;
  // Takes the search's result: the marks are painted from now on.
  void ShowMarks(std::vector<TCodeMark> Marks);
  // Paints the part Dirty (in the monitor window's own coordinates) of monitor Index's frame.
  void PaintMonitor(QPainter& Canvas, size_t Index, const QRegion& Dirty) const {
    PaintMonitor(Canvas, FMonitors.at(Index), Dirty);
  }

protected:
  void setVisible(bool Visible) override;
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  // Tab moves between the marks, not between widgets.
  bool focusNextPrevChild(bool) override { return false; }
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

private:
  friend class TScreenPane;
  struct TMonitor {
    QRect Geometry;                // on the desktop, logical pixels
    QImage Picture;                // device pixels
    QImage Dimmed;                 // the picture at alpha 200 over black, made once per capture
    bool UnderFullScreen = false;  // another window held it in full screen
  };

  void FormShow();
  void ShowPanes();
  void PointerEvent(const QMouseEvent& E, size_t Index);
  QPoint DesktopPoint(QPointF Local, size_t Index) const;
  void SnapRectCancel();
  void SnapRectAccept();
  void Accept(const QRect& Selection);
  // Enter: the resting selection, else the marked code with the focus, else the only one marked.
  void KeyAccept();
  // Tab (Step 1) and Shift+Tab (-1): the focus to the next or the previous mark.
  void FocusMark(int Step);
  void SearchMarks();
  TRect DesktopRect() const;
  QRect InstructionBoxOnDesktop() const;
  void PaintMonitor(QPainter& Canvas, const TMonitor& Monitor, const QRegion& Dirty) const;
  void RepaintDesktop(const QRegion& Dirty);

  TImage* FTarget;
  TFrameMemory* FMemory;
  TSnapRect FSnapRect;
  std::vector<TMonitor> FMonitors{TMonitor{}};
  std::vector<TScreenPane*> FPanes;  // owned by the overlay
  QRegion FPaintedArea;              // FrameArea as last painted
  TCodeMarks FMarks;
  bool FMarksSearched = false;
  bool FMarksStarted = true;  // the search for this showing has begun
  int FFocusedMark = -1;      // the mark Tab has given the focus, in FMarks' order; -1 for none
};
