// The detail-tape tree the database decoder reads: the two MFD parts of the
// work folder and the two template databases, laid below
// ".\Arquivos de Trabalho\qt510\mfd". The MFD generation and the MFD mirror
// lay it the same way and report its steps with codes of their own.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "acquisition/written_files.h"

namespace kelvor {

enum class MfdTreeStep { kDone, kPart1, kPart2, kMfdTemplate, kAtoTemplate };

// Creates the decoder's folders (one that exists is no failure; their outcome
// is not looked at), then copies mfd1.bin and mfd2.bin of the work folder into
// the MFD folder and the templates "Template_MFD.mdb" and
// "Template_Ato_COTEPE_17.mdb" of the current folder into its databases, each
// replacing a file of the same name. Returns the first copy that failed, or
// kDone.
MfdTreeStep LayMfdTree();

// The files that LayMfdTree writes, in the order of its steps: the two parts,
// then the two databases.
std::array<std::string, 4> MfdTreeFiles();

// Adds them to `files`, each with the failure of its step in `failures` (the
// order of MfdTreeFiles).
void AddMfdTreeFiles(std::vector<WrittenFile>* files, const std::array<FailureCode, 4>& failures);

}  // namespace kelvor
