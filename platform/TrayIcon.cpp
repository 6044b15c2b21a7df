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
  FMinimized = true;
  // With a notification area the window is only hidden: asking the window manager to iconify it as
  // well leaves a request behind that can iconify the window again right after it is restored.
  if (Enabled())
    FWindow->hide();
  else
    FWindow->setWindowState(FWindow->windowState() | Qt::WindowMinimized);
}

void TTrayIcon::RestoreFromTray() {
  // One showNormal both de-iconifies and maps a hidden window; showing first and then restoring
  // leaves it unmapped under some window managers.
  FMinimized = false;
  if (FWindow->isMinimized() || !FWindow->isVisible()) FWindow->showNormal();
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
