#include "desktop/TrayIcon.h"

#include "desktop/WindowMap.h"

#include <QApplication>
#include <QDBusInterface>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {
// Whether the icon will be shown through StatusNotifierItem: Qt decides so when it makes the icon, if
// a watcher on the session bus says that a host is there.
// Moves a window that no monitor holds whole (its monitor went away while it was off the screen, say)
// onto the monitor that holds most of it, else the primary one, as near to where it was as fits. On
// Wayland the compositor places windows.
void PlaceWhollyOnAMonitor(QWidget* Window) {
  const QRect Frame = Window->frameGeometry();
  QScreen* Best = QGuiApplication::primaryScreen();
  int BestArea = 0;
  for (QScreen* Screen : QGuiApplication::screens()) {
    const QRect Area = Screen->availableGeometry();
    if (Area.contains(Frame)) return;
    const QRect Common = Area.intersected(Frame);
    if (Common.width() * Common.height() > BestArea) {
      BestArea = Common.width() * Common.height();
      Best = Screen;
    }
  }
  if (!Best) return;
  const QRect Area = Best->availableGeometry();
  const int X = std::max(Area.left(), std::min(Frame.left(), Area.right() + 1 - Frame.width()));
  const int Y = std::max(Area.top(), std::min(Frame.top(), Area.bottom() + 1 - Frame.height()));
  Window->move(Window->pos() + QPoint(X, Y) - Frame.topLeft());
}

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
// and come back with it; a dialog in its modal loop stays in it. On X11 they are unmapped, not hidden. One
// just shown may not be on the screen yet: the window manager would map it after our unmapping, so it
// is unmapped once it is there. On Wayland they are hidden (the program's modal loops end only when a
// dialog ends, never on a hide). Those taken off before (the window already in the notification area)
// stay as they are; one that opened since goes too.
void TTrayIcon::HideOwnedPopups() {
  const auto HiddenAlready = [this](const QWidget* W) {
    return std::any_of(FHiddenPopups.begin(), FHiddenPopups.end(), [W](const auto& P) { return P.Window == W; });
  };
  std::vector<QWidget*> New;
  for (QWidget* W : QApplication::topLevelWidgets()) {
    const Qt::WindowType Type = W->windowType();
    const bool PopUp = W->parentWidget() || Type == Qt::Dialog || Type == Qt::Sheet || Type == Qt::Tool;
    if (W == FWindow || !PopUp || !W->isVisible() || !W->internalWinId() || HiddenAlready(W)) continue;
    New.push_back(W);
  }
  if (QWidget* Active = QApplication::activeWindow(); std::find(New.begin(), New.end(), Active) != New.end())
    FActivePopup = Active;
  for (QWidget* W : New) {
    THiddenPopup Popup{W, W->internalWinId(), W->focusWidget(), {}};
    if (const auto* Dialog = qobject_cast<QDialog*>(W))
      Popup.Ended = connect(Dialog, &QDialog::finished, this, [this, W] { Forget(W); });
    FHiddenPopups.push_back(Popup);
  }
  if (OnWayland()) {
    for (QWidget* W : New) W->hide();
    return;
  }
  std::vector<WId> Shown;
  for (const QWidget* W : New)
    if (!W->isMinimized()) Shown.push_back(W->internalWinId());
  if (WindowManagerRunning()) WaitUntilOnScreen(Shown, OnScreenWaitMs);
  for (const QWidget* W : New) UnmapWindow(W->internalWinId());
}

void TTrayIcon::Forget(const QWidget* Popup) {
  for (auto& Hidden : FHiddenPopups)
    if (Hidden.Window == Popup) Hidden.Window = nullptr;
}

void TTrayIcon::ShowOwnedPopups() {
  for (const auto& Popup : FHiddenPopups) {
    disconnect(Popup.Ended);
    if (!Popup.Window) continue;
    if (OnWayland()) {
      if (!Popup.Window->isVisible()) Popup.Window->show();
    } else if (Popup.Window->isVisible() && Popup.Window->internalWinId() == Popup.Id) {
      MapWindow(Popup.Id);
    }
  }
  // The pop-up that had the focus gets it back, on the widget that had it.
  for (const auto& Popup : FHiddenPopups)
    if (Popup.Window && Popup.Window == FActivePopup) {
      Popup.Window->raise();
      Popup.Window->activateWindow();
      if (Popup.Focus) Popup.Focus->setFocus();
    }
  FHiddenPopups.clear();
  FActivePopup = nullptr;
}

void TTrayIcon::MinimizeToTray() {
  HideOwnedPopups();
  FMinimized = true;
  // With a notification area the window is only hidden: asking the window manager to iconify it as
  // well leaves a request behind that can iconify the window again right after it is restored. On
  // Wayland a capture hides it too, as a compositor may ignore a request to minimise (sway does); a
  // window the user minimised stays minimised, on the taskbar, as no icon would bring it back. Only a
  // window manager iconifies: on an X server without one (a kiosk session) the window is hidden too, as
  // our pop-ups are, or it would be frozen into the picture.
  const bool Hide = Enabled() || (OnWayland() ? !FWindow->isMinimized() : !WindowManagerRunning());
  if (Hide)
    FWindow->hide();
  else
    FWindow->setWindowState(FWindow->windowState() | Qt::WindowMinimized);
  if (OnWayland()) {
    SyncWithCompositor();  // the capture that follows sees the desktop without our windows
    return;
  }
  // A capture grabs the screen next: wait, within bounds, until our windows (frames included) are
  // really off the screen.
  std::vector<WId> Gone{FWindow->internalWinId()};
  for (const auto& Popup : FHiddenPopups) Gone.push_back(Popup.Id);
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
  if (!OnWayland()) PlaceWhollyOnAMonitor(FWindow);
  if (FWindow->isMinimized() || !FWindow->isVisible()) FWindow->showNormal();
  // Once shown, the window's place is told in the scale of the monitor it is on now.
  if (!OnWayland()) PlaceWhollyOnAMonitor(FWindow);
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
