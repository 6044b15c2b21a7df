#pragma once
// The notification-area icon of the main window, with minimise-to-tray and restore-from-tray.
// Without a notification area the icon switches itself off: minimising then leaves the window
// minimised on the taskbar, and restoring only restores it.
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class TTrayIcon : public QObject {
  Q_OBJECT
public:
  explicit TTrayIcon(QWidget* MainWindow);
  ~TTrayIcon() override;

  void SetHint(const QString& Hint);
  bool Enabled() const;  // the icon is in a notification area
  void MinimizeToTray();
  void RestoreFromTray();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Activated(QSystemTrayIcon::ActivationReason Reason);

  QWidget* FWindow;
  QSystemTrayIcon FIcon;
  bool FMinimized = false;
};
