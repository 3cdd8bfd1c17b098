// The detail-tape tree the database decoder reads: the two MFD parts of the
// work folder and the two template databases, laid below
// ".\Arquivos de Trabalho\qt510\mfd". The MFD generation and the MFD mirror
// lay it the same way and report its steps with codes of their own.
#pragma once

namespace kelvor {

enum class MfdTreeStep { kDone, kPart1, kPart2, kMfdTemplate, kAtoTemplate };

// Creates the decoder's folders (one that exists is no failure; their outcome
// is not looked at), then copies mfd1.bin and mfd2.bin of the work folder into
// the MFD folder and the templates "Template_MFD.mdb" and
// "Template_Ato_COTEPE_17.mdb" of the current folder into its databases, each
// replacing a file of the same name. Returns the first copy that failed, or
// kDone.
MfdTreeStep LayMfdTree();

}  // namespace kelvor
