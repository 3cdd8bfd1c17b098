// A file read in order through a fixed pool of buffers, whose MD5 digest a
// thread of its own takes beside the reader: kelvor check reads and checks
// the records while the digest follows, and asks for the digest of the bytes
// before an EAD line once it has found one. Memory stays the pool's whatever
// the file's size.
#pragma once

#include <mbedtls/md5.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvor::cli {

class DigestPool {
 public:
  struct Buffer {
    uint8_t* data = nullptr;  // page-aligned, of the pool's buffer size
    uint64_t at = 0;          // the file offset of data[0], once posted
    size_t size = 0;          // the bytes posted

   private:
    friend class DigestPool;
    mbedtls_md5_context start{};  // the digest of the bytes before `at`, once `started`
    bool started = false;
    int holds = 0;  // the reader's and the digest's
  };

  // `buffers` (at least 3) buffers of `bufferSize` bytes, rounded up to whole
  // pages: a buffer of its own starting on a page boundary is copied into by
  // the kernel much faster than one starting a few bytes past one, where a
  // block of 128 KiB or more from the heap would.
  DigestPool(size_t bufferSize, size_t buffers);
  ~DigestPool();
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;

  size_t bufferSize() const { return bufferSize_; }

  // Starts a file at its offset 0, every buffer free.
  void Begin();
  // Ends the file: the digest's thread ends (it leaves what it had not taken
  // yet) and every buffer is free again, held or not. Called on every way out
  // of a file; Begin starts the next.
  void End();

  // A free buffer for the reader to fill, held by the reader; waits while
  // every buffer is held or waits for the digest.
  Buffer* Take();
  // `buffer` holds the file's next `size` bytes (not 0): the digest takes
  // them. The reader keeps its hold until it releases the buffer. A file of
  // one buffer is digested here; past it, on the digest's thread (or here,
  // should no thread start).
  void Post(Buffer* buffer, size_t size);
  // Gives up the reader's hold of a buffer it took.
  void Release(Buffer* buffer);

  // The MD5 digest of the file's bytes before the offset `at`, which lies in
  // `buffer` or at its end; the reader holds `buffer`, posted. Waits until
  // the digest has reached the buffer. Asked again in the same buffer at a
  // later offset, it digests only the bytes in between.
  void DigestBefore(Buffer* buffer, uint64_t at, uint8_t digest[16]);

 private:
  void Digest();              // the thread's loop
  void Drop(Buffer* buffer);  // one hold less, under the lock

  struct FreeBytes {
    void operator()(uint8_t* bytes) const;
  };
  const size_t bufferSize_;
  std::unique_ptr<uint8_t[], FreeBytes> bytes_;
  std::vector<Buffer> buffers_;

  std::mutex mutex_;
  std::condition_variable readerWakes_, digestWakes_;
  // Under mutex_: the buffers free, and those posted that the digest has not
  // taken, oldest first (a ring of the pool's size).
  std::vector<Buffer*> free_;
  std::vector<Buffer*> queue_;
  size_t queueHead_ = 0, queued_ = 0;
  bool stop_ = false;

  // The digest of the bytes posted so far: the thread's alone while it runs.
  mbedtls_md5_context md5_{};
  std::thread thread_;
  bool inline_ = false;  // no thread would start: the reader digests
  uint64_t posted_ = 0;  // the file's bytes posted

  // The reader's own: the digest up to `cursorAt` within `cursorBuffer`.
  Buffer* cursorBuffer_ = nullptr;
  uint64_t cursorAt_ = 0;
  mbedtls_md5_context cursor_{};
};

}  // namespace kelvor::cli
