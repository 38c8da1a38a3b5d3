#include "Core/Zips/ArchivePacker.h"

#include <algorithm>
#include <atomic>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/Thread/Thread.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Zips/ArchiveDeflate.h"
#include "Core/Zips/ArchiveSource.h"

namespace {

// Pieces in flight per worker: enough that no worker waits for another's
// piece to be joined, few enough that memory stays small.
constexpr int32 kPiecesInFlightPerWorker = 3;

uint8* AllocateBytes(uint64 size) {
  return static_cast<uint8*>(Mem::Alloc(Mem::kHeapArchive, size_t(size ? size : 1), 0, __FILE__, __LINE__));
}

void FreeBytes(uint8* bytes) {
  if (bytes) Mem::Free(Mem::kHeapArchive, bytes, __FILE__, __LINE__);
}

}  // namespace

// One deflated piece waiting for the pieces before it.
struct PendingPiece {
  uint8* bytes = nullptr;
  uint64 size = 0;
  uint32 adler = 0;
  uint64 contentSize = 0;
};

struct ArchivePacker::Job {
  // Set when the job starts, read-only afterwards.
  const ArchivePackItem* item = nullptr;
  String shownName;
  String slashedName;
  String scratchFile;  // the name's scratch file, claimed when used
  ArchiveSource* source = nullptr;
  uint64 size = 0;
  uint64 pieceCount = 1;

  // Handed out under the queue lock.
  uint64 nextPiece = 1;
  Job* nextActive = nullptr;

  // The holders: every piece handed out, and the queue while it still hands
  // out pieces. The last one to let go finishes the job.
  std::atomic<int32> holders{1};

  // Guarded by lock: the block as it grows.
  std::mutex lock;
  ByteBuffer* memoryBlock = nullptr;
  File* scratch = nullptr;
  String scratchName;  // what OpenFileWrite made of scratchFile
  uint64 nextToJoin = 0;
  uint64 compressedSize = 0;
  uint32 adler = 1;
  bool failed = false;
  // Pieces deflated ahead of their turn, by piece number modulo the limit.
  PendingPiece* pending = nullptr;
  int32 pendingSlots = 0;
};

// What one worker keeps from piece to piece.
struct ArchivePacker::Worker {
  ArchivePacker* packer = nullptr;
  // The caller's output routing, which the helper threads take over.
  uint32 outputFlags = 0;
  OutputHook outputHook = nullptr;
  uint32 outputHookData = 0;
  uint8* window = nullptr;  // the dictionary and one piece of content
  ArchiveDeflater deflater;

  ~Worker() { FreeBytes(window); }
};

ArchivePacker::ArchivePacker(Archive& archive, ArchiveSourceOpener& opener, ArchivePackObserver* observer)
    : archive(archive), opener(opener), observer(observer) {}

bool ArchivePacker::Pack(const Array<ArchivePackItem>& toPack, int32 workers) {
  items = &toPack;
  order.Clear();
  uint64 pieces = 0;
  for (int32 i = 0; i < toPack.Count(); ++i) {
    order.Add(i);
    uint64 size = toPack[i].size;
    pieces += size > kArchivePieceSize ? (size + kArchivePieceSize - 1) / kArchivePieceSize : 1;
  }
  // Largest first, so no worker is left with a big entry at the end.
  std::stable_sort(order.begin(), order.end(),
                   [&toPack](int32 a, int32 b) { return toPack[a].size > toPack[b].size; });
  if (workers < 1) workers = 1;
  if (workers > kMaxWaitableThreads - 1) workers = kMaxWaitableThreads - 1;
  if (uint64(workers) > pieces) workers = int32(pieces < 1 ? 1 : pieces);
  inFlightLimit = workers * kPiecesInFlightPerWorker;

  // The calling thread is one of the workers; the others get threads.
  Worker* all = VX_NEW_ARRAY(Mem::kHeapArchive, Worker, uint32(workers));
  ThreadData threads[kMaxWaitableThreads];
  for (int32 i = 0; i < workers; ++i) {
    all[i].packer = this;
    all[i].outputFlags = Output_GetThreadFlags();
    Output_GetThreadHook(all[i].outputHook, all[i].outputHookData);
    if (i == 0) continue;
    NarrowFormat name(_n("AddFile {0}"));
    name << i;
    Thread_Create(name.Data(), &RunWorker, kThreadPriorityNormal, &all[i], threads[i - 1]);
  }
  Thread_ResumeAll(threads, workers - 1);
  WorkLoop(all[0]);
  Thread_WaitAll(workers - 1, threads);
  Thread_CloseAll(threads, workers - 1);
  VX_DELETE_ARRAY(Mem::kHeapArchive, all);
  return !failed;
}

uint32 ArchivePacker::RunWorker(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  // Error lines of the work go where the caller's go.
  Output_SetThreadFlags(worker.outputFlags);
  Output_SetThreadHook(worker.outputHook, worker.outputHookData);
  if (worker.packer->observer) worker.packer->observer->OnWorkerStart();
  worker.packer->WorkLoop(worker);
  return 0;
}

void ArchivePacker::WorkLoop(Worker& worker) {
  Task task;
  while (Take(task)) {
    Job* job = task.job;
    if (!job) {
      job = Start(task.item);
      if (!job) continue;
    }
    RunPiece(worker, *job, task.piece);
  }
}

// Pieces of entries already started come first, in order, then the next
// entry (none after a failure). Waits while too many pieces are in flight,
// or while nothing is left to hand out but an entry being started may still
// bring pieces.
bool ArchivePacker::Take(Task& task) {
  std::unique_lock<std::mutex> guard(queueLock);
  for (;;) {
    if (inFlight < inFlightLimit) {
      if (Job* job = activeHead) {
        task.job = job;
        task.piece = job->nextPiece++;
        // The piece holds the job; the queue lets go once it handed out the
        // last one (and cannot be the last holder, with the piece's hold).
        job->holders.fetch_add(1);
        if (job->nextPiece == job->pieceCount) {
          activeHead = job->nextActive;
          if (!activeHead) activeTail = nullptr;
          job->holders.fetch_sub(1);
        }
        ++inFlight;
        return true;
      }
      if (nextItem < order.Count() && !failed) {
        task.job = nullptr;
        task.item = order[nextItem++];
        task.piece = 0;
        ++opening;
        ++inFlight;
        return true;
      }
      if (opening == 0) return false;
    }
    queueChanged.wait(guard);
  }
}

// Checks the name, opens the source and the block's destination, and makes
// the entry's further pieces available to the other workers. Null, after the
// error line, when the entry cannot be added.
ArchivePacker::Job* ArchivePacker::Start(int32 itemIndex) {
  const ArchivePackItem& item = (*items)[itemIndex];
  Job* job = VX_NEW(Mem::kHeapArchive, Job);
  job->item = &item;
  bool started = archive.CheckNewEntry(item.name, job->shownName, job->slashedName, job->scratchFile);
  if (started) {
    job->source = opener.Open(item.source);
    if (!job->source) {
      Output_Error(Format(_("Failed to open '{0}'")) << FS_ShownName(item.source));
      started = false;
    }
  }
  if (started) {
    job->size = job->source->Size();
    if (job->size > kArchivePieceSize)
      job->pieceCount = (job->size + kArchivePieceSize - 1) / kArchivePieceSize;
    if (job->size < Archive::kScratchThreshold) {
      job->memoryBlock = VX_NEW(Mem::kHeapArchive, ByteBuffer, Mem::kHeapArchive);
      // Pieces are appended as they come; one reservation holds them all.
      if (job->pieceCount > 1) job->memoryBlock->Reserve(uint32(ArchiveDeflater::WholeBound(job->size)));
    } else if (!archive.ClaimScratchFile(job->scratchFile)) {
      Output_Error(Format(_("'{0}' already exists")) << job->shownName);
      started = false;
    } else {
      job->scratch = FS_Core::OpenFileWrite(job->scratchFile);
      if (!job->scratch) {
        Output_Error(Format(_("Failed to open scratch file '{0}'")) << job->scratchFile);
        archive.ReleaseScratchFile(job->scratchFile);
        started = false;
      } else {
        job->scratchName = job->scratch->name;
      }
    }
  }
  if (started && job->pieceCount > 1) {
    job->pendingSlots = inFlightLimit;
    job->pending = VX_NEW_ARRAY(Mem::kHeapArchive, PendingPiece, uint32(inFlightLimit));
  }

  std::lock_guard<std::mutex> guard(queueLock);
  --opening;
  if (!started) {
    --inFlight;
    failed = true;
  } else if (job->pieceCount > 1) {
    job->holders.fetch_add(1);  // the queue's hold
    if (activeTail) activeTail->nextActive = job;
    else activeHead = job;
    activeTail = job;
  }
  queueChanged.notify_all();
  if (!started) {
    VX_DELETE(Mem::kHeapArchive, job->memoryBlock);
    VX_DELETE(Mem::kHeapArchive, job->source);
    VX_DELETE(Mem::kHeapArchive, job);
    return nullptr;
  }
  return job;
}

void ArchivePacker::RunPiece(Worker& worker, Job& job, uint64 piece) {
  uint64 offset = piece * kArchivePieceSize;
  uint64 contentSize = job.size - offset < kArchivePieceSize ? job.size - offset : kArchivePieceSize;
  uint32 dictionarySize = piece > 0 ? kArchiveDictionarySize : 0;
  if (!worker.window) worker.window = AllocateBytes(kArchiveDictionarySize + kArchivePieceSize);

  bool skip;
  {
    // An entry that failed already needs none of its other pieces.
    std::lock_guard<std::mutex> guard(job.lock);
    skip = job.failed;
  }
  if (skip) {
    FailJob(job, false);
    return;
  }
  if (!job.source->ReadAt(offset - dictionarySize, worker.window, dictionarySize + contentSize)) {
    FailJob(job, true);
    return;
  }
  const uint8* content = worker.window + dictionarySize;
  bool deflated;
  uint8* bytes;
  uint64 produced = 0;
  if (job.pieceCount == 1) {
    bytes = AllocateBytes(ArchiveDeflater::WholeBound(contentSize));
    deflated = worker.deflater.DeflateWhole(content, contentSize, bytes, produced, job.shownName);
  } else {
    bytes = AllocateBytes(ArchiveDeflater::PieceBound(contentSize));
    deflated = worker.deflater.DeflatePiece(worker.window, dictionarySize, content, contentSize,
                                            piece + 1 == job.pieceCount, bytes, produced, job.shownName);
  }
  if (!deflated) {
    FreeBytes(bytes);
    FailJob(job, false);
    return;
  }
  uint32 adler = job.pieceCount == 1 ? 0 : Archive_Adler32(1, content, contentSize);
  if (observer) observer->OnBytesPacked(contentSize);
  Deliver(job, piece, bytes, produced, adler, contentSize);
}

namespace {

// Appends to the entry's block; false when the scratch file refused (the
// file layer has said why).
bool AppendToBlock(ArchivePacker::Job& job, const uint8* bytes, uint64 size);

}  // namespace

// Joins the piece, and every piece that waited for it, to the block.
void ArchivePacker::Deliver(Job& job, uint64 piece, uint8* bytes, uint64 size, uint32 adler,
                            uint64 contentSize) {
  int32 retired = 0;
  bool writeFailed = false;
  {
    std::lock_guard<std::mutex> guard(job.lock);
    if (job.failed) {
      FreeBytes(bytes);
      retired = 1;
    } else if (job.pieceCount == 1) {
      // The block is kept until the commit: exactly its size, no spare room.
      if (job.memoryBlock) job.memoryBlock->SetGranularity(uint32(size));
      writeFailed = !AppendToBlock(job, bytes, size);
      job.compressedSize = size;
      job.nextToJoin = 1;
      FreeBytes(bytes);
      retired = 1;
    } else {
      PendingPiece& slot = job.pending[piece % uint64(job.pendingSlots)];
      slot.bytes = bytes;
      slot.size = size;
      slot.adler = adler;
      slot.contentSize = contentSize;
      for (;;) {
        PendingPiece& next = job.pending[job.nextToJoin % uint64(job.pendingSlots)];
        if (!next.bytes || writeFailed) break;
        bool first = job.nextToJoin == 0;
        if (first) writeFailed = !AppendToBlock(job, kArchiveZlibHeader, sizeof(kArchiveZlibHeader));
        if (!writeFailed) writeFailed = !AppendToBlock(job, next.bytes, next.size);
        job.compressedSize += next.size + (first ? sizeof(kArchiveZlibHeader) : 0);
        job.adler = first ? next.adler : Archive_Adler32Combine(job.adler, next.adler, next.contentSize);
        FreeBytes(next.bytes);
        next = PendingPiece();
        ++job.nextToJoin;
        ++retired;
      }
    }
    if (writeFailed) {
      job.failed = true;
      retired += DropPendingPieces(job);
    }
  }
  if (writeFailed) {
    DropFromQueue(job);
    StopAll();
  }
  Retire(retired);
  Release(job);
}

// Frees the pieces of a failed entry deflated ahead of their turn; the
// caller holds the job's lock. Returns how many pieces were dropped.
int32 ArchivePacker::DropPendingPieces(Job& job) {
  int32 dropped = 0;
  for (int32 i = 0; i < job.pendingSlots; ++i) {
    if (!job.pending[i].bytes) continue;
    FreeBytes(job.pending[i].bytes);
    job.pending[i] = PendingPiece();
    ++dropped;
  }
  return dropped;
}

// A piece that could not be read or deflated: the entry is not added, and
// the pieces deflated ahead of it are dropped. Several pieces may fail at
// once; the entry's read failure is told once.
void ArchivePacker::FailJob(Job& job, bool readFailed) {
  int32 retired = 1;
  {
    std::lock_guard<std::mutex> guard(job.lock);
    if (readFailed && !job.failed)
      Output_Error(Format(_("Failed to read '{0}'")) << FS_ShownName(job.item->source));
    job.failed = true;
    retired += DropPendingPieces(job);
  }
  DropFromQueue(job);
  StopAll();
  Retire(retired);
  Release(job);
}

void ArchivePacker::Retire(int32 pieces) {
  if (pieces == 0) return;
  std::lock_guard<std::mutex> guard(queueLock);
  inFlight -= pieces;
  queueChanged.notify_all();
}

// After a failure no further entry is started; those under way are
// finished (a failed one has left the queue).
void ArchivePacker::StopAll() {
  std::lock_guard<std::mutex> guard(queueLock);
  failed = true;
  queueChanged.notify_all();
}

// A failed entry's remaining pieces are not handed out any more.
void ArchivePacker::DropFromQueue(Job& job) {
  bool dropped = false;
  {
    std::lock_guard<std::mutex> guard(queueLock);
    Job* previous = nullptr;
    for (Job* at = activeHead; at; previous = at, at = at->nextActive) {
      if (at != &job) continue;
      if (previous) previous->nextActive = at->nextActive;
      else activeHead = at->nextActive;
      if (activeTail == at) activeTail = previous;
      dropped = true;
      break;
    }
  }
  // The caller still holds the job, so this is never the last hold.
  if (dropped) job.holders.fetch_sub(1);
}

void ArchivePacker::Release(Job& job) {
  if (job.holders.fetch_sub(1) == 1) Finish(job);
}

// Runs once, when nothing holds the job any more: the entry goes into the
// table if every piece was joined, otherwise all it left behind goes.
void ArchivePacker::Finish(Job& job) {
  bool complete = !job.failed && job.nextToJoin == job.pieceCount;
  if (complete && job.pieceCount > 1) {
    uint8 trailer[kArchiveZlibTrailerSize];
    Archive_PutZlibTrailer(job.adler, trailer);
    complete = AppendToBlock(job, trailer, sizeof(trailer));
    job.compressedSize += sizeof(trailer);
  }
  FS_Core::CloseFile(job.scratch);
  job.scratch = nullptr;
  VX_DELETE(Mem::kHeapArchive, job.source);
  VX_DELETE_ARRAY(Mem::kHeapArchive, job.pending);

  if (complete) {
    ByteBuffer* block = job.memoryBlock;
    if (block && block->Size() != block->Capacity()) {
      // Kept until the commit: give back the room reserved for the content.
      ByteBuffer* trimmed = VX_NEW(Mem::kHeapArchive, ByteBuffer, Mem::kHeapArchive);
      trimmed->SetGranularity(block->Size());
      trimmed->Append(block->Data(), block->Size());
      VX_DELETE(Mem::kHeapArchive, block);
      block = trimmed;
    }
    ArchiveTOCEntry entry;
    entry.name = NarrowString(job.slashedName.ToRef());
    entry.scratchPath = static_cast<String&&>(job.scratchName);
    entry.memoryBlock = block;
    entry.compressedSize = job.compressedSize;
    entry.uncompressedSize = job.size;
    archive.AddEntry(static_cast<ArchiveTOCEntry&&>(entry), job.shownName);
  } else {
    VX_DELETE(Mem::kHeapArchive, job.memoryBlock);
    if (!job.scratchName.IsEmpty()) {
      FS_Core::RemoveFile(job.scratchName, true);
      archive.ReleaseScratchFile(job.scratchFile);
    }
    if (!job.failed) StopAll();
  }
  VX_DELETE(Mem::kHeapArchive, &job);
}

namespace {

bool AppendToBlock(ArchivePacker::Job& job, const uint8* bytes, uint64 size) {
  if (job.memoryBlock) {
    job.memoryBlock->Append(bytes, uint32(size));
    return true;
  }
  return job.scratch->Write(bytes, size) == size;
}

}  // namespace
