#pragma once
// A desktop-wide shortcut through the desktop portal's GlobalShortcuts (KDE Plasma 5.27 and later,
// GNOME 48 and later): no program may claim a key itself on Wayland. The shortcut is offered with its
// preferred key; the desktop binds it and reports each press. The portal is first told the program's
// name (its desktop entry), which GNOME needs. Where the portal has no GlobalShortcuts nothing happens.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

class TPortalShortcut : public QObject {
  Q_OBJECT
public:
  // Id names the shortcut to the desktop; Trigger is the preferred key ("F1").
  TPortalShortcut(QString Id, QString Description, QString Trigger, std::function<void()> OnPressed);
  ~TPortalShortcut() override;
  TPortalShortcut(const TPortalShortcut&) = delete;
  TPortalShortcut& operator=(const TPortalShortcut&) = delete;

  // Whether the desktop has taken the shortcut (its session is open and lists it).
  bool Bound() const { return FBound; }

private slots:
  void Answered(const QDBusMessage& Response);
  void Activated(const QDBusMessage& Signal);

private:
  enum class TStep { CreateSession, ListShortcuts, BindShortcuts };
  void CreateSession();
  void Request(TStep Step, QDBusMessage Call, const QString& Token);
  QVariant Shortcuts() const;
  void SessionCreated(const QVariantMap& Results);
  void Listed(const QVariantMap& Results);

  const QString FId, FDescription, FTrigger;
  const std::function<void()> FOnPressed;
  QDBusConnection FBus;
  QString FSession;
  QString FRequestPath;
  TStep FStep = TStep::CreateSession;
  bool FBound = false;
};
