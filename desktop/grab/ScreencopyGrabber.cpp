// wlroots' screencopy: the compositor copies each output, in its own device pixels, into shared
// memory we hand it. A connection of our own, so that nothing waits inside the toolkit's queue. The
// compositor's list of windows tells which outputs a full-screen window holds.
#include "desktop/grab/Grabber.h"
#include "desktop/grab/KeptMemory.h"

#include "foreign-toplevel-client-protocol.h"
#include "screencopy-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Each of the two waits in Grab gets this time for itself, so together they may take 6 seconds.
constexpr int CopyTimeoutMs = 3000;

// A stateless deleter for the C handles: the destroy function is part of the type. unique_ptr
// never calls it for a null handle, so Destroy needs no check.
template <auto Destroy>
struct TDestroy {
  template <typename T>
  void operator()(T* Object) const {
    Destroy(Object);
  }
};
template <typename T, auto Destroy>
using TOwned = std::unique_ptr<T, TDestroy<Destroy>>;

// Runs the connection's events until Done holds, the connection breaks or the time is up.
bool DispatchUntil(wl_display* Display, const std::function<bool()>& Done, int TimeoutMs) {
  // Fixed once, so interrupted polls and events that don't satisfy Done can't stretch the wait.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    // Fails while events already read are still queued. They have to be dispatched first, and they
    // may be the ones Done waits for, so it is asked again before any sleep.
    if (wl_display_prepare_read(Display) != 0) {
      if (wl_display_dispatch_pending(Display) < 0) return false;
      continue;
    }
    // Requests wait in a buffer on our side; without this we would sleep for an answer to
    // something never sent.
    wl_display_flush(Display);
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    pollfd Wait{wl_display_get_fd(Display), POLLIN, 0};
    // A prepared read must end in a read or a cancel, so this path cancels before it leaves or
    // loops. A poll cut short by a signal goes round again with what is left of the time.
    if (Left.count() <= 0 || poll(&Wait, 1, int(Left.count())) <= 0) {
      wl_display_cancel_read(Display);
      if (Left.count() <= 0 || errno != EINTR) return false;
      continue;
    }
    // Reading only queues the events; dispatching runs the listeners that change what Done looks
    // at.
    if (wl_display_read_events(Display) < 0 || wl_display_dispatch_pending(Display) < 0) return false;
  }
  return true;
}

using TKeptFile = TKeptPool<TMappedFile>::TSlot;

// A buffer in shared memory that the compositor writes into: a file kept in Memory when given (taken
// until a picture over it goes, or until this buffer goes without one), else a file of its own.
class TShmBuffer {
public:
  // Any failure leaves Buffer() null, which CopyInto checks. The size counts whole rows with their
  // padding: a stride of 7680 and 1080 rows take 8294400 bytes.
  TShmBuffer(wl_shm* Shm, std::uint32_t Format, int Width, int Height, int Stride, const TGrabMemory* Memory) {
    const size_t Bytes = size_t(Stride) * size_t(Height);
    if (Memory)
      FKept = Memory->Kept().Files.Take(Bytes, Bytes);
    else
      FOwn = std::make_unique<TMappedFile>(Bytes);
    const TMappedFile* File = FKept ? &FKept->Memory : FOwn.get();
    if (!File || !File->Usable()) return;
    FData = File->Address();
    wl_shm_pool* Pool = wl_shm_create_pool(Shm, File->Fd(), int(Bytes));
    FBuffer = wl_shm_pool_create_buffer(Pool, 0, Width, Height, Stride, Format);
    // The buffer keeps the pool's memory alive in the compositor, so the pool object itself is no
    // longer needed.
    wl_shm_pool_destroy(Pool);
  }
  // The compositor's buffer goes before the memory under it is given back or unmapped. FKept is
  // null here once KeptPicture has passed the slot on, and then the picture frees it.
  ~TShmBuffer() {
    if (FBuffer) wl_buffer_destroy(FBuffer);
    if (FKept) FKept->InUse = false;
  }
  TShmBuffer(const TShmBuffer&) = delete;
  TShmBuffer& operator=(const TShmBuffer&) = delete;

  wl_buffer* Buffer() const { return FBuffer; }
  const uchar* Data() const { return FData; }
  // A picture over the kept file, which it frees when it goes; null when the memory is not kept.
  QImage KeptPicture(int Width, int Height, int Stride, QImage::Format Format) {
    if (!FKept) return {};
    // The exchange empties FKept, so that the destructor doesn't mark the slot free while the
    // picture still shows it. A second call gives a null picture.
    return TKeptPool<TMappedFile>::Picture(std::exchange(FKept, nullptr), FData, Width, Height, Stride, Format);
  }

private:
  std::shared_ptr<TKeptFile> FKept;
  std::unique_ptr<TMappedFile> FOwn;
  // Points into the mapping of FKept or FOwn and owns nothing.
  const uchar* FData = nullptr;
  wl_buffer* FBuffer = nullptr;
};

// wl_shm names a format by its little-endian 32-bit word: XRGB lies in memory as B, G, R, X, which
// is RGB32 on a little-endian machine, and XBGR as R, G, B, X. Alpha is ignored. Format_Invalid
// also tells TFrameEvents::Buffer to pass an offer over.
QImage::Format ImageFormat(std::uint32_t Format) {
  switch (Format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888: return QImage::Format_RGB32;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888: return QImage::Format_RGBX8888;
    default: return QImage::Format_Invalid;
  }
}

// One output: where it is on the desktop (logical pixels, as the toolkit places windows) and its copy.
struct TOutput {
  // The order counts: Grab takes any state from Ready on as finished, so Ready and Failed must
  // stay last. Failed can follow Waiting directly.
  enum TState { Waiting, Copying, Ready, Failed };

  // Members are destroyed in reverse, so the copy, the frame and the place go before the output
  // they belong to.
  TOwned<wl_output, wl_output_destroy> Output;
  TOwned<zxdg_output_v1, zxdg_output_v1_destroy> Place;
  QPoint Position;
  QSize Size;
  TOwned<zwlr_screencopy_frame_v1, zwlr_screencopy_frame_v1_destroy> Frame;
  std::uint32_t Format = 0, Width = 0, Height = 0, Stride = 0;
  // Offered tells whether the shape above is filled in; Format can't, since 0 is itself a real
  // format, ARGB8888.
  bool Offered = false, Inverted = false;
  TState State = Waiting;
  std::unique_ptr<TShmBuffer> Copy;

  // The copy as a picture: over the kept memory itself where it is already what a picture holds, else a
  // copy of its own.
  QImage Picture() {
    const QImage::Format Shape = ImageFormat(Format);
    // An empty Size means no place has arrived; it would also make the ratio below divide by zero.
    if (State != Ready || !Copy || Size.isEmpty()) return {};
    QImage Image;
    // Only upright RGB32 can be handed over as it lies; other layouts need their bytes reordered
    // or their rows flipped.
    if (Shape == QImage::Format_RGB32 && !Inverted)
      Image = Copy->KeptPicture(int(Width), int(Height), int(Stride), Shape);
    if (Image.isNull()) {
      Image = QImage(Copy->Data(), int(Width), int(Height), int(Stride), Shape).convertToFormat(QImage::Format_RGB32);
      if (Shape == QImage::Format_RGB32) Image = Image.copy();  // the conversion kept the shared memory
      if (Inverted) Image = Image.mirrored(false, true);
    }
    // 3840 device pixels over 2560 logical ones give 1.5.
    Image.setDevicePixelRatio(qreal(Width) / Size.width());
    return Image;
  }
};

// A window of the compositor's list: the outputs it shows on and whether it is full screen there.
struct TToplevel {
  TOwned<zwlr_foreign_toplevel_handle_v1, zwlr_foreign_toplevel_handle_v1_destroy> Handle;
  std::set<wl_output*> Outputs;
  bool FullScreen = false;
};

struct TToplevelEvents {
  static TToplevel& Of(void* Data) { return *static_cast<TToplevel*>(Data); }
  static void Text(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
  static void Enter(void* Data, zwlr_foreign_toplevel_handle_v1*, wl_output* Output) {
    Of(Data).Outputs.insert(Output);
  }
  static void Leave(void* Data, zwlr_foreign_toplevel_handle_v1*, wl_output* Output) { Of(Data).Outputs.erase(Output); }
  static void State(void* Data, zwlr_foreign_toplevel_handle_v1*, wl_array* States) {
    const auto* First = static_cast<const std::uint32_t*>(States->data);
    const auto* Last = First + States->size / sizeof(std::uint32_t);
    Of(Data).FullScreen = std::find(First, Last, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN) != Last;
  }
  static void Done(void*, zwlr_foreign_toplevel_handle_v1*) {}
  static void Closed(void* Data, zwlr_foreign_toplevel_handle_v1*) { Of(Data).FullScreen = false; }
  static void Parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
};

const zwlr_foreign_toplevel_handle_v1_listener ToplevelListener{
    &TToplevelEvents::Text,  &TToplevelEvents::Text, &TToplevelEvents::Enter,  &TToplevelEvents::Leave,
    &TToplevelEvents::State, &TToplevelEvents::Done, &TToplevelEvents::Closed, &TToplevelEvents::Parent};

// The compositor's windows, as it lists them from the bind on.
class TToplevelList {
public:
  explicit TToplevelList(zwlr_foreign_toplevel_manager_v1* Manager) : FManager(Manager) {
    static const zwlr_foreign_toplevel_manager_v1_listener Listener{&Toplevel, &Finished};
    zwlr_foreign_toplevel_manager_v1_add_listener(Manager, &Listener, this);
  }
  ~TToplevelList() {
    FToplevels.clear();
    zwlr_foreign_toplevel_manager_v1_stop(FManager.get());
  }
  TToplevelList(const TToplevelList&) = delete;
  TToplevelList& operator=(const TToplevelList&) = delete;

  // Whether a full-screen window may be on Output: sway 1.10 names no output for a window that was
  // full screen from its start, which then counts for every output.
  bool HoldsInFullScreen(wl_output* Output) const {
    return std::any_of(FToplevels.begin(), FToplevels.end(), [Output](const auto& T) {
      return T->FullScreen && (T->Outputs.empty() || T->Outputs.count(Output) > 0);
    });
  }

private:
  static void Toplevel(void* Data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* Handle) {
    auto Window = std::make_unique<TToplevel>();
    Window->Handle.reset(Handle);
    zwlr_foreign_toplevel_handle_v1_add_listener(Handle, &ToplevelListener, Window.get());
    static_cast<TToplevelList*>(Data)->FToplevels.push_back(std::move(Window));
  }
  static void Finished(void*, zwlr_foreign_toplevel_manager_v1*) {}

  TOwned<zwlr_foreign_toplevel_manager_v1, zwlr_foreign_toplevel_manager_v1_destroy> FManager;
  std::vector<std::unique_ptr<TToplevel>> FToplevels;
};

class TScreencopyGrabber : public TScreenGrabber {
public:
  explicit TScreencopyGrabber(const TGrabMemory* Memory) : FMemory(Memory) {}
  QString Name() const override { return QStringLiteral("screencopy"); }
  bool IsAvailable() override;
  TDesktopGrab Grab() override;

private:
  void Capture(TOutput& Output);
  void CopyInto(TOutput& Output);

  static void Global(void* Data, wl_registry* Registry, std::uint32_t Id, const char* Interface, std::uint32_t Version);
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

  const TGrabMemory* FMemory;
  TOwned<wl_display, wl_display_disconnect> FDisplay;
  TOwned<wl_registry, wl_registry_destroy> FRegistry;
  TOwned<wl_shm, wl_shm_destroy> FShm;
  TOwned<zwlr_screencopy_manager_v1, zwlr_screencopy_manager_v1_destroy> FManager;
  TOwned<zxdg_output_manager_v1, zxdg_output_manager_v1_destroy> FPlaces;
  std::uint32_t FVersion = 0;
  std::vector<std::unique_ptr<TOutput>> FOutputs;
  std::pair<std::uint32_t, std::uint32_t> FToplevelGlobal;  // the list's name and version, when offered
  std::unique_ptr<TToplevelList> FToplevels;                // where the compositor lists its windows
};

void TScreencopyGrabber::Global(void* Data, wl_registry* Registry, std::uint32_t Id, const char* Interface,
                                std::uint32_t Version) {
  auto* Self = static_cast<TScreencopyGrabber*>(Data);
  const auto Bind = [&](const wl_interface& Type, std::uint32_t Highest) {
    return wl_registry_bind(Registry, Id, &Type, std::min(Version, Highest));
  };
  if (std::strcmp(Interface, wl_shm_interface.name) == 0) {
    Self->FShm.reset(static_cast<wl_shm*>(Bind(wl_shm_interface, 1)));
  } else if (std::strcmp(Interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
    Self->FVersion = std::min(Version, 3u);
    Self->FManager.reset(static_cast<zwlr_screencopy_manager_v1*>(Bind(zwlr_screencopy_manager_v1_interface, 3)));
  } else if (std::strcmp(Interface, zxdg_output_manager_v1_interface.name) == 0) {
    Self->FPlaces.reset(static_cast<zxdg_output_manager_v1*>(Bind(zxdg_output_manager_v1_interface, 2)));
  } else if (std::strcmp(Interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
    Self->FToplevelGlobal = {Id, std::min(Version, 3u)};
  } else if (std::strcmp(Interface, wl_output_interface.name) == 0) {
    auto Output = std::make_unique<TOutput>();
    Output->Output.reset(static_cast<wl_output*>(Bind(wl_output_interface, 1)));
    Self->FOutputs.push_back(std::move(Output));
  }
}

bool TScreencopyGrabber::IsAvailable() {
  if (FDisplay) return FManager && FShm && FPlaces && !FOutputs.empty();
  if (!OnWayland()) return false;
  FDisplay.reset(wl_display_connect(nullptr));
  if (!FDisplay) return false;
  static const wl_registry_listener Listener{&Global, &GlobalRemove};
  FRegistry.reset(wl_display_get_registry(FDisplay.get()));
  wl_registry_add_listener(FRegistry.get(), &Listener, this);
  wl_display_roundtrip(FDisplay.get());
  // Bound after the outputs, so that the compositor can say on which of them each window is.
  if (const auto [Id, Version] = FToplevelGlobal; Id != 0)
    FToplevels = std::make_unique<TToplevelList>(static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(FRegistry.get(), Id, &zwlr_foreign_toplevel_manager_v1_interface, Version)));
  return FManager && FShm && FPlaces && !FOutputs.empty();
}

// Where each output is: the logical place the toolkit also uses for its screens.
const zxdg_output_v1_listener PlaceListener{
    [](void* Data, zxdg_output_v1*, std::int32_t X, std::int32_t Y) {
      static_cast<TOutput*>(Data)->Position = {X, Y};
    },
    [](void* Data, zxdg_output_v1*, std::int32_t W, std::int32_t H) {
      static_cast<TOutput*>(Data)->Size = {W, H};
    },
    [](void*, zxdg_output_v1*) {},
    [](void*, zxdg_output_v1*, const char*) {},
    [](void*, zxdg_output_v1*, const char*) {},
};

// Handlers for one frame, with the TOutput from Capture as Data. They only record what came; Grab
// acts on it between its waits.
struct TFrameEvents {
  static TOutput& Of(void* Data) { return *static_cast<TOutput*>(Data); }
  static void Buffer(void* Data, zwlr_screencopy_frame_v1*, std::uint32_t Format, std::uint32_t Width,
                     std::uint32_t Height, std::uint32_t Stride) {
    TOutput& Output = Of(Data);
    // The first usable offer wins. If none can be used, Offered stays false and Grab's first wait
    // runs out.
    if (Output.Offered || ImageFormat(Format) == QImage::Format_Invalid) return;
    Output.Offered = true;
    Output.Format = Format;
    Output.Width = Width;
    Output.Height = Height;
    Output.Stride = Stride;
  }
  static void Flags(void* Data, zwlr_screencopy_frame_v1*, std::uint32_t Flags) {
    Of(Data).Inverted = Flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
  }
  static void Ready(void* Data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    Of(Data).State = TOutput::Ready;
  }
  static void Failed(void* Data, zwlr_screencopy_frame_v1*) { Of(Data).State = TOutput::Failed; }
  // The empty handlers must exist: libwayland aborts on an event whose handler is null.
  static void Damage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
  static void Dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
  static void BufferDone(void*, zwlr_screencopy_frame_v1*) {}
};

// Filled by position, so the order must follow the events of the protocol.
const zwlr_screencopy_frame_v1_listener FrameListener{
    &TFrameEvents::Buffer, &TFrameEvents::Flags,  &TFrameEvents::Ready,     &TFrameEvents::Failed,
    &TFrameEvents::Damage, &TFrameEvents::Dmabuf, &TFrameEvents::BufferDone};

void TScreencopyGrabber::Capture(TOutput& Output) {
  // The 0 leaves the pointer out of the picture.
  Output.Frame.reset(zwlr_screencopy_manager_v1_capture_output(FManager.get(), 0, Output.Output.get()));
  zwlr_screencopy_frame_v1_add_listener(Output.Frame.get(), &FrameListener, &Output);
}

void TScreencopyGrabber::CopyInto(TOutput& Output) {
  // Needs the shape from the buffer event, since the compositor accepts only a buffer that matches
  // its offer.
  Output.Copy = std::make_unique<TShmBuffer>(FShm.get(), Output.Format, int(Output.Width), int(Output.Height),
                                             int(Output.Stride), FMemory);
  if (!Output.Copy->Buffer()) {
    // Counts as finished, so the wait for the copies isn't held up by a copy never asked for.
    Output.State = TOutput::Failed;
    return;
  }
  zwlr_screencopy_frame_v1_copy(Output.Frame.get(), Output.Copy->Buffer());
  Output.State = TOutput::Copying;
}

TDesktopGrab TScreencopyGrabber::Grab() {
  wl_display* Display = FDisplay.get();
  for (const auto& Output : FOutputs) {
    Output->Place.reset(zxdg_output_manager_v1_get_xdg_output(FPlaces.get(), Output->Output.get()));
    zxdg_output_v1_add_listener(Output->Place.get(), &PlaceListener, Output.get());
    Capture(*Output);
  }
  // The buffer's shape comes first (all of it once buffer_done came, from version 3 on), then the copy.
  const auto Offered = [&] {
    return std::all_of(FOutputs.begin(), FOutputs.end(),
                       [](const auto& O) { return O->Offered || O->State == TOutput::Failed; });
  };
  if (FVersion >= 3) wl_display_roundtrip(Display);  // every buffer event of the frames
  if (!DispatchUntil(Display, Offered, CopyTimeoutMs)) return {};
  for (const auto& Output : FOutputs)
    if (Output->State == TOutput::Waiting) CopyInto(*Output);
  const auto Copied = [&] {
    return std::all_of(FOutputs.begin(), FOutputs.end(), [](const auto& O) { return O->State >= TOutput::Ready; });
  };
  if (!DispatchUntil(Display, Copied, CopyTimeoutMs)) return {};
  TDesktopGrab Desktop;
  for (const auto& Output : FOutputs) {
    QImage Picture = Output->Picture();
    if (Picture.isNull()) return {};  // every output or none: a partial desktop is no frozen desktop
    // The list came with the bind, before any of the copies.
    const bool UnderFullScreen = FToplevels && FToplevels->HoldsInFullScreen(Output->Output.get());
    Desktop.Monitors.push_back({QRect(Output->Position, Output->Size), std::move(Picture), UnderFullScreen});
  }
  return Desktop;
}

}  // namespace

std::unique_ptr<TScreenGrabber> MakeScreencopyGrabber(const TGrabMemory* Memory) {
  return std::make_unique<TScreencopyGrabber>(Memory);
}
