#pragma once
// The notification-area icon of the main window, with minimise-to-tray and restore-from-tray.
// Without a notification area the icon switches itself off: minimising then leaves the window
// minimised on the taskbar, and restoring only restores it.
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <utility>
#include <vector>

class TTrayIcon : public QObject {
  Q_OBJECT
public:
  static constexpr int OffScreenWaitMs = 300;
  // How long a pop-up just shown may take to reach the screen (a busy window manager maps it late).
  static constexpr int OnScreenWaitMs = 1000;

  explicit TTrayIcon(QWidget* MainWindow);
  ~TTrayIcon() override;

  void SetHint(const QString& Hint);
  bool Enabled() const;                                // the icon is in a notification area
  QRect Geometry() const { return FIcon.geometry(); }  // where the icon is on the screen
  bool StatusNotifier() const { return FStatusNotifier; }
  void MinimizeToTray();
  void RestoreFromTray();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Activated(QSystemTrayIcon::ActivationReason Reason);

  void HideOwnedPopups();
  void ShowOwnedPopups();
  void Forget(const QWidget* Popup);

  QWidget* FWindow;
  // A StatusNotifierItem host shows the icon (KDE, GNOME's AppIndicator, waybar): it reports clicks as
  // activations and never a double-click. Otherwise an XEmbed tray, which reports double-clicks.
  const bool FStatusNotifier;
  QSystemTrayIcon FIcon;
  bool FMinimized = false;
  // A pop-up taken off the screen with the window: unmapped behind Qt's back on X11, hidden on Wayland
  // (where nothing else can take it off), with the widget that had its focus. A dialog that ends
  // meanwhile is forgotten, never shown again.
  struct THiddenPopup {
    QPointer<QWidget> Window;
    WId Id;
    QPointer<QWidget> Focus;
    QMetaObject::Connection Ended;
  };
  std::vector<THiddenPopup> FHiddenPopups;
  QPointer<QWidget> FActivePopup;  // the pop-up that had the focus, which gets it back
};
