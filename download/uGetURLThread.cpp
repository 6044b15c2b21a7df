#include "download/uGetURLThread.h"

TGetURLThread::TGetURLThread(std::string URL, HWND NotifyWnd) : FURL(std::move(URL)), FNotifyWnd(NotifyWnd) {
  FHTTP.HandleRedirects = true;
  FHTTP.RedirectMaximum = RedirectMaximum;
  FHTTP.ConnectTimeout = ConnectTimeoutMs;
  FHTTP.ReadTimeout = ReadTimeoutMs;
}

void TGetURLThread::Execute() {
  try {
    FHTTP.Head(FURL);
    const std::string Document = FHTTP.URL().Document;
    SendMessageA(FNotifyWnd, WM_RESOLVE_FILENAME, reinterpret_cast<WPARAM>(Document.c_str()), 0);
    const std::string FullURI = FHTTP.URL().GetFullURI();
    SendMessageA(FNotifyWnd, WM_RESOLVE_URL, reinterpret_cast<WPARAM>(FullURI.c_str()), 0);
    SendMessageA(FNotifyWnd, WM_RESOLVE_SIZE, static_cast<WPARAM>(FHTTP.ContentLength()), 0);
    SendMessageA(FNotifyWnd, WM_RESOLVE_DONE, 0, 0);
  } catch (const std::exception&) {
    SendMessageA(FNotifyWnd, WM_RESOLVE_FAILED, 0, 0);
  }
}
