#include "platform/TrayIcon.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

TTrayIcon::TTrayIcon(QWidget* MainWindow) : QObject(MainWindow), FWindow(MainWindow) {
  FIcon.setIcon(QApplication::windowIcon());
  connect(&FIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
  FIcon.show();
  FWindow->installEventFilter(this);
}

TTrayIcon::~TTrayIcon() { FIcon.hide(); }

void TTrayIcon::SetHint(const QString& Hint) { FIcon.setToolTip(Hint.left(127)); }

bool TTrayIcon::Enabled() const { return FIcon.isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::MinimizeToTray() {
  if (!FMinimized) {
    FMinimized = true;
    FWindow->setWindowState(FWindow->windowState() | Qt::WindowMinimized);
  }
  if (Enabled()) FWindow->hide();
}

void TTrayIcon::RestoreFromTray() {
  if (FMinimized) {
    FMinimized = false;
    FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
    FWindow->show();
  }
  FWindow->showNormal();
  FWindow->raise();
  FWindow->activateWindow();
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason Reason) {
  if (Reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
}

bool TTrayIcon::eventFilter(QObject* Watched, QEvent* Event) {
  // The window's own minimise button sends it into the notification area.
  if (Watched == FWindow && Event->type() == QEvent::WindowStateChange && FWindow->isMinimized() && !FMinimized)
    QTimer::singleShot(0, this, &TTrayIcon::MinimizeToTray);
  return QObject::eventFilter(Watched, Event);
}
