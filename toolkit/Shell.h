#pragma once
// What the program asks of the desktop: open an address or a file, and let the user pick a folder.
// Tests put a stand-in in place of the desktop.
#include <QString>
#include <QUrl>

class TShell {
public:
  virtual ~TShell() = default;
  // True once a program took the address: false where none could (the opener said so within a few
  // seconds, or there is no opener).
  virtual bool OpenUrl(const QUrl& Url);
  bool OpenFile(const QString& Path) { return OpenUrl(QUrl::fromLocalFile(Path)); }
  // A folder chooser titled Title; the chosen path, or an empty string when cancelled.
  virtual QString SelectDirectory(const QString& Title, const QString& Initial);
};

TShell& Shell();
// Replaces the desktop (for tests); null brings the real one back.
void SetShell(TShell* Replacement);
