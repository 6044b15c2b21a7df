#include "download/uDownloadThread.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The target file, open for reading and writing and locked against every other download while it is
// written. An existing file is replaced, unless a running download still holds it.
class TTargetFile {
public:
  explicit TTargetFile(const std::string& FileName) {
    if (const int Old = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC); Old >= 0) {
      const bool InUse = ::flock(Old, LOCK_EX | LOCK_NB) != 0;
      ::close(Old);
      if (InUse) return;
      ::unlink(FileName.c_str());
    }
    FFd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) != 0) Close();
  }
  ~TTargetFile() { Close(); }
  TTargetFile(const TTargetFile&) = delete;
  TTargetFile& operator=(const TTargetFile&) = delete;

  int Fd() const { return FFd; }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

private:
  int FFd = -1;
};

}  // namespace

TDownThread::TDownThread(std::string URL, std::string FileName, HWND NotifyWnd)
    : FURL(std::move(URL)), FFileName(std::move(FileName)), FNotifyWnd(NotifyWnd) {
  FHTTP.HandleRedirects = true;
  FHTTP.RedirectMaximum = RedirectMaximum;
  FHTTP.ReadTimeout = StallTimeoutMs;
  FHTTP.OnWorkBegin = [this](std::int64_t Expected) { HTTPWorkBegin(Expected); };
  FHTTP.OnWork = [this](std::int64_t CountSoFar) { HTTPWork(CountSoFar); };
}

void TDownThread::HTTPWork(std::int64_t CountSoFar) {
  if (FTotal == 0) return;
  PostMessageA(FNotifyWnd, WM_DOWNLOAD_PROGRESS, 0, static_cast<LPARAM>(ProgressPercent(CountSoFar, FTotal)));
}

void TDownThread::Execute() {
  TTargetFile File(FFileName);
  if (File.Fd() < 0) {
    // Reported like any failed download, so that "下载" comes back.
    SendMessageA(FNotifyWnd, WM_DOWNLOAD_FAILED, 0, 0);
    return;
  }
  try {
    FHTTP.Get(FURL, File.Fd());
  } catch (const std::exception&) {
    SendMessageA(FNotifyWnd, WM_DOWNLOAD_FAILED, 0, 0);
    File.Close();
    return;
  }
  File.Close();
  PostMessageA(FNotifyWnd, WM_DOWNLOAD_DONE, 0, 0);
}
