#pragma once
// The full-screen capture overlay: freezes the primary screen, shows it dimmed, lets the user select a
// region with TSnapRect and hands the crop to the main window's picture.
#include "capture/uSnapRect.h"

#include <QDialog>
#include <QImage>

class TImage;

class TScreenFrm : public QDialog {
  Q_OBJECT
public:
  static constexpr int InstructionBoxWidth = 160, InstructionBoxHeight = 50;
  static constexpr int ThrottleMs = 15;

  // Target receives the cropped picture on accept.
  explicit TScreenFrm(TImage* Target);
  ~TScreenFrm() override;

  const TSnapRect& SnapRect() const { return FSnapRect; }
  TSnapRect& SnapRect() { return FSnapRect; }
  const QImage& ScreenBitmap() const { return FScreenBitmap; }
  // Draws one frame of the overlay; the screen bitmap must be frozen already.
  void PaintFrame(QPainter& Canvas) const;
  // Where the instruction box goes for a selection, on a screen ScreenWidth wide.
  static QRect InstructionBox(int L, int T, int ScreenWidth);
  // Freezes Screen as the overlay's picture, as showing the overlay does.
  void Freeze(const QImage& Screen);

protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

private:
  void FormShow();
  void PointerMessage(UINT Msg, QPointF Position);
  void SnapRectCancel();
  void SnapRectAccept();
  QPoint ScreenSize() const;

  TImage* FTarget;
  TSnapRect FSnapRect;
  QImage FScreenBitmap;  // frozen screen, device pixels
  QImage FDimmedBitmap;  // the frozen screen at alpha 200 over black, made once per capture
};
