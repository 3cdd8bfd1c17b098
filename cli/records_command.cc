// kelvor records FILE: the records of a record file.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/record_file.h"
#include "commands.h"
#include "paths.h"
#include "platform/env.h"
#include "platform/text.h"
#include "signature/ead_form.h"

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
  uint64_t offset = 0;
  for (uint32_t number = 1; offset < size; ++number) {
    uint8_t prefix[4];
    uint32_t got = 0;
    if (!file->Seek(static_cast<int64_t>(offset), SeekFrom::kBegin, nullptr) || !file->Read(prefix, 4, &got)) {
      std::fprintf(stderr, "kelvor: cannot read %s: %s\n", shown.c_str(), ErrorText(LastError()).c_str());
      return 1;
    }
    if (got < 4) {
      std::printf("file ends inside the length of record %u at offset %" PRIu64 "\n", number, offset);
      return 1;
    }
    uint32_t length = RecordLength(prefix);
    uint64_t left = size - offset - 4;
    if (length > left) {
      std::printf("file ends inside record %u at offset %" PRIu64 ": length %u, %" PRIu64 " bytes present\n", number,
                  offset, length, left);
      return 1;
    }
    const char* note = "";
    if (length == kEadLineSize) {
      uint8_t line[kEadLineSize];
      if (file->Read(line, kEadLineSize, &got) && got == kEadLineSize && IsEadLine(line, got)) note = "\tEAD line";
    }
    std::printf("%u\t%" PRIu64 "\t%u%s\n", number, offset, length, note);
    offset += 4 + static_cast<uint64_t>(length);
  }
  return 0;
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
