#pragma once
// The running copy answers other copies of the same user: "ZhuQingTing_QRCode --capture" asks it to
// capture (how a user binds a key where no program may claim one, on Wayland), and
// "ZhuQingTing_QRCode PICTURE" asks it to show a picture. The requests travel over a local socket in a
// folder only the user reaches, and each side checks that the other runs as the same user. One copy in
// each desktop session, the one holding the session's instance lock, answers; a copy that loses the
// race to start hands its request on.
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

struct TCommand {
  enum class TKind { Capture, Open };
  TKind Kind = TKind::Capture;
  QString FileName;  // the picture to show, for Open: an absolute path

  QByteArray Encode() const;
  // Nothing for anything but a well-formed request.
  static std::optional<TCommand> Decode(const QByteArray& Text);
};

// The user's runtime folder (where the socket's whole path fits a socket address), or else a folder of
// the user's own in the temporary folder, made
// private (0700) and checked to be the user's; when another user took that name first, a private
// folder that mkdtemp named, recorded in the user's cache folder. Empty when no such folder can be had.
QString CommandFolder();
// The name, in that folder, of this desktop session's socket or lock (Kind "socket", "lock"): each
// session of the user (its Wayland or X display) has its own running copy.
QString SessionFileName(const QString& Kind);
QString CaptureSocketPath();
// The same for a copy that runs on Qt's platform Platform ("xcb", "wayland"), for a process without a
// GUI of its own.
QString CommandFolderFor(const QString& Platform);
QString SessionFileName(const QString& Kind, const QString& Platform);
QString CaptureSocketPathFor(const QString& Platform);
// The platforms a copy started from this environment would run on, likeliest first, told without
// starting a GUI (QT_QPA_PLATFORM, then Wayland, then X11).
QStringList LikelyPlatforms();

// Taken without waiting by the first copy to start; released when that copy ends, however it ends. A
// copy started beside it may take it then (TryTake).
class TInstanceLock {
public:
  TInstanceLock();
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;
  bool Held() const { return FHeld; }
  // Takes the lock if no other copy holds it now; whether this copy holds it.
  bool TryTake();

private:
  int FFd = -1;
  bool FHeld = false;
};

// What became of a request handed to the running copy.
enum class TSent {
  Taken,    // the running copy said it took the request
  NoCopy,   // no copy of the same user listens
  NoReply,  // a copy listens but did not take the request in time (stopped, or hung)
};

// Hands the request to the running copy, waiting up to WaitMs for it to listen (it may be starting)
// and up to ReplyWaitMs for it to take the request.
TSent SendCommand(const TCommand& Command, int WaitMs = 0, int ReplyWaitMs = 5000);
TSent SendCommandTo(const QString& SocketPath, const TCommand& Command, int WaitMs = 0, int ReplyWaitMs = 5000);
// Before any GUI starts: hands the request to a copy already listening in this desktop session; none
// when no copy listens (one may be starting: the GUI start then waits for it, or becomes it).
std::optional<TSent> HandToRunningCopy(const TCommand& Command);

// The running copy's side: calls OnCommand, from the event loop, for each well-formed request of a
// client of the same user. It serves a few clients at a time and closes any beyond them at once;
// nothing a client does stops it listening.
class TCaptureServer : public QObject {
  Q_OBJECT
public:
  static constexpr int MaxClients = 8;
  static constexpr int ClientTimeoutMs = 2000;

  explicit TCaptureServer(std::function<void(const TCommand&)> OnCommand, QObject* Parent = nullptr);
  ~TCaptureServer() override;
  bool Listening() const { return FListener >= 0; }

private:
  struct TClient;
  void Accept();
  void Read(int Fd);
  void Drop(int Fd);

  std::function<void(const TCommand&)> FOnCommand;
  QString FPath;
  int FListener = -1;
  std::unique_ptr<QSocketNotifier> FNotifier;
  std::map<int, std::unique_ptr<TClient>> FClients;
};
