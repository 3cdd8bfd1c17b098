// The four generations behind GenerateTypeE's frame, which has checked the
// arguments (each path fits in 259 characters, not both are empty) and loaded
// the database decoder. Each returns the export's result.
#pragma once

#include <vector>

#include "acquisition/written_files.h"

namespace kelvor {

int GenerateMf(const char* mfFile);
int GenerateMfd(const char* mfdFile);
int GenerateRz(const char* rzFile);
int GenerateTdm(const char* mfFile, const char* mfdFile, const char* kind, const char* first, const char* last);

// What each generation writes, replaces or deletes on its way, with the
// step's failure: an input that is one of them is refused before the run.
// The names of the run's own files are those of the current second.
std::vector<WrittenFile> MfRunWrites(const char* mfFile);
std::vector<WrittenFile> MfdRunWrites(const char* mfdFile);
std::vector<WrittenFile> RzRunWrites(const char* rzFile);

// Adds the E-files of `folder` to `files`, with `failure`.
void AddEFiles(std::vector<WrittenFile>* files, const char* folder, FailureCode failure);

// Seals the finished type-E file of CurrentOutputPath with its bare EAD line;
// false when the line cannot be appended (the file is kept).
bool SealTypeEFile();

}  // namespace kelvor
