// The files a call writes, known before it starts, so that an input that is
// one of them is refused before anything is touched: a generation run on its
// own work file would truncate the host's file, then delete it.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/failure_codes.h"

namespace kelvor {

// A file that a step of the call writes, replaces or deletes, with the
// failure that step reports.
struct WrittenFile {
  std::string path;
  FailureCode failure;
};

// The first file of `written` that one of `inputs` is (the same file by its
// identity, also through links; an empty input is none), if any.
std::optional<WrittenFile> InputAmong(std::initializer_list<const char*> inputs,
                                      const std::vector<WrittenFile>& written);

// Reports the step of `file` as failed, with the system error of a file in
// use, and returns its result.
int RefuseInput(const WrittenFile& file);

}  // namespace kelvor
