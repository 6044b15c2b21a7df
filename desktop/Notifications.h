#pragma once
// The desktop's own ways of pointing at a file: its file manager (org.freedesktop.FileManager1, else
// the portal's OpenURI.OpenDirectory, else the folder opened as an address) and its notification
// server (org.freedesktop.Notifications), both on the session bus.
#include "toolkit/Notifier.h"

#include <QObject>

#include <map>

class TDesktopNotifier final : public QObject, public TNotifier {
  Q_OBJECT
public:
  explicit TDesktopNotifier(QObject* Parent = nullptr);

  bool ShowInFolder(const QString& Path) override;
  void Notify(const TNotice& Notice, TActivated Activated) override;

private slots:
  void ActionInvoked(uint Id, const QString& Action);
  void NotificationClosed(uint Id, uint Reason);

private:
  bool ShowWithFileManager(const QString& Path);
  bool ShowWithPortal(const QString& Path);

  bool FListening = false;
  std::map<uint, TActivated> FPending;  // the notices still shown, by the server's id
};
