#include "Core/Framework/FS/FileReadAhead.h"

#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/Mem/Mem.h"

FileReadAhead::FileReadAhead(File* file, uint64 size, uint64 pieceSize)
    : file(file), size(size), pieceSize(pieceSize) {
  uint64 bytes = size < pieceSize ? size : pieceSize;
  for (Piece& piece : pieces)
    piece.data = static_cast<uint8*>(Mem::Alloc(Mem::kHeapFS, size_t(bytes > 0 ? bytes : 1), 0, __FILE__, __LINE__));
  // One piece or less gains nothing from a second thread.
  if (size <= pieceSize) return;
  uint32 id = 0;
  if (Platform::CreateThread("FileReadAhead", &ReadRoutine, this, 0, thread, id).Failed()) {
    thread = nullptr;
    return;
  }
  int32 previous = 0;
  if (Platform::ResumeThread(thread, previous).Failed()) {
    // A thread that never runs is never waited for: release it and read here.
    Platform::CloseThread(thread);
    thread = nullptr;
  }
}

FileReadAhead::~FileReadAhead() {
  if (thread) {
    // The reader may be waiting for a piece to fill: let it see the stop.
    stopping.store(true);
    emptyPieces.release(2);
    Platform::WaitThread(thread);
    Platform::CloseThread(thread);
  }
  for (Piece& piece : pieces) Mem::Free(Mem::kHeapFS, piece.data, __FILE__, __LINE__);
}

bool FileReadAhead::ReadPiece(uint64 sequence) {
  Piece& piece = pieces[sequence & 1];
  uint64 offset = sequence * pieceSize;
  uint64 request = size - offset < pieceSize ? size - offset : pieceSize;
  piece.size = file->Read(piece.data, request);
  piece.complete = piece.size == request;
  return piece.complete;
}

uint32 FileReadAhead::ReadRoutine(void* argument) {
  FileReadAhead* self = static_cast<FileReadAhead*>(argument);
  for (uint64 sequence = 0; sequence * self->pieceSize < self->size; ++sequence) {
    self->emptyPieces.acquire();
    if (self->stopping.load()) return 0;
    bool complete = self->ReadPiece(sequence);
    self->filledPieces.release();
    // The consumer stops at a short piece: nothing after it is wanted.
    if (!complete) return 0;
  }
  return 0;
}

bool FileReadAhead::Next(const uint8*& data, uint64& pieceBytes) {
  if (holding) {
    holding = false;
    if (thread) emptyPieces.release();
  }
  if (failed || handedOut == size) return false;
  uint64 sequence = consumed++;
  if (thread) {
    filledPieces.acquire();
  } else {
    ReadPiece(sequence);
  }
  const Piece& piece = pieces[sequence & 1];
  if (!piece.complete) {
    failed = true;
    return false;
  }
  holding = true;
  handedOut += piece.size;
  data = piece.data;
  pieceBytes = piece.size;
  return true;
}
