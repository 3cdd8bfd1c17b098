// Record files: a sequence of records, each a 4-byte little-endian payload
// length N followed by N bytes, numbered from 1, with no file header.
//
// The operations below report a failing step through ReportFailure with the
// value 3 and return false.
#pragma once

#include <cstdint>

namespace kelvor {

inline constexpr uint32_t kPrinterBlockSize = 60;
// How much of a file moves at once when one is copied into another.
inline constexpr uint32_t kRecordCopyPiece = 1u << 20;

// The length before a record's payload, as it is written and as it is read.
inline void PutLength(uint8_t out[4], uint32_t length) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
}
inline uint32_t RecordLength(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

// Whether an append may create its file. A producer that continues a file
// it made itself (a dump, a file it seals) asks for kMustExist: a file
// removed half-way must fail the step, not come back holding only the rest.
enum class AppendTarget { kCreateWhenMissing, kMustExist };

// Appends `data` to `path`: as a record when `raw` is false, as bare bytes
// when true. A write that fails or comes up short takes the file back to its
// earlier size. Codes: "55" open, "56" length, "57" data.
bool AppendToFile(const char* path, const void* data, uint32_t length, bool raw,
                  AppendTarget target = AppendTarget::kCreateWhenMissing);

// Appends the whole content of `source` to `target`, as one record or bare.
// The content moves in pieces, so memory does not grow with the file, and a
// failure half-way takes the target back to its earlier size.
// Codes: "58" open source, "59" read it, "60" it is empty, "61" the append.
bool AppendFileToFile(const char* target, const char* source, bool raw,
                      AppendTarget kind = AppendTarget::kCreateWhenMissing);

// Rewrites `path` so that it begins with the record of the 60 `block` bytes,
// followed by its previous content. The file is either wholly old or wholly
// new: the new content is built in the work folder's tmp.bin and put in place
// in one step. Codes: those of AppendToFile for tmp.bin, then those of
// AppendFileToFile.
bool PrependPrinterBlock(const uint8_t* block, const char* path);

// Deletes `folder` and everything below it. A link is deleted, never followed.
// True when all of it is gone; a failed entry does not stop the others. An
// entry that the folder listing leaves out stays, and so does its folder.
bool RemoveTree(const char* folder);

}  // namespace kelvor
