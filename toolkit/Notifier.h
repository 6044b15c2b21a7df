#pragma once
// What the end of a download asks of the desktop beyond opening a file: show the file in its folder,
// and tell a user who works in another window. The desktop's own ways (its file manager and
// notification server) are put in place when the program starts; until then, and in programs without
// them, the folder is opened as any address is and no notification is sent.
#include <QString>

#include <functional>

struct TNotice {
  QString Title;
  QString Body;
  bool OfferActions = false;  // "打开" and "打开文件夹", where the server can show them
};

class TNotifier {
public:
  // What the user did with a notice: "default" (the notice itself), "open" or "folder".
  using TActivated = std::function<void(const QString& Action)>;

  virtual ~TNotifier() = default;
  // Shows the file at Path selected in the desktop's file manager; false when nothing could.
  virtual bool ShowInFolder(const QString& Path);
  // Sends the notice; Activated runs on the user-interface thread for each action the user takes.
  virtual void Notify(const TNotice& Notice, TActivated Activated);
};

TNotifier& Notifier();
// Put in place when the program starts (and by tests); null brings back the plain one.
void SetNotifier(TNotifier* Replacement);
