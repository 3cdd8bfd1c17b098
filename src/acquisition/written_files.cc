#include "acquisition/written_files.h"

#include "base/report_failure.h"
#include "platform/env.h"
#include "platform/system_errors.h"

namespace kelvor {

std::optional<WrittenFile> InputAmong(std::initializer_list<const char*> inputs,
                                      const std::vector<WrittenFile>& written) {
  Env& env = Env::Current();
  for (const char* input : inputs) {
    if (!input || !*input) continue;
    for (const WrittenFile& file : written)
      if (env.SameFile(input, file.path.c_str())) return file;
  }
  return std::nullopt;
}

int RefuseInput(const WrittenFile& file) {
  // The entry is that of the step that writes the file, which reports it
  // itself where it fails.
  return ReportFailureSaying(file.failure, nullptr, kErrorInUse);
}

}  // namespace kelvor
