#pragma once
// The messages the two download workers send and post to the download dialog.
#include "toolkit/Messages.h"

constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 1001;  // posted; lParam: percentage done, 1-100
constexpr UINT WM_DOWNLOAD_FAILED = WM_USER + 1002;    // sent; wParam: why, a UTF-8 text (or 0)
constexpr UINT WM_DOWNLOAD_DONE = WM_USER + 1003;      // posted
// WM_USER + 1004 is not used.
constexpr UINT WM_RESOLVE_FILENAME = WM_USER + 1005;  // sent; wParam: the document name's text
constexpr UINT WM_RESOLVE_URL = WM_USER + 1006;       // sent; wParam: the full address's text
constexpr UINT WM_RESOLVE_SIZE = WM_USER + 1007;      // sent; wParam: the length, -1 when unknown
constexpr UINT WM_RESOLVE_FAILED = WM_USER + 1008;    // sent; wParam: why, a UTF-8 text (or 0)
constexpr UINT WM_RESOLVE_DONE = WM_USER + 1009;      // sent
// Sent before WM_RESOLVE_DONE when the address leads to a web page rather than a file.
constexpr UINT WM_RESOLVE_WEBPAGE = WM_USER + 1010;
// Posted with every block, before WM_DOWNLOAD_PROGRESS (which comes only while the length is known);
// wParam: the whole length, 0 when unknown; lParam: the bytes in the file so far.
constexpr UINT WM_DOWNLOAD_RECEIVED = WM_USER + 1011;
// Posted when a transfer that was cut or refused will be tried again; wParam: the pause before it, ms.
constexpr UINT WM_DOWNLOAD_RETRY = WM_USER + 1012;
