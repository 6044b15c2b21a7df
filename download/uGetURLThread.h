#pragma once
// Finds the final address of the first http(s) link in a decoded text with a HEAD request that follows
// redirects, and reports the name to offer, the full address and the length to the dialog.
#include "download/WorkerMessages.h"
#include "net/HttpClient.h"
#include "toolkit/Worker.h"

#include <string>

class TGetURLThread final : public TThread {
public:
  static constexpr int RedirectMaximum = 30000;
  // For connecting, and for each wait for data.
  static constexpr long DefaultTimeoutMs = 10000;

  // The cookies the resolution collects are kept in Cookies, for the download that follows. TimeoutMs:
  // other than the default for tests only.
  TGetURLThread(std::string URL, HWND NotifyWnd, TStopToken Stop = {}, TCookieStore Cookies = {},
                long TimeoutMs = DefaultTimeoutMs);

  // Sets Client up as a resolution asks: redirects followed, the time-outs, the session's proxy.
  static void Configure(THttpClient& Client, TStopToken Stop, TCookieStore Cookies, long TimeoutMs = DefaultTimeoutMs);

protected:
  void Execute() override;

private:
  THttpClient FHTTP;
  const std::string FURL;
  const HWND FNotifyWnd;
};
