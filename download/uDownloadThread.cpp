#include "download/uDownloadThread.h"

#include "download/FailureReason.h"
#include "download/ResumeRecord.h"
#include "download/uGetURLThread.h"
#include "toolkit/SessionProxy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

constexpr std::string_view PartSuffix = ".zqtpart", RecordSuffix = ".zqtinfo";
constexpr size_t NameMax = 255;  // bytes in one file name on the usual file systems

// Length of the longest start of Name, at most Limit bytes, that does not cut a UTF-8 sequence.
size_t Utf8Prefix(std::string_view Name, size_t Limit) {
  if (Name.size() <= Limit) return Name.size();
  while (Limit > 0 && (static_cast<unsigned char>(Name[Limit]) & 0xC0) == 0x80) --Limit;
  return Limit;
}

std::uint32_t Fnv1a(std::string_view Text) {
  std::uint32_t Hash = 2166136261u;
  for (const char C : Text) Hash = (Hash ^ static_cast<unsigned char>(C)) * 16777619u;
  return Hash;
}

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

// An earlier partial file that a download may go on with: a plain file of the user's, named by no other
// link, taken and locked; -1 with Busy set when a running download holds it, -1 alone when there is
// none fit to go on with.
int TakeEarlierPart(const std::string& PartName, bool& Busy) {
  const int Fd = ::open(PartName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return -1;
  Busy = ::flock(Fd, LOCK_EX | LOCK_NB) != 0;
  struct stat Info {};
  const bool Fit = !Busy && ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_nlink == 1 &&
                   Info.st_uid == ::geteuid() && (Info.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
  if (!Fit) {
    ::close(Fd);
    return -1;
  }
  ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  return Fd;
}

}  // namespace

// The file the body goes into, named by PartFileName beside the target and locked against every other
// download while it is written: an earlier partial file of ours as it stands, else created anew. It
// takes the target's name only once the transfer succeeded, so a failed download never destroys an
// earlier copy.
class TPartFile {
public:
  explicit TPartFile(const std::string& FileName) : FFileName(FileName), FPartName(PartFileName(FileName)) {
    if (IsPartFileName(FileName)) {
      FProblem = TargetFailure::ReservedName;
      return;
    }
    bool Busy = false;
    FFd = TakeEarlierPart(FPartName, Busy);
    if (FFd >= 0) return;
    if (Busy || !ClearAway(FPartName)) {
      FProblem = TargetFailure::InUse;
      return;
    }
    FFd = ::open(FPartName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (FFd < 0) {
      FProblem = errno == ENOENT ? TargetFailure::FolderGone : TargetFailure::NotWritable;
    } else if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
      Close();
      FProblem = TargetFailure::InUse;
    }
  }
  ~TPartFile() { Close(); }
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  int Fd() const { return FFd; }
  // Why there is no file to write, where there is none.
  const char* Problem() const { return FProblem; }
  std::int64_t Size() const {
    struct stat Info {};
    return FFd >= 0 && ::fstat(FFd, &Info) == 0 ? static_cast<std::int64_t>(Info.st_size) : 0;
  }
  // Puts the finished file in the target's place, replacing what stood there (a link is replaced, not
  // followed), but only while the name still stands for the file written. Done while the lock is held.
  bool Commit() const { return Named() && ::rename(FPartName.c_str(), FFileName.c_str()) == 0; }
  // Removes the partial file (and its record), while the name still stands for the file written.
  void Discard() const {
    if (Named()) ::unlink(FPartName.c_str());
    TResumeRecord::Remove(ResumeRecordName(FFileName));
  }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

private:
  bool Named() const {
    struct stat Written {
    }, Named{};
    if (::fstat(FFd, &Written) != 0 || ::lstat(FPartName.c_str(), &Named) != 0) return false;
    return Written.st_dev == Named.st_dev && Written.st_ino == Named.st_ino;
  }

  const std::string FFileName, FPartName;
  int FFd = -1;
  const char* FProblem = nullptr;
};

std::string PartFileName(const std::string& FileName) {
  const size_t Slash = FileName.rfind('/');
  const size_t NameStart = Slash == std::string::npos ? 0 : Slash + 1;
  const std::string_view Name = std::string_view(FileName).substr(NameStart);
  std::string Part = FileName.substr(0, NameStart);
  if (Name.size() + PartSuffix.size() <= NameMax) return Part.append(Name).append(PartSuffix);
  // A long name is cut; the hash of the whole name keeps two names with the same start apart.
  char Hash[16];
  std::snprintf(Hash, sizeof Hash, "~%08x", Fnv1a(Name));
  const size_t Keep = Utf8Prefix(Name, NameMax - PartSuffix.size() - 9);
  return Part.append(Name.substr(0, Keep)).append(Hash).append(PartSuffix);
}

std::string ResumeRecordName(const std::string& FileName) {
  std::string Name = PartFileName(FileName);
  return Name.replace(Name.size() - PartSuffix.size(), PartSuffix.size(), RecordSuffix);
}

bool IsPartFileName(const std::string& FileName) {
  return FileName.ends_with(PartSuffix) || FileName.ends_with(RecordSuffix);
}

TDownThread::TDownThread(std::string URL, std::string FileName, HWND NotifyWnd, TStopToken Stop, long StallTimeoutMs,
                         TCookieStore Cookies, std::string Link)
    : FURL(std::move(URL)),
      FFileName(std::move(FileName)),
      FNotifyWnd(NotifyWnd),
      FStop(Stop),
      FCookies(Cookies),
      FLink(Link.empty() ? FURL : std::move(Link)),
      FStart(FURL) {
  FHTTP.HandleRedirects = true;
  FHTTP.RedirectMaximum = RedirectMaximum;
  FHTTP.ReadTimeout = StallTimeoutMs;
  FHTTP.Stop = std::move(Stop);
  FHTTP.Cookies = std::move(Cookies);
  FHTTP.ProxyFor = [](const std::string& Address) { return SessionProxy().ProxyFor(Address); };
  FHTTP.OnWorkBegin = [this](std::int64_t Expected) { HTTPWorkBegin(Expected); };
  FHTTP.OnWork = [this](std::int64_t CountSoFar) { HTTPWork(CountSoFar); };
}

namespace {
// The link as the record keeps it: without its user name and password.
std::string LinkKey(const std::string& Link) { return TURI::Parse(TrimAddress(Link)).GetFullURI(); }

// A failure that may pass: the connection was refused, reset or cut, the host's name did not resolve
// (the network is down), or the server is busy for now. Not a stall past its bound, nor an answer that
// the file is gone or refused.
bool Transient(const EHttpError& Failure) {
  switch (Failure.Kind) {
    case THttpFailure::Lost:
    case THttpFailure::Connect:
    case THttpFailure::Resolve: return true;
    case THttpFailure::Status:
      return Failure.Status == 408 || Failure.Status == 429 || (Failure.Status >= 500 && Failure.Status <= 504);
    default: return false;
  }
}

// What a signed address says once it has expired.
bool Refused(const EHttpError& Failure) {
  return Failure.Kind == THttpFailure::Status &&
         (Failure.Status == 401 || Failure.Status == 403 || Failure.Status == 410);
}
}  // namespace

// The body is about to arrive: its length, and a record that lets a later download go on from here if
// the server names this version of the resource (none if it does not, so an old one cannot mislead).
void TDownThread::HTTPWorkBegin(std::int64_t Expected) {
  FTotal = Expected;
  const std::string RecordName = ResumeRecordName(FFileName);
  const TResumeRecord Record{TResumeRecord::SourceDigest(FURL), FHTTP.URL().GetFullURI(), FHTTP.Answer().Validator(),
                             LinkKey(FLink)};
  if (Record.Validator.empty() || !Record.Write(RecordName)) TResumeRecord::Remove(RecordName);
}

void TDownThread::HTTPWork(std::int64_t CountSoFar) {
  // Progress is a byte beyond any the file held in this run: a server that cuts every answer from the
  // start at the same place brings none.
  if (CountSoFar > FMost) {
    FMost = CountSoFar;
    FBrought = true;
  }
  PostMessageA(FNotifyWnd, WM_DOWNLOAD_RECEIVED, static_cast<WPARAM>(FTotal), static_cast<LPARAM>(CountSoFar));
  if (FTotal > 0)
    PostMessageA(FNotifyWnd, WM_DOWNLOAD_PROGRESS, 0, static_cast<LPARAM>(ProgressPercent(CountSoFar, FTotal)));
}

// A record is this download's when it was written for the same address, or for the same code's link
// (whose address may have been signed anew since).
std::optional<TResumeRecord> TDownThread::Record() const {
  auto Found = TResumeRecord::Read(ResumeRecordName(FFileName));
  if (!Found) return std::nullopt;
  if (Found->Source == TResumeRecord::SourceDigest(FURL)) return Found;
  if (!Found->Link.empty() && Found->Link == LinkKey(FLink)) {
    Found->Address = FURL;  // the address resolved just now, not the one that may have expired
    return Found;
  }
  return std::nullopt;
}

void TDownThread::Attempt(TPartFile& File) {
  bool AskedAgain = false;
  for (;;) {
    const auto Have = File.Size();
    const auto Kept = Have > 0 ? Record() : std::nullopt;
    try {
      if (Kept)
        FHTTP.Get(CarryUserInfo(FLink, Kept->Address), File.Fd(), {Have, Kept->Validator});
      else
        FHTTP.Get(FStart, File.Fd());
      return;
    } catch (const EHttpAnswer& Failure) {
      if (Refused(Failure) && !AskedAgain) {
        AskedAgain = true;  // once an attempt: a link that always refuses fails
        ResolveAgain();
        continue;
      }
      if (!Kept || Transient(Failure)) throw;
      // The server will not go on from there (the address is gone, the range is refused): start over.
      TResumeRecord::Remove(ResumeRecordName(FFileName));
    }
  }
}

void TDownThread::ResolveAgain() {
  THttpClient Resolver;
  TGetURLThread::Configure(Resolver, FStop, FCookies);
  Resolver.Head(FLink);
  FStart = CarryUserInfo(Resolver.Address(), Resolver.URL().GetFullURI());
  const std::string RecordName = ResumeRecordName(FFileName);
  auto Kept = Record();
  const std::string Validator = Resolver.Answer().Validator();
  if (!Kept || Validator.empty() || Kept->Validator != Validator) return TResumeRecord::Remove(RecordName);
  // The same version, now from there, as this download's own record.
  Kept->Source = TResumeRecord::SourceDigest(FURL);
  Kept->Address = Resolver.URL().GetFullURI();
  if (!Kept->Write(RecordName)) TResumeRecord::Remove(RecordName);
}

bool TDownThread::PauseBeforeRetry(std::chrono::milliseconds Pause) const {
  PostMessageA(FNotifyWnd, WM_DOWNLOAD_RETRY, static_cast<WPARAM>(Pause.count()), 0);
  const auto Until = std::chrono::steady_clock::now() + Pause;
  while (std::chrono::steady_clock::now() < Until) {
    if (FStop.Stopped()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !FStop.Stopped();
}

void TDownThread::Transfer(TPartFile& File) {
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds StallBound(FHTTP.ReadTimeout);
  auto LastBytes = Clock::now();
  auto Pause = FirstPause;
  FMost = File.Size();
  for (int Barren = 0;;) {
    FBrought = false;
    try {
      return Attempt(File);
    } catch (const EHttpStopped&) {
      throw;
    } catch (const EHttpError& Failure) {
      if (!Transient(Failure)) throw;
      if (FBrought) {  // an attempt that brought bytes does not count against the limit
        Barren = 0;
        Pause = FirstPause;
        LastBytes = Clock::now();
      } else if (++Barren >= BarrenAttempts) {
        throw;
      }
      if (StallBound.count() > 0 && Clock::now() + Pause - LastBytes > StallBound) throw;
      if (!PauseBeforeRetry(Pause)) throw EHttpStopped("stopped");
      Pause = std::min(Pause * 2, LongestPause);
    }
  }
}

// A partial file is kept only for a download that can go on with it: one with bytes whose server named
// their version. Any other could never be used, and would only take room (on a full disk, all of it).
bool TDownThread::Resumable(std::int64_t Have) const { return Have > 0 && Record(); }

void TDownThread::Fail(const std::string& Reason) const {
  SendMessageA(FNotifyWnd, WM_DOWNLOAD_FAILED, reinterpret_cast<WPARAM>(Reason.c_str()), 0);
}

void TDownThread::Execute() {
  TPartFile File(FFileName);
  if (File.Fd() < 0) return Fail(File.Problem());  // reported like any failed download, so that "下载" comes back
  try {
    Transfer(File);
    if (FStop.Stopped()) return;  // closed at the last moment: the earlier file stays as it was
    if (!File.Commit()) return Fail(TargetFailure::NotPlaced);
    TResumeRecord::Remove(ResumeRecordName(FFileName));
  } catch (const EHttpError& Failure) {
    if (!Resumable(File.Size())) File.Discard();
    if (dynamic_cast<const EHttpStopped*>(&Failure)) return;  // the window is gone
    Fail(FailureReason(Failure));
    return;
  } catch (const std::exception&) {
    if (!Resumable(File.Size())) File.Discard();
    Fail(FailureReason(EHttpError("failed")));
    return;
  }
  File.Close();
  PostMessageA(FNotifyWnd, WM_DOWNLOAD_DONE, 0, 0);
}
