/*
 * Paints the small controls and turns mouse input into signals or a call to the desktop. The
 * panel, picture and gauge setters store a value and ask for a repaint with update(), so drawing
 * happens later, from the event loop, with whatever is stored by then. A click on the link goes
 * through Shell(), so a replaced shell receives it too, while the image and the edit leave the
 * reaction to whoever connects to their signals.
 */
#include "toolkit/Widgets.h"

#include "toolkit/Shell.h"

#include <QAction>
#include <QEnterEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

TPanel::TPanel(QWidget* Parent) : QFrame(Parent) {}

void TPanel::SetCaption(const QString& Caption) {
  FCaption = Caption;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter P(this);
  const QRect R = rect();
  P.fillRect(R, palette().color(QPalette::Window));
  const QColor Shadow = palette().color(QPalette::Dark), Light = palette().color(QPalette::Light);
  const auto Bevel = [&](QRect B, const QColor& TopLeft, const QColor& BottomRight) {
    P.setPen(TopLeft);
    P.drawLine(B.topLeft(), B.topRight());
    P.drawLine(B.topLeft(), B.bottomLeft());
    P.setPen(BottomRight);
    // Drawn second, so the bottom-left and top-right corner pixels take this colour.
    P.drawLine(B.bottomLeft(), B.bottomRight());
    P.drawLine(B.topRight(), B.bottomRight());
  };
  Bevel(R, Shadow, Light);                         // outer, lowered
  Bevel(R.adjusted(1, 1, -1, -1), Light, Shadow);  // inner, raised
  P.setPen(palette().color(QPalette::WindowText));
  P.drawText(R, Qt::AlignCenter, FCaption);
}

TImage::TImage(QWidget* Parent) : QWidget(Parent) {}

void TImage::SetPicture(const QImage& Picture) {
  FPicture = Picture;
  update();
}

// A picture of a finer scale than the window's (a crop from a scale 2 monitor shown on a scale 1 one)
// is shown pixel for pixel, larger, rather than shrunk: shrinking left out every other row and column.
QSizeF TImage::ShownSize() const {
  // A 200 x 100 picture of ratio 2 takes 100 x 50 in a scale 2 window, but min(2, 1) = 1 gives it
  // 200 x 100 in a scale 1 window.
  return QSizeF(FPicture.size()) / std::min(FPicture.devicePixelRatio(), devicePixelRatioF());
}

QPoint TImage::PictureOrigin() const {
  const QSize Size = ShownSize().toSize();
  // Negative when the picture is larger than the control: width 100 and picture 205 give -105 / 2
  // = -52, so both sides are clipped.
  return {(width() - Size.width()) / 2, (height() - Size.height()) / 2};
}

void TImage::paintEvent(QPaintEvent*) {
  if (FPicture.isNull()) return;
  QPainter P(this);
  P.drawImage(QRectF(PictureOrigin(), ShownSize()), FPicture);
}

void TImage::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) emit DblClick();
}

TGauge::TGauge(QWidget* Parent) : QWidget(Parent) {}

void TGauge::SetProgress(long long Value) {
  // Clamped while still long long, so a huge value cannot wrap when narrowed to int.
  const int Limited = static_cast<int>(std::clamp<long long>(Value, 0, 100));
  if (Limited == FProgress) return;
  FProgress = Limited;
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter P(this);
  // drawRect's outline reaches one pixel beyond the rectangle's width and height; without this its
  // right and bottom edges would be cut off.
  const QRect R = rect().adjusted(0, 0, -1, -1);
  P.fillRect(R, Qt::white);
  // Multiplied before dividing, as FProgress / 100 alone would be 0 until 100.
  P.fillRect(QRect(R.left(), R.top(), R.width() * FProgress / 100, R.height()), QColor(0, 153, 0));
  P.setPen(Qt::black);
  P.drawRect(R);
  P.drawText(R, Qt::AlignCenter, QStringLiteral("%1%").arg(FProgress));
}

TUrlLabel::TUrlLabel(QWidget* Parent) : QLabel(Parent) {
  QFont F = font();
  F.setBold(true);
  F.setUnderline(true);
  setFont(F);
  setCursor(Qt::PointingHandCursor);
  SetTextColour(QColor(0x80, 0x00, 0x80));
}

void TUrlLabel::SetTextColour(const QColor& Colour) {
  QPalette P = palette();
  P.setColor(QPalette::WindowText, Colour);
  setPalette(P);
}

void TUrlLabel::enterEvent(QEnterEvent*) { SetTextColour(palette().color(QPalette::Highlight)); }

void TUrlLabel::leaveEvent(QEvent*) { SetTextColour(QColor(0x80, 0x00, 0x80)); }

void TUrlLabel::mouseReleaseEvent(QMouseEvent* Event) {
  // The release also arrives here when the pointer was dragged off after the press; the rect test
  // lets the user cancel that way.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) Shell().OpenUrl(QUrl(URL));
}

void SetButtonGlyph(QPushButton* Button, const QString& GlyphResource) {
  // The colour of the bottom-left pixel is the transparent colour.
  QImage Strip = QImage(GlyphResource).convertToFormat(QImage::Format_ARGB32);
  if (!Strip.isNull()) {
    // Read before the loop, which clears this very pixel.
    const QRgb Transparent = Strip.pixel(0, Strip.height() - 1);
    for (int Y = 0; Y < Strip.height(); ++Y)
      for (int X = 0; X < Strip.width(); ++X)
        if (Strip.pixel(X, Y) == Transparent) Strip.setPixel(X, Y, qRgba(0, 0, 0, 0));
  }
  QIcon Icon;
  Icon.addPixmap(QPixmap::fromImage(Strip.copy(0, 0, 16, 16)), QIcon::Normal);
  Icon.addPixmap(QPixmap::fromImage(Strip.copy(16, 0, 16, 16)), QIcon::Disabled);
  Button->setIcon(Icon);
  Button->setIconSize(QSize(16, 16));
}

TButtonEdit::TButtonEdit(QWidget* Parent) : QLineEdit(Parent) {
  QAction* Folder = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  Folder->setObjectName(QStringLiteral("FolderButton"));
  connect(Folder, &QAction::triggered, this, &TButtonEdit::ClickButton);
}

void TButtonEdit::SetEditable(bool Editable) {
  setReadOnly(!Editable);
  // ClickButton checks read-only itself, so disabling the action is what greys the button.
  for (QAction* Button : actions()) Button->setEnabled(Editable);
}
