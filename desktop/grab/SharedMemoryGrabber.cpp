// X11 through MIT-SHM: the server writes each monitor's pixels straight into memory it shares with us,
// and the picture is that memory, with no copy through the socket and none after. Only for the common
// root (24-bit colour in 32-bit pixels, little-endian) of a local server; elsewhere the plain X11 way
// (ServerGrabber) takes over.
#include "desktop/grab/Grabber.h"
#include "desktop/grab/KeptMemory.h"

#include <QGuiApplication>
#include <QScreen>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* Connection() {
  const auto* X11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return X11 ? X11->connection() : nullptr;
}

// The only screen's root, when its pixels are RGB32 as they arrive.
const xcb_screen_t* PlainRoot(xcb_connection_t* C) {
  const xcb_setup_t* Setup = xcb_get_setup(C);
  if (Setup->roots_len != 1 || Setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return nullptr;
  const xcb_screen_t* Screen = xcb_setup_roots_iterator(Setup).data;
  if (Screen->root_depth != 24) return nullptr;
  bool ThirtyTwoBits = false;
  for (auto F = xcb_setup_pixmap_formats_iterator(Setup); F.rem; xcb_format_next(&F))
    if (F.data->depth == 24) ThirtyTwoBits = F.data->bits_per_pixel == 32;
  if (!ThirtyTwoBits) return nullptr;
  for (auto D = xcb_screen_allowed_depths_iterator(Screen); D.rem; xcb_depth_next(&D))
    for (auto V = xcb_depth_visuals_iterator(D.data); V.rem; xcb_visualtype_next(&V))
      if (V.data->visual_id == Screen->root_visual)
        return V.data->red_mask == 0xFF0000 && V.data->green_mask == 0xFF00 && V.data->blue_mask == 0xFF ? Screen
                                                                                                         : nullptr;
  return nullptr;
}

// Asks the server for the root's pixels in Area (device pixels) in Segment; whether it gave them.
bool GetImage(xcb_connection_t* C, xcb_window_t Root, const QRect& Area, const TSharedSegment& Segment) {
  const auto Cookie = xcb_shm_get_image(C, Root, qint16(Area.x()), qint16(Area.y()), quint16(Area.width()),
                                        quint16(Area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, Segment.Id(), 0);
  const TReply<xcb_shm_get_image_reply_t> Reply(xcb_shm_get_image_reply(C, Cookie, nullptr), &std::free);
  return Reply && Reply->size == size_t(Area.width()) * size_t(Area.height()) * 4;
}

// The root's pixels in Area as an RGB32 picture over fresh shared memory, which it owns; null on failure.
QImage SharedMemoryImage(xcb_connection_t* C, xcb_window_t Root, const QRect& Area) {
  TSharedSegment Segment(C, size_t(Area.width()) * size_t(Area.height()) * 4);
  if (!Segment.Usable() || !GetImage(C, Root, Area, Segment)) return {};
  uchar* Pixels = Segment.Release();
  return QImage(
      Pixels, Area.width(), Area.height(), Area.width() * 4, QImage::Format_RGB32, [](void* P) { shmdt(P); }, Pixels);
}

// The root's pixels in Area as an RGB32 picture over one of Kept's segments; null on failure.
QImage KeptMemoryImage(xcb_connection_t* C, xcb_window_t Root, const QRect& Area, TGrabMemory::TKept& Kept) {
  const size_t Bytes = size_t(Area.width()) * size_t(Area.height()) * 4;
  auto Slot = Kept.Segments.Take(Bytes, C, Bytes);
  if (!Slot) return {};
  if (!GetImage(C, Root, Area, Slot->Memory)) {
    Slot->InUse = false;
    return {};
  }
  const uchar* Pixels = Slot->Memory.Address();
  return TKeptPool<TSharedSegment>::Picture(std::move(Slot), Pixels, Area.width(), Area.height(), Area.width() * 4,
                                            QImage::Format_RGB32);
}

class TSharedMemoryGrabber : public TScreenGrabber {
public:
  explicit TSharedMemoryGrabber(const TGrabMemory* Memory) : FMemory(Memory) {}
  QString Name() const override { return QStringLiteral("x11-shm"); }
  bool IsAvailable() override {
    FConnection = OnWayland() ? nullptr : Connection();
    if (!FConnection) return false;
    const xcb_query_extension_reply_t* Shm = xcb_get_extension_data(FConnection, &xcb_shm_id);
    FRoot = Shm && Shm->present ? PlainRoot(FConnection) : nullptr;
    return FRoot != nullptr;
  }
  TDesktopGrab Grab() override {
    TDesktopGrab Desktop;
    for (QScreen* Screen : QGuiApplication::screens()) {
      // A monitor keeps its top left corner in logical pixels; its size is scaled.
      const qreal Ratio = Screen->devicePixelRatio();
      const QRect Logical = Screen->geometry();
      const QRect Device(Logical.topLeft(), (QSizeF(Logical.size()) * Ratio).toSize());
      QImage Image = FMemory ? KeptMemoryImage(FConnection, FRoot->root, Device, FMemory->Kept())
                             : SharedMemoryImage(FConnection, FRoot->root, Device);
      if (Image.isNull()) return {};
      Image.setDevicePixelRatio(Ratio);
      Desktop.Monitors.push_back({Logical, std::move(Image)});
    }
    return Desktop;
  }

private:
  const TGrabMemory* FMemory;
  xcb_connection_t* FConnection = nullptr;
  const xcb_screen_t* FRoot = nullptr;
};

}  // namespace

std::unique_ptr<TScreenGrabber> MakeSharedMemoryGrabber(const TGrabMemory* Memory) {
  return std::make_unique<TSharedMemoryGrabber>(Memory);
}
