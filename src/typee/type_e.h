// The type-E generation: the type-E file (records E01 to E21 of the Ato
// COTEPE/ICMS 17/04 layout) of a memory dump, written into
// ".\Arquivos TXT Formatados" and sealed with its EAD line.
#pragma once

namespace kelvor {

// `memory` is read as atoi reads it: 0 the MF dump `mfFile`, 1 the MFD dump
// `mfdFile`, 2 both together (TDM), 3 the RZ file `mfdFile`. `kind`, `first`
// and `last` (each may be null) are not used by the generation. Every text
// may be null (taken as empty). Results: 0 written and sealed; 3 the
// arguments, the decoder set-up, the model or a decoding step failed; 5 a file
// step failed. The file's path goes into CurrentOutputPath once it is named.
int GenerateTypeE(const char* mfFile, const char* mfdFile, const char* memory, const char* kind, const char* first,
                  const char* last);

}  // namespace kelvor
