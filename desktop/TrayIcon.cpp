#include "desktop/TrayIcon.h"

#include "desktop/WindowMap.h"

#include <QApplication>
#include <QDBusInterface>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {
// Whether the icon will be shown through StatusNotifierItem: Qt decides so when it makes the icon, if
// a watcher on the session bus says that a host is there.
bool StatusNotifierHostRegistered() {
  QDBusInterface Watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                         QStringLiteral("org.kde.StatusNotifierWatcher"));
  return Watcher.isValid() && Watcher.property("IsStatusNotifierHostRegistered").toBool();
}
}  // namespace

TTrayIcon::TTrayIcon(QWidget* MainWindow)
    : QObject(MainWindow), FWindow(MainWindow), FStatusNotifier(StatusNotifierHostRegistered()) {
  FIcon.setIcon(QApplication::windowIcon());
  connect(&FIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::Activated);
  // Outside X11 only a StatusNotifierItem host can show it (Qt's other way, XEmbed, is X11's).
  if (FStatusNotifier || !OnWayland()) FIcon.show();
  FWindow->installEventFilter(this);
}

TTrayIcon::~TTrayIcon() { FIcon.hide(); }

void TTrayIcon::SetHint(const QString& Hint) { FIcon.setToolTip(Hint.left(127)); }

bool TTrayIcon::Enabled() const { return FIcon.isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

// The program's pop-up windows (dialogs, message boxes, owned windows) leave the screen with the main window
// and come back with it. They are unmapped, not hidden, so that a dialog in its modal loop stays in it.
// One just shown may not be on the screen yet: the window manager would map it after our unmapping,
// so it is unmapped once it is there. Those taken off before (the window already in the notification
// area) stay as they are; one that opened since goes too.
void TTrayIcon::HideOwnedPopups() {
  const auto HiddenAlready = [this](const QWidget* W) {
    return std::any_of(FHiddenPopups.begin(), FHiddenPopups.end(), [W](const auto& P) { return P.first == W; });
  };
  std::vector<WId> New, Shown;
  for (QWidget* W : QApplication::topLevelWidgets()) {
    const Qt::WindowType Type = W->windowType();
    const bool PopUp = W->parentWidget() || Type == Qt::Dialog || Type == Qt::Sheet || Type == Qt::Tool;
    if (W == FWindow || !PopUp || !W->isVisible() || !W->internalWinId() || HiddenAlready(W)) continue;
    New.push_back(W->internalWinId());
    if (!W->isMinimized()) Shown.push_back(W->internalWinId());
    FHiddenPopups.emplace_back(W, W->internalWinId());
  }
  if (WindowManagerRunning()) WaitUntilOnScreen(Shown, OnScreenWaitMs);
  for (const WId Id : New) UnmapWindow(Id);
}

void TTrayIcon::ShowOwnedPopups() {
  for (const auto& [Widget, Id] : FHiddenPopups)
    if (Widget && Widget->isVisible() && Widget->internalWinId() == Id) MapWindow(Id);
  FHiddenPopups.clear();
}

void TTrayIcon::MinimizeToTray() {
  HideOwnedPopups();
  FMinimized = true;
  // With a notification area the window is only hidden: asking the window manager to iconify it as
  // well leaves a request behind that can iconify the window again right after it is restored. On
  // Wayland a capture hides it too, as a compositor may ignore a request to minimise (sway does); a
  // window the user minimised stays minimised, on the taskbar, as no icon would bring it back.
  if (Enabled() || (OnWayland() && !FWindow->isMinimized()))
    FWindow->hide();
  else
    FWindow->setWindowState(FWindow->windowState() | Qt::WindowMinimized);
  if (OnWayland()) {
    SyncWithCompositor();  // the capture that follows sees the desktop without our windows
    return;
  }
  // A capture grabs the screen next: wait, within bounds, until our windows (frames included) are
  // really off the screen. Without a notification area the window is iconified, which only a window
  // manager does.
  std::vector<WId> Gone;
  if (Enabled() || WindowManagerRunning()) Gone.push_back(FWindow->internalWinId());
  for (const auto& Popup : FHiddenPopups) Gone.push_back(Popup.second);
  WaitUntilOffScreen(Gone, OffScreenWaitMs);
  // Without a compositor, what the hidden windows covered shows stale pixels until the windows beneath
  // redraw it: ours do so now.
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->isVisible() && W->internalWinId()) W->repaint();
}

void TTrayIcon::RestoreFromTray() {
  // One showNormal both de-iconifies and maps a hidden window; showing first and then restoring
  // leaves it unmapped under some window managers.
  const bool WasMinimized = FMinimized;
  FMinimized = false;
  if (FWindow->isMinimized() || !FWindow->isVisible()) FWindow->showNormal();
  FWindow->raise();
  FWindow->activateWindow();
  if (WasMinimized) ShowOwnedPopups();  // over the main window, as they were
}

void TTrayIcon::Activated(QSystemTrayIcon::ActivationReason Reason) {
  if (Reason == QSystemTrayIcon::DoubleClick || (FStatusNotifier && Reason == QSystemTrayIcon::Trigger))
    RestoreFromTray();
}

bool TTrayIcon::eventFilter(QObject* Watched, QEvent* Event) {
  // The window's own minimise button sends it into the notification area.
  if (Watched == FWindow && Event->type() == QEvent::WindowStateChange && FWindow->isMinimized() && !FMinimized)
    QTimer::singleShot(0, this, &TTrayIcon::MinimizeToTray);
  return QObject::eventFilter(Watched, Event);
}
