// The four generations behind GenerateTypeE's frame, which has checked the
// arguments (each path fits in 259 characters, not both are empty) and loaded
// the database decoder. Each returns the export's result.
#pragma once

namespace kelvor {

int GenerateMf(const char* mfFile);
int GenerateMfd(const char* mfdFile);
int GenerateRz(const char* rzFile);
int GenerateTdm(const char* mfFile, const char* mfdFile, const char* kind, const char* first, const char* last);

// Seals the finished type-E file of CurrentOutputPath with its bare EAD line;
// false when the line cannot be appended (the file is kept).
bool SealTypeEFile();

}  // namespace kelvor
