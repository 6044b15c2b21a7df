/*
 * Asks Qt which proxies the system sets for an address and returns the first usable one as a URL,
 * or an empty string for none.
 */
#include "desktop/SystemProxy.h"

#include <QNetworkProxyFactory>
#include <QUrl>

std::string TSystemProxy::ProxyFor(const std::string& Address) const {
  const QUrl Url = QUrl::fromEncoded(QByteArray::fromStdString(Address));
  for (const QNetworkProxy& Proxy : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(Url))) {
    // The "h" leaves host names for the proxy to look up.
    const char* Scheme = Proxy.type() == QNetworkProxy::HttpProxy     ? "http"
                         : Proxy.type() == QNetworkProxy::Socks5Proxy ? "socks5h"
                                                                      : nullptr;
    // A direct connection listed first wins over proxies after it.
    if (Proxy.type() == QNetworkProxy::NoProxy) return {};
    if (!Scheme || Proxy.hostName().isEmpty()) continue;
    QUrl Named;
    Named.setScheme(QString::fromLatin1(Scheme));
    Named.setHost(Proxy.hostName());
    Named.setPort(Proxy.port());
    Named.setUserName(Proxy.user());
    Named.setPassword(Proxy.password());
    return Named.toEncoded().toStdString();
  }
  return {};
}
