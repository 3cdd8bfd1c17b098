// The merge of the combined (TDM) type-E file from the type-E files of an MF
// run and of an MFD run, read and written as text: every line written ends in
// CR LF, and a line's record type is its first three characters.
#pragma once

namespace kelvor {

enum class TdmMerge {
  kDone,
  kMfPartFailed,   // the MF part cannot be opened or read
  kMergedFailed,   // the merged file cannot be created or written
  kMfdPartFailed,  // the MFD part cannot be opened or read
};

// Writes `merged` (created or replaced): the MFD part's E01 lines before its
// first E02, with "TDM" at characters 113 to 115 (a shorter line unchanged),
// and that E02 line; then every line of the MF part, and then every line of
// the MFD part after its E02, that is no E01, E02 or EAD record. The other
// lines before the MFD part's E02 are dropped. The files are streamed: memory
// does not grow with them, and a line of any length is one line. When a step
// fails the merged file is deleted (LastError() keeps the failure's error).
TdmMerge MergeTdmParts(const char* mfPart, const char* mfdPart, const char* merged);

}  // namespace kelvor
