#pragma once
// Downloads the resolved address into a partial file beside the target, renamed to the target once
// whole, posting the bytes received and, while the length is known, the progress. A partial file left by an earlier
// download of the same address is gone on with, if the server confirms it still serves the same version (If-Range).
// Stopped by its window, it reads nothing more and reports nothing. A partial file stays only where a
// later download can go on with it.
#include "download/WorkerMessages.h"
#include "net/HttpClient.h"
#include "toolkit/Worker.h"

#include <cstdint>
#include <string>

class TDownThread final : public TThread {
public:
  static constexpr int RedirectMaximum = 30000;
  // A transfer that brings no byte for this long fails.
  static constexpr long DefaultStallTimeoutMs = 60000;

  // Cookies: what the resolution of the same window collected.
  TDownThread(std::string URL, std::string FileName, HWND NotifyWnd, TStopToken Stop = {},
              long StallTimeoutMs = DefaultStallTimeoutMs, TCookieStore Cookies = {});

protected:
  void Execute() override;

private:
  void HTTPWorkBegin(std::int64_t Expected);
  void HTTPWork(std::int64_t CountSoFar);
  // Fetches into Fd, going on from the Have bytes already there when the record allows it.
  void Fetch(int Fd, std::int64_t Have);
  bool Resumable(std::int64_t Have) const;
  // WM_DOWNLOAD_FAILED, with why.
  void Fail(const std::string& Reason) const;

  THttpClient FHTTP;
  std::int64_t FTotal = 0;
  const std::string FURL;
  const std::string FFileName;
  const HWND FNotifyWnd;
  const TStopToken FStop;
};

// The partial file of a download to FileName, in the same folder: "<name>.zqtpart", or for a name too
// long for that, its start, "~", a hash of the whole name and ".zqtpart", always within 255 bytes.
std::string PartFileName(const std::string& FileName);
// Where the record for going on with that partial file is kept: the same name, ending in ".zqtinfo".
std::string ResumeRecordName(const std::string& FileName);
// Names of these forms are reserved for partial files and their records: a download to one fails
// before it starts, so a finished download can never replace another's partial file.
bool IsPartFileName(const std::string& FileName);

// The percentage a count stands for, rounded up: 1 to 100 while the count is within the total.
constexpr std::int64_t ProgressPercent(std::int64_t Count, std::int64_t Total) {
  return (Count * 100 + Total - 1) / Total;
}
