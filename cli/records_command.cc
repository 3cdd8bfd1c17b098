// kelvor records FILE: the records of a record file.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/record_listing.h"
#include "commands.h"
#include "paths.h"
#include "platform/env.h"
#include "platform/text.h"

namespace kelvor::cli {
namespace {

int ListRecords(const std::string& path) {
  std::string shown = Cp1252ToUtf8(path);
  auto file = Env::Current().Open(path.c_str(), FileMode::kRead);
  if (!file) {
    std::fprintf(stderr, "kelvor: cannot open %s: %s\n", shown.c_str(), ErrorText(LastError()).c_str());
    return 1;
  }
  uint64_t size = 0;
  if (!file->Size(&size)) {
    std::fprintf(stderr, "kelvor: cannot read %s: %s\n", shown.c_str(), ErrorText(LastError()).c_str());
    return 1;
  }
  std::printf("record\toffset\tlength\n");
  // A file may hold hundreds of millions of records: each line is formatted
  // by hand, printf would take most of the time.
  RecordWalk walk = WalkRecords(*file, size, [](const RecordEntry& entry) {
    char line[80];
    char* at = std::to_chars(line, line + 20, entry.number).ptr;
    *at++ = '\t';
    at = std::to_chars(at, at + 20, entry.offset).ptr;
    *at++ = '\t';
    at = std::to_chars(at, at + 20, entry.length).ptr;
    if (entry.eadLine) {
      std::memcpy(at, "\tEAD line", 9);
      at += 9;
    }
    *at++ = '\n';
    std::fwrite(line, 1, static_cast<size_t>(at - line), stdout);
  });
  switch (walk.end) {
    case RecordWalkEnd::kComplete: return 0;
    case RecordWalkEnd::kCutInLength:
      std::printf("file ends inside the length of record %u at offset %" PRIu64 "\n", walk.number, walk.offset);
      return 1;
    case RecordWalkEnd::kCutInRecord:
      std::printf("file ends inside record %u at offset %" PRIu64 ": length %u, %" PRIu64 " bytes present\n",
                  walk.number, walk.offset, walk.length, walk.present);
      return 1;
    case RecordWalkEnd::kReadFailed: break;
  }
  std::fprintf(stderr, "kelvor: cannot read %s: %s\n", shown.c_str(), ErrorText(LastError()).c_str());
  return 1;
}

CommandRegistration records([](CLI::App& app) {
  auto* command = app.add_subcommand("records", "List the records of a record file (memory dump, RZ file)");
  auto path = std::make_shared<std::string>();
  command->add_option("FILE", *path, "the record file")->required();
  command->callback([path] {
    if (int status = ListRecords(LibraryPath(*path))) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli
