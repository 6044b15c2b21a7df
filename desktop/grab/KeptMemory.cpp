/*
 * Makes and frees the memory that grabs are written into: System V segments shared with the X
 * server, and mapped memfd files. A constructor that fails shows it only through Usable(), and the
 * destructor releases whatever part was obtained.
 */
#include "desktop/grab/KeptMemory.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

TSharedSegment::TSharedSegment(xcb_connection_t* C, size_t Bytes) : FConnection(C) {
  const int Id = shmget(IPC_PRIVATE, Bytes, IPC_CREAT | 0600);
  if (Id < 0) return;
  void* Address = shmat(Id, nullptr, 0);
  FSegment = xcb_generate_id(C);
  const bool Attached = Address != reinterpret_cast<void*>(-1) &&
                        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)>(
                            xcb_request_check(C, xcb_shm_attach_checked(C, FSegment, Id, 0)), &std::free) == nullptr;
  // Only after the server has answered, as it attaches by Id; done after a failed attach too, or
  // the segment would stay behind.
  shmctl(Id, IPC_RMID, nullptr);
  if (Address == reinterpret_cast<void*>(-1)) return;
  FAddress = static_cast<uchar*>(Address);
  FServerAttached = Attached;
}

TSharedSegment::~TSharedSegment() {
  DetachServer();
  if (FAddress) shmdt(FAddress);
}

uchar* TSharedSegment::Release() {
  DetachServer();
  return std::exchange(FAddress, nullptr);
}

void TSharedSegment::DetachServer() {
  // Detaches once: a segment that a picture keeps past the connection's end no longer touches
  // FConnection.
  if (std::exchange(FServerAttached, false)) xcb_shm_detach(FConnection, FSegment);
}

TMappedFile::TMappedFile(size_t Bytes) : FBytes(Bytes) {
  FFile = memfd_create("zqt-grab", MFD_CLOEXEC);
  if (FFile < 0 || ftruncate(FFile, off_t(Bytes)) != 0) return;
  void* Address = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, FFile, 0);
  if (Address != MAP_FAILED) FAddress = static_cast<uchar*>(Address);
}

TMappedFile::~TMappedFile() {
  if (FAddress) munmap(FAddress, FBytes);
  // Also closes a file whose sizing or mapping failed.
  if (FFile >= 0) close(FFile);
}

TGrabMemory::TGrabMemory() : FKept(std::make_unique<TKept>()) {}
TGrabMemory::~TGrabMemory() = default;
