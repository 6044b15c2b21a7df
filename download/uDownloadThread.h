#pragma once
// Downloads the resolved address into a partial file beside the target, renamed to the target once
// whole, posting the bytes received and, while the length is known, the progress. A partial file left by an earlier
// download of the same address is gone on with, if the server confirms it still serves the same version (If-Range).
// Stopped by its window, it reads nothing more and reports nothing. A partial file stays only where a
// later download can go on with it.
#include "download/ResumeRecord.h"
#include "download/WorkerMessages.h"
#include "net/HttpClient.h"
#include "toolkit/Worker.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class TPartFile;

class TDownThread final : public TThread {
public:
  static constexpr int RedirectMaximum = 30000;
  // A transfer that brings no byte for this long fails, also over several attempts.
  static constexpr long DefaultStallTimeoutMs = 60000;
  // A transfer cut or refused connection is tried again by itself, after pauses that grow from the
  // first to the longest; it fails after this many attempts in a row that brought no byte.
  static constexpr std::chrono::milliseconds FirstPause{1000}, LongestPause{30000};
  static constexpr int BarrenAttempts = 5;

  // Cookies: what the resolution of the same window collected. Link: the code's link URL was resolved
  // from, asked again when URL has expired (401, 403, 410); empty, URL is asked again.
  TDownThread(std::string URL, std::string FileName, HWND NotifyWnd, TStopToken Stop = {},
              long StallTimeoutMs = DefaultStallTimeoutMs, TCookieStore Cookies = {}, std::string Link = {});

protected:
  void Execute() override;

private:
  void HTTPWorkBegin(std::int64_t Expected);
  void HTTPWork(std::int64_t CountSoFar);
  // Attempts until the file is whole, pausing between attempts that may succeed later.
  void Transfer(TPartFile& File);
  // One attempt: from where the file stands when the record lets it go on, else whole; an address that
  // has expired is resolved again from the link, once.
  void Attempt(TPartFile& File);
  // The record of this download's partial file, if there is one.
  std::optional<TResumeRecord> Record() const;
  // Resolves the link again; the new address is where the download goes on, with the bytes it has
  // when the file is the same version.
  void ResolveAgain();
  // Waits Pause, saying so; false when stopped meanwhile.
  bool PauseBeforeRetry(std::chrono::milliseconds Pause) const;
  bool Resumable(std::int64_t Have) const;
  // WM_DOWNLOAD_FAILED, with why.
  void Fail(const std::string& Reason) const;

  THttpClient FHTTP;
  std::int64_t FTotal = 0;
  std::int64_t FMost = 0;  // the most bytes the file has held in this run
  bool FBrought = false;   // the attempt running brought the file beyond that
  const std::string FURL;
  const std::string FFileName;
  const HWND FNotifyWnd;
  const TStopToken FStop;
  const TCookieStore FCookies;
  const std::string FLink;  // what is resolved again: the code's link, else URL
  std::string FStart;       // where a download from the start goes: URL, or what the link now resolves to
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
