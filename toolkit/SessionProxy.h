#pragma once
// The proxy the desktop's settings name for an address, for the parts of the program that speak HTTP
// without Qt. The desktop's own lookup is put in place when the program starts; until then, and in
// programs without one, no proxy is named.
#include <string>

class TSessionProxy {
public:
  virtual ~TSessionProxy() = default;
  // "scheme://host:port" of the proxy for Address, or empty for a direct connection.
  virtual std::string ProxyFor(const std::string& Address) const;
};

const TSessionProxy& SessionProxy();
// Put in place before any worker runs; null brings back the one that names none.
void SetSessionProxy(const TSessionProxy* Lookup);
