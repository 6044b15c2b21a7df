/*
 * Runs one HEAD request on a worker thread and passes the outcome to the window as synchronous
 * messages, ending in either WM_RESOLVE_DONE or WM_RESOLVE_FAILED.
 */
#include "download/uGetURLThread.h"

#include "download/FailureReason.h"
#include "download/OfferedName.h"
#include "toolkit/SessionProxy.h"

TGetURLThread::TGetURLThread(std::string URL, HWND NotifyWnd, TStopToken Stop, TCookieStore Cookies, long TimeoutMs)
    : FURL(FindLink(URL)), FNotifyWnd(NotifyWnd) {
  Configure(FHTTP, std::move(Stop), std::move(Cookies), TimeoutMs);
}

// Static so that TDownThread::ResolveAgain can set up its own client the same way; it passes no
// TimeoutMs and so gets 10000 ms for connecting and for reading.
void TGetURLThread::Configure(THttpClient& Client, TStopToken Stop, TCookieStore Cookies, long TimeoutMs) {
  Client.HandleRedirects = true;
  Client.RedirectMaximum = RedirectMaximum;
  Client.ConnectTimeout = TimeoutMs;
  Client.ReadTimeout = TimeoutMs;
  Client.Stop = std::move(Stop);
  Client.Cookies = std::move(Cookies);
  Client.ProxyFor = [](const std::string& Address) { return SessionProxy().ProxyFor(Address); };
}

void TGetURLThread::Execute() {
  try {
    FHTTP.Head(FURL);
    const std::string Name = OfferedName(FHTTP.Answer(), FHTTP.URL()).toStdString();
    // SendMessageA returns only once the window has handled the message, so the pointer into the
    // local Name stays valid; a posted message would outlive it.
    SendMessageA(FNotifyWnd, WM_RESOLVE_FILENAME, reinterpret_cast<WPARAM>(Name.c_str()), 0);
    // The link's user name and password stay with the address for the download, never shown.
    const std::string FullURI = CarryUserInfo(FHTTP.Address(), FHTTP.URL().GetFullURI());
    SendMessageA(FNotifyWnd, WM_RESOLVE_URL, reinterpret_cast<WPARAM>(FullURI.c_str()), 0);
    SendMessageA(FNotifyWnd, WM_RESOLVE_SIZE, static_cast<WPARAM>(FHTTP.ContentLength()), 0);
    if (IsWebPage(FHTTP.Answer())) SendMessageA(FNotifyWnd, WM_RESOLVE_WEBPAGE, 0, 0);
    SendMessageA(FNotifyWnd, WM_RESOLVE_DONE, 0, 0);
  } catch (const EHttpError& Failure) {
    const std::string Reason = FailureReason(Failure);
    SendMessageA(FNotifyWnd, WM_RESOLVE_FAILED, reinterpret_cast<WPARAM>(Reason.c_str()), 0);
  } catch (const std::exception&) {
    // Any other exception carries no reason text: WPARAM is 0 here, not a string pointer.
    SendMessageA(FNotifyWnd, WM_RESOLVE_FAILED, 0, 0);
  }
}
