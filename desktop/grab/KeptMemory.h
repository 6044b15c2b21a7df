#pragma once
// The memory grabbers keep from one capture to the next (TGrabMemory): the X server's shared segments
// and the Wayland compositor's shared files. A picture lies over kept memory and frees it for the next
// grab when it goes, on whichever thread; memory nobody holds any more is taken again, already mapped.
#include "desktop/ScreenGrab.h"

#include <QImage>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// A shared segment attached on both sides; the kernel frees it once both have let go (marked for removal
// at once, so a crash leaves nothing behind).
class TSharedSegment {
public:
  TSharedSegment(xcb_connection_t* C, size_t Bytes);
  ~TSharedSegment();
  TSharedSegment(const TSharedSegment&) = delete;
  TSharedSegment& operator=(const TSharedSegment&) = delete;

  bool Usable() const { return FAddress && FServerAttached; }
  xcb_shm_seg_t Id() const { return FSegment; }
  uchar* Address() const { return FAddress; }
  // The memory, handed to a picture that lets go of it when it goes.
  uchar* Release();
  // The server lets go of it (while the connection still lives); our side stays attached.
  void DetachServer();

private:
  xcb_connection_t* FConnection;
  xcb_shm_seg_t FSegment = 0;
  uchar* FAddress = nullptr;
  bool FServerAttached = false;
};

// An anonymous file mapped into memory, to be shared with a compositor.
class TMappedFile {
public:
  explicit TMappedFile(size_t Bytes);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  bool Usable() const { return FAddress != nullptr; }
  int Fd() const { return FFile; }
  uchar* Address() const { return FAddress; }

private:
  size_t FBytes;
  int FFile = -1;
  uchar* FAddress = nullptr;
};

// Kept memory of one kind, by size.
template <typename TMemory>
class TKeptPool {
public:
  struct TSlot {
    template <typename... TArgs>
    explicit TSlot(size_t Bytes, TArgs&&... Args) : Memory(std::forward<TArgs>(Args)...), Bytes(Bytes) {}
    TMemory Memory;
    const size_t Bytes;
    std::atomic<bool> InUse{false};
  };

  // A free slot of the size, taken; or a new one (its memory made from Args), taken and kept; null when
  // new memory cannot be made. Free slots of other sizes (the monitors changed) go.
  template <typename... TArgs>
  std::shared_ptr<TSlot> Take(size_t Bytes, TArgs&&... Args) {
    const std::lock_guard<std::mutex> Locked(FLock);
    for (const auto& Slot : FSlots)
      if (Slot->Bytes == Bytes && !Slot->InUse.exchange(true)) return Slot;
    std::erase_if(FSlots, [](const auto& Slot) { return !Slot->InUse.load(); });
    auto Made = std::make_shared<TSlot>(Bytes, std::forward<TArgs>(Args)...);
    if (!Made->Memory.Usable()) return nullptr;
    Made->InUse = true;
    FSlots.push_back(Made);
    return Made;
  }
  // A picture over Pixels, memory of Slot: it holds the slot (its memory lives as long as the picture)
  // and frees it for the next grab when it goes.
  static QImage Picture(std::shared_ptr<TSlot> Slot, const uchar* Pixels, int Width, int Height, qsizetype Stride,
                        QImage::Format Format) {
    auto* Holder = new std::shared_ptr<TSlot>(std::move(Slot));
    return QImage(
        Pixels, Width, Height, Stride, Format,
        [](void* H) {
          const std::unique_ptr<std::shared_ptr<TSlot>> Held(static_cast<std::shared_ptr<TSlot>*>(H));
          (*Held)->InUse = false;
        },
        Holder);
  }
  template <typename TVisit>
  void ForEach(TVisit Visit) {
    const std::lock_guard<std::mutex> Locked(FLock);
    for (const auto& Slot : FSlots) Visit(Slot->Memory);
  }

private:
  std::mutex FLock;
  std::vector<std::shared_ptr<TSlot>> FSlots;
};

struct TGrabMemory::TKept {
  TKeptPool<TSharedSegment> Segments;
  TKeptPool<TMappedFile> Files;
  // The server lets go of every segment now, while the connection lives; pictures still over one keep
  // its memory until they go.
  ~TKept() {
    Segments.ForEach([](TSharedSegment& S) { S.DetachServer(); });
  }
};
