// The least any Qt overlay can do, as the anchor for the capture's start: on F2 (grabbed on the root
// window, as the program grabs F1) it grabs the screen with grabWindow, dims the picture once and shows
// it in one frameless full-screen window. It prints "ready" once F2 is grabbed, then for each press the
// steady clock's nanoseconds at the window's first paint ("frame NS"), and hides the window again.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr xcb_keysym_t XK_F2 = 0xFFBF;

class TReferenceWindow : public QWidget {
public:
  TReferenceWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  void Capture() {
    QScreen* Screen = QGuiApplication::primaryScreen();
    FPicture = Screen->grabWindow(0).toImage();
    QPainter Dim(&FPicture);
    Dim.fillRect(FPicture.rect(), QColor(0, 0, 0, 200));
    Dim.end();
    FPainted = false;
    setGeometry(Screen->geometry());
    showFullScreen();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    if (!FPainted) {
      FPainted = true;
      const auto Now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("frame %lld\n", static_cast<long long>(std::chrono::nanoseconds(Now).count()));
      std::fflush(stdout);
      QTimer::singleShot(100, this, &QWidget::hide);
    }
    QPainter(this).drawImage(QPoint(0, 0), FPicture);
  }

private:
  QImage FPicture;
  bool FPainted = false;
};

class TF2 : public QAbstractNativeEventFilter {
public:
  explicit TF2(TReferenceWindow& Window) : FWindow(Window) {
    auto* X11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    FConnection = X11->connection();
    const std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> Symbols(xcb_key_symbols_alloc(FConnection),
                                                                                   &xcb_key_symbols_free);
    const std::unique_ptr<xcb_keycode_t, void (*)(void*)> Codes(xcb_key_symbols_get_keycode(Symbols.get(), XK_F2),
                                                                &std::free);
    FKey = Codes ? *Codes : 0;
    const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    xcb_grab_key(FConnection, 1, Root, XCB_MOD_MASK_ANY, FKey, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_flush(FConnection);
  }
  bool nativeEventFilter(const QByteArray&, void* Message, qintptr*) override {
    const auto* Event = static_cast<xcb_generic_event_t*>(Message);
    if ((Event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    if (reinterpret_cast<const xcb_key_press_event_t*>(Event)->detail != FKey) return false;
    FWindow.Capture();
    return true;
  }

private:
  TReferenceWindow& FWindow;
  xcb_connection_t* FConnection = nullptr;
  xcb_keycode_t FKey = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  TReferenceWindow Window;
  TF2 Filter(Window);
  App.installNativeEventFilter(&Filter);
  std::printf("ready\n");
  std::fflush(stdout);
  return App.exec();
}
