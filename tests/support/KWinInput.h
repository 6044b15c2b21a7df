#pragma once
// Real keyboard and pointer input on KWin through its fake-input protocol: KWin delivers the events
// as a user's, global shortcuts included. KWin serves it only to a program whose desktop entry lists
// org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces (tests/kwin-session.sh --trusted writes one).
#include <QPoint>

#include <cstdint>
#include <memory>

class TKWinInput {
public:
  static constexpr std::uint32_t KeyEsc = 1, KeyF1 = 59;  // evdev codes

  TKWinInput();
  ~TKWinInput();
  bool Available() const;
  void Key(std::uint32_t Code);  // press and release
  void Click(QPoint Desktop, bool Right = false);

private:
  struct TConnection;
  void Sent();
  std::unique_ptr<TConnection> FConnection;
};
