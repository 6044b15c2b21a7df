#pragma once
// Small controls that the forms are built from.
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

// A panel with a lowered outer and a raised inner bevel, its own background colour and a centred
// caption.
class TPanel : public QFrame {
  Q_OBJECT
public:
  explicit TPanel(QWidget* Parent = nullptr);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& Caption);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QString FCaption;
};

// A picture drawn at its own size, centred and clipped, never shrunk below its own pixels; reports left
// double-clicks.
class TImage : public QWidget {
  Q_OBJECT
public:
  explicit TImage(QWidget* Parent = nullptr);
  const QImage& Picture() const { return FPicture; }
  void SetPicture(const QImage& Picture);
  // Top-left corner of the picture in the control: half the difference, truncated towards zero.
  QPoint PictureOrigin() const;
  // The picture's size in the control: its own, or its device pixels where the window's scale is lower.
  QSizeF ShownSize() const;

signals:
  void DblClick();

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
  QImage FPicture;
};

// Horizontal progress bar from 0 to 100 with the percentage written on it.
class TGauge : public QWidget {
  Q_OBJECT
public:
  explicit TGauge(QWidget* Parent = nullptr);
  int Progress() const { return FProgress; }
  void SetProgress(long long Value);  // limited to 0..100; repaints only on a change

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  int FProgress = 0;
};

// A link label: bold, underlined, purple; highlight colour while hovered; hand pointer; a click opens
// its address through the desktop, and a failure is silent.
class TUrlLabel : public QLabel {
  Q_OBJECT
public:
  explicit TUrlLabel(QWidget* Parent = nullptr);
  QString URL;

protected:
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  void SetTextColour(const QColor& Colour);
};

// A push button with a glyph strip of two 16 x 16 images side by side: normal, then greyed.
void SetButtonGlyph(QPushButton* Button, const QString& GlyphResource);

// An edit with a flat folder button at its right end.
class TButtonEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TButtonEdit(QWidget* Parent = nullptr);
  void ClickButton() {
    if (!isReadOnly()) emit ButtonClick();
  }
  // Read-only, its button greyed and doing nothing, while Editable is false.
  void SetEditable(bool Editable);

signals:
  void ButtonClick();
};
