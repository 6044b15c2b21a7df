#pragma once
// The desktop portal answers a call through the Response signal of a request object whose path it
// derives from the caller's bus name and the call's handle_token: knowing it before the call lets the
// caller listen before asking, so that no answer can come too early.
#include <QDBusConnection>
#include <QString>

inline QString PortalRequestPath(const QDBusConnection& Bus, const QString& Token) {
  const QString Sender = Bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(Sender, Token);
}
