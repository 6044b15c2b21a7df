/*
 * Hands out the installed proxy lookup, or a fallback whose empty answer means a direct
 * connection.
 */
#include "toolkit/SessionProxy.h"

#include <atomic>

std::string TSessionProxy::ProxyFor(const std::string&) const { return {}; }

namespace {
std::atomic<const TSessionProxy*> Current{nullptr};
}

const TSessionProxy& SessionProxy() {
  static const TSessionProxy None;
  // Loaded once, so the null test and the dereference use the same pointer.
  const TSessionProxy* Lookup = Current.load();
  return Lookup ? *Lookup : None;
}

void SetSessionProxy(const TSessionProxy* Lookup) { Current.store(Lookup); }
