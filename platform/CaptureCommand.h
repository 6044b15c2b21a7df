#pragma once
// "ZhuQingTing_QRCode --capture": the running copy is asked to capture over a local socket that only
// the same user can reach (in the user's runtime folder, the socket itself 0700). This is how a user
// binds a key where no program may claim one (Wayland). Anything else arriving on the socket is
// ignored.
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

// Where the running copy listens.
QString CaptureSocketPath();

// Asks the running copy to capture; false when none answers.
bool SendCaptureRequest();

// The running copy's side: calls OnCapture, from the event loop, for each well-formed request. A copy
// started while another one listens does not listen.
class TCaptureServer : public QObject {
  Q_OBJECT
public:
  explicit TCaptureServer(std::function<void()> OnCapture, QObject* Parent = nullptr);
  bool Listening() const { return FServer.isListening(); }

private:
  void Accept();

  std::function<void()> FOnCapture;
  QLocalServer FServer;
};
