#pragma once
// Reads an open file front to back in fixed pieces on a thread of its own,
// one piece ahead of the code that consumes them, so the device (or the page
// cache) and the consumer's work run at the same time. Two pieces are all the
// memory it takes, whatever the file's size.
//
// When no thread can be started the pieces are read on the consumer's thread
// as it asks for them: slower, same results.
#include <atomic>
#include <semaphore>

#include "Core/Lib/Types.h"
#include "Core/Platform/Thread.h"

struct File;

class FileReadAhead {
 public:
  // Reads `size` bytes of `file` from its current position in pieces of
  // `pieceSize` bytes (the last one may be shorter). The file belongs to the
  // reader until it is destroyed.
  FileReadAhead(File* file, uint64 size, uint64 pieceSize);
  // Stops the reading thread, if still running, and frees the pieces.
  ~FileReadAhead();
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;

  // The next piece, valid until the next call. False once all `size` bytes
  // were handed out, or when a read failed or the file ended early (Failed()
  // then tells; the file layer has reported a failed call).
  bool Next(const uint8*& data, uint64& pieceBytes);
  bool Failed() const { return failed; }

 private:
  struct Piece {
    uint8* data = nullptr;
    uint64 size = 0;
    bool complete = false;  // the whole requested size was read
  };

  static uint32 ReadRoutine(void* self);
  // Reads the piece with the given sequence number; false when it came short.
  bool ReadPiece(uint64 sequence);

  File* file;
  uint64 size;
  uint64 pieceSize;
  Piece pieces[2];
  // Pieces the reader may fill, and pieces filled for the consumer.
  std::counting_semaphore<> emptyPieces{2};
  std::counting_semaphore<> filledPieces{0};
  std::atomic<bool> stopping{false};
  Platform::ThreadHandle thread = nullptr;
  uint64 handedOut = 0;   // bytes given to the consumer
  uint64 consumed = 0;    // pieces given to the consumer
  bool holding = false;   // the consumer has a piece it has not given back
  bool failed = false;
};
