#pragma once
// Real pointer input on a Wayland desktop, through wlroots' virtual-pointer protocol: the compositor
// delivers the events to the program exactly as a user's. Positions are desktop (logical) pixels.
#include <QPoint>

#include <memory>

class TWaylandPointer {
public:
  TWaylandPointer();
  ~TWaylandPointer();
  bool Available() const;
  void MoveTo(QPoint Desktop);
  void Button(bool Press, bool Right = false);
  void Click(QPoint Desktop, bool Right = false);
  void DoubleClick(QPoint Desktop);
  // Drags with the left button, in Steps steps, letting the program handle each event.
  void Drag(QPoint From, QPoint To, int Steps = 4);

private:
  struct TConnection;
  void Sent();
  std::unique_ptr<TConnection> FConnection;
};
