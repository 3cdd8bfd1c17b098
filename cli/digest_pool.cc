/*
 * Keeps a running MD5 of a file while the reader still works on the same bytes. Each posted buffer
 * gets a snapshot of the digest state before its first byte, then its bytes join the running
 * state, on a worker thread from the second buffer on. DigestBefore continues from that snapshot
 * in a private context, so it needn't wait for the whole buffer. Buffers must be posted in file
 * order.
 */
#include "digest_pool.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace kelvor::cli {
namespace {

constexpr size_t kPage = 4096;

}  // namespace

void DigestPool::FreeBytes::operator()(uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{kPage}); }

// Sizes round up to whole pages: 5000 becomes 8192, and 0 becomes 4096.
DigestPool::DigestPool(size_t bufferSize, size_t buffers)
    : bufferSize_((std::max<size_t>(bufferSize, 1) + kPage - 1) / kPage * kPage),
      buffers_(std::max<size_t>(buffers, 3)),
      queue_(buffers_.size()) {
  bytes_.reset(static_cast<uint8_t*>(::operator new[](bufferSize_ * buffers_.size(), std::align_val_t{kPage})));
  for (size_t i = 0; i < buffers_.size(); ++i) buffers_[i].data = bytes_.get() + i * bufferSize_;
  free_.reserve(buffers_.size());
  Begin();
}

DigestPool::~DigestPool() { End(); }

void DigestPool::Begin() {
  End();
  mbedtls_md5_init(&md5_);
  mbedtls_md5_starts_ret(&md5_);
}

void DigestPool::End() {
  {
    std::lock_guard lock(mutex_);
    // The worker tests this before its queue, so buffers still queued stay undigested.
    stop_ = true;
  }
  digestWakes_.notify_one();
  if (thread_.joinable()) thread_.join();
  // The thread is gone: nothing else touches the pool.
  stop_ = false;
  inline_ = false;
  posted_ = 0;
  queueHead_ = queued_ = 0;
  free_.clear();
  for (Buffer& buffer : buffers_) {
    buffer.started = false;
    buffer.holds = 0;
    buffer.at = buffer.size = 0;
    free_.push_back(&buffer);
  }
  cursorBuffer_ = nullptr;
  mbedtls_md5_free(&md5_);
  mbedtls_md5_free(&cursor_);
}

DigestPool::Buffer* DigestPool::Take() {
  std::unique_lock lock(mutex_);
  readerWakes_.wait(lock, [&] { return !free_.empty(); });
  Buffer* buffer = free_.back();
  free_.pop_back();
  buffer->holds = 1;
  buffer->started = false;
  return buffer;
}

void DigestPool::Post(Buffer* buffer, size_t size) {
  buffer->at = posted_;
  buffer->size = size;
  // The first buffer is digested before any thread exists, so md5_ passes to the worker without a
  // lock.
  bool first = posted_ == 0;
  posted_ += size;
  // A file of one buffer is digested as it is read: no thread for it.
  if (!thread_.joinable() && !inline_ && !first) {
    try {
      thread_ = std::thread([this] { Digest(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  if (!thread_.joinable()) {
    mbedtls_md5_clone(&buffer->start, &md5_);
    mbedtls_md5_update_ret(&md5_, buffer->data, size);
    std::lock_guard lock(mutex_);
    buffer->started = true;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The worker's own hold: the reader may release the buffer before it is digested.
    ++buffer->holds;
    // The ring cannot overflow, as a queued buffer is never free to be posted again. With 3 slots,
    // head 2 and one queued, the next goes to slot 0.
    queue_[(queueHead_ + queued_++) % queue_.size()] = buffer;
  }
  digestWakes_.notify_one();
}

void DigestPool::Release(Buffer* buffer) {
  // The buffer may be refilled with other bytes, which would make the cursor's state stale.
  if (cursorBuffer_ == buffer) cursorBuffer_ = nullptr;
  bool freed;
  {
    std::lock_guard lock(mutex_);
    Drop(buffer);
    freed = buffer->holds == 0;
  }
  if (freed) readerWakes_.notify_one();
}

void DigestPool::Drop(Buffer* buffer) {
  if (--buffer->holds == 0) free_.push_back(buffer);
}

void DigestPool::DigestBefore(Buffer* buffer, uint64_t at, uint8_t digest[16]) {
  // An earlier offset restarts from the snapshot, since MD5 cannot run backwards.
  if (cursorBuffer_ != buffer || cursorAt_ > at) {
    std::unique_lock lock(mutex_);
    readerWakes_.wait(lock, [&] { return buffer->started; });
    lock.unlock();
    // `start` stays as it is while the reader holds the buffer.
    mbedtls_md5_clone(&cursor_, &buffer->start);
    cursorBuffer_ = buffer;
    cursorAt_ = buffer->at;
  }
  // With the buffer at 8192 and the cursor at 8292, asking for 8492 adds 200 bytes from data +
  // 100.
  mbedtls_md5_update_ret(&cursor_, buffer->data + (cursorAt_ - buffer->at), static_cast<size_t>(at - cursorAt_));
  cursorAt_ = at;
  mbedtls_md5_context md5;
  mbedtls_md5_init(&md5);
  // Finishing ends a context, so a copy is finished and the cursor can go on.
  mbedtls_md5_clone(&md5, &cursor_);
  mbedtls_md5_finish_ret(&md5, digest);
  mbedtls_md5_free(&md5);
}

void DigestPool::Digest() {
  std::unique_lock lock(mutex_);
  for (;;) {
    digestWakes_.wait(lock, [&] { return stop_ || queued_ > 0; });
    if (stop_) return;
    Buffer* buffer = queue_[queueHead_];
    queueHead_ = (queueHead_ + 1) % queue_.size();
    --queued_;
    // Taken before the update below, and published under the lock, so a waiting DigestBefore can
    // proceed while these bytes are digested.
    mbedtls_md5_clone(&buffer->start, &md5_);
    buffer->started = true;
    lock.unlock();
    readerWakes_.notify_one();
    mbedtls_md5_update_ret(&md5_, buffer->data, buffer->size);
    lock.lock();
    Drop(buffer);
    if (buffer->holds == 0) readerWakes_.notify_one();
  }
}

}  // namespace kelvor::cli
