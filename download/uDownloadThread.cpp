#include "download/uDownloadThread.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Clears whatever stands at Path, never following a link and never blocking on a pipe or device; false
// when a running download of ours holds it.
bool ClearAway(const std::string& Path) {
  const int Old = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (Old >= 0) {
    const bool InUse = ::flock(Old, LOCK_EX | LOCK_NB) != 0;
    ::close(Old);
    if (InUse) return false;
  } else if (errno == ENOENT) {
    return true;
  }
  ::unlink(Path.c_str());  // what cannot be removed makes the exclusive creation fail
  return true;
}

// The file the body goes into, "<name>.part" beside the target, created anew and locked against every
// other download while it is written. It takes the target's name only once the transfer succeeded,
// so a failed download never destroys an earlier copy.
class TPartFile {
public:
  explicit TPartFile(const std::string& FileName) : FFileName(FileName), FPartName(FileName + ".part") {
    if (!ClearAway(FPartName)) return;
    FFd = ::open(FPartName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) != 0) Close();
  }
  ~TPartFile() { Close(); }
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  int Fd() const { return FFd; }
  // Puts the finished file in the target's place, replacing what stood there (a link is replaced, not
  // followed). Done while the lock is held.
  bool Commit() const { return ::rename(FPartName.c_str(), FFileName.c_str()) == 0; }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

private:
  const std::string FFileName, FPartName;
  int FFd = -1;
};

}  // namespace

TDownThread::TDownThread(std::string URL, std::string FileName, HWND NotifyWnd, long StallTimeoutMs)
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
  TPartFile File(FFileName);
  if (File.Fd() < 0) {
    // Reported like any failed download, so that "下载" comes back.
    SendMessageA(FNotifyWnd, WM_DOWNLOAD_FAILED, 0, 0);
    return;
  }
  try {
    FHTTP.Get(FURL, File.Fd());
    if (!File.Commit()) throw std::runtime_error("cannot put the file in place");
  } catch (const std::exception&) {
    SendMessageA(FNotifyWnd, WM_DOWNLOAD_FAILED, 0, 0);
    File.Close();
    return;
  }
  File.Close();
  PostMessageA(FNotifyWnd, WM_DOWNLOAD_DONE, 0, 0);
}
