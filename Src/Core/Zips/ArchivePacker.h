#pragma once
// The packing engine behind Archive::AddFile, AddFolder and AddFiles (and so
// behind "vxarc create"): worker threads deflate the entries' content into
// the archive, each entry into one zlib stream.
//
// Work is handed out in pieces of kArchivePieceSize bytes of content, largest
// entries first. An entry of at most one piece is read and deflated whole by
// one worker. A larger one is read in windows and its pieces are deflated on
// every worker at once (ArchiveDeflate.h), and joined in order into the
// entry's block as they come; at most a few pieces per worker
// are in flight, so memory stays flat whatever the entries' sizes.
#include <condition_variable>
#include <mutex>

#include "Core/Zips/Archive.h"

class ArchiveSourceOpener;

class ArchivePacker {
 public:
  ArchivePacker(Archive& archive, ArchiveSourceOpener& opener, ArchivePackObserver* observer);
  ArchivePacker(const ArchivePacker&) = delete;
  ArchivePacker& operator=(const ArchivePacker&) = delete;

  // Packs every item on up to `workers` threads, the calling one among them.
  // After the first failure (and its error line) no further item is started;
  // those under way are finished and stay in the archive. True when all
  // went in.
  bool Pack(const Array<ArchivePackItem>& items, int32 workers);

  struct Job;
  struct Worker;

 private:
  struct Task {
    Job* job = nullptr;  // null: start the item
    int32 item = -1;
    uint64 piece = 0;
  };

  static uint32 RunWorker(void* argument);
  void WorkLoop(Worker& worker);
  bool Take(Task& task);
  Job* Start(int32 item);
  void RunPiece(Worker& worker, Job& job, uint64 piece);
  void Deliver(Job& job, uint64 piece, uint8* bytes, uint64 size, uint32 adler, uint64 contentSize);
  void FailJob(Job& job, bool readFailed);
  int32 DropPendingPieces(Job& job);
  void Retire(int32 pieces);
  void StopAll();
  void DropFromQueue(Job& job);
  void Release(Job& job);
  void Finish(Job& job);

  Archive& archive;
  ArchiveSourceOpener& opener;
  ArchivePackObserver* observer;
  const Array<ArchivePackItem>* items = nullptr;
  Array<int32> order;  // largest first

  // Guards everything below: what is handed out next and what is in flight.
  std::mutex queueLock;
  std::condition_variable queueChanged;
  int32 nextItem = 0;
  int32 opening = 0;     // items being started, whose pieces may follow
  int32 inFlight = 0;    // pieces handed out and not yet in their block
  int32 inFlightLimit = 0;
  Job* activeHead = nullptr;  // entries with pieces still to hand out
  Job* activeTail = nullptr;
  bool failed = false;
};
