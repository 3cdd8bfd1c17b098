// The digest pool of kelvor check: a file posted in pieces of every size, the
// digest asked for before offsets of the buffers still held, against MD5 of
// the same bytes taken in one go.
#include "digest_pool.h"

#include <gtest/gtest.h>
#include <mbedtls/md5.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace kelvor::cli {
namespace {

using Digest = std::array<uint8_t, 16>;

Digest Md5(const std::vector<uint8_t>& bytes, size_t count) {
  Digest digest;
  mbedtls_md5_ret(bytes.data(), count, digest.data());
  return digest;
}

Digest Before(DigestPool& pool, DigestPool::Buffer* buffer, uint64_t at) {
  Digest digest;
  pool.DigestBefore(buffer, at, digest.data());
  return digest;
}

TEST(DigestPoolTest, TheDigestBeforeAnyOffsetOfAHeldBuffer) {
  std::mt19937 random(5);
  std::vector<uint8_t> file(60000);
  for (uint8_t& byte : file) byte = static_cast<uint8_t>(random());
  struct Case {
    const char* name;
    size_t buffers;
    size_t file;        // bytes of it posted
    size_t maxPiece;    // pieces of 1 to this many bytes
    bool holdPrevious;  // each buffer is kept until the next one is posted, and asked for then
  } cases[] = {
      {"one piece: no thread", 3, 1000, 1000, false},
      {"pieces of a few bytes", 3, 3000, 7, false},
      {"larger pieces, more buffers", 8, 60000, 4096, false},
      {"a buffer held while the next is posted", 3, 20000, 600, true},
  };
  DigestPool pool(4096, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DigestPool own(1, c.buffers);
    ASSERT_EQ(own.bufferSize(), 4096u);  // whole pages
    // The same pool serves one file after the other.
    for (DigestPool* p : {&own, &pool}) {
      p->Begin();
      DigestPool::Buffer* held = nullptr;
      uint64_t at = 0;
      while (at < c.file) {
        size_t size = std::min<size_t>(c.file - at, 1 + random() % c.maxPiece);
        DigestPool::Buffer* buffer = p->Take();
        ASSERT_EQ(reinterpret_cast<uintptr_t>(buffer->data) % 4096, 0u);
        std::memcpy(buffer->data, file.data() + at, size);
        p->Post(buffer, size);
        ASSERT_EQ(buffer->at, at);
        // Offsets rising, then one back: its start, some inside, its end.
        std::vector<uint64_t> offsets = {at, at + size / 3, at + size / 2, at + size, at + size / 3};
        for (uint64_t offset : offsets) EXPECT_EQ(Before(*p, buffer, offset), Md5(file, offset)) << offset;
        if (held) {
          EXPECT_EQ(Before(*p, held, held->at + held->size / 2), Md5(file, held->at + held->size / 2));
          p->Release(held);
          held = nullptr;
        }
        if (c.holdPrevious) held = buffer;
        else p->Release(buffer);
        at += size;
      }
      // A held buffer goes back with the file.
      p->End();
    }
  }
}

// The file ends while the digest is far behind, with buffers held: the
// thread ends without taking the rest, and the pool starts over.
TEST(DigestPoolTest, EndsWhileTheDigestIsBehind) {
  std::vector<uint8_t> file(3 * 4096, 'x');
  DigestPool pool(4096, 4);
  for (int round = 0; round < 3; ++round) {
    pool.Begin();
    DigestPool::Buffer* first = nullptr;
    for (int i = 0; i < 3; ++i) {
      DigestPool::Buffer* buffer = pool.Take();
      std::memcpy(buffer->data, file.data() + i * 4096, 4096);
      pool.Post(buffer, 4096);
      if (i == 0) first = buffer;
      else if (round != 1) pool.Release(buffer);
    }
    if (round == 2) {
      EXPECT_EQ(Before(pool, first, 100), Md5(file, 100));
    }
    pool.End();
  }
  pool.Begin();
  DigestPool::Buffer* buffer = pool.Take();
  buffer->data[0] = 'x';
  pool.Post(buffer, 1);
  EXPECT_EQ(Before(pool, buffer, 1), Md5(file, 1));
}

}  // namespace
}  // namespace kelvor::cli
