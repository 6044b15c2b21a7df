#pragma once
// The desktop's proxy settings, through Qt's system proxy lookup (libproxy on Debian: GNOME's and
// KDE's settings, a PAC file, the environment).
#include "toolkit/SessionProxy.h"

class TSystemProxy final : public TSessionProxy {
public:
  std::string ProxyFor(const std::string& Address) const override;
};
