// The folder tree below the current directory that the library writes into.
// Texts are Windows-1252: "Bin\xE1rios" holds the single byte E1.
#pragma once

#include <string>

namespace kelvor {

inline constexpr const char* kWorkFolder = ".\\Arquivos de Trabalho";
inline constexpr const char* kDumpFolder = ".\\Arquivos Bin\xE1rios";
inline constexpr const char* kTempBlockFile = ".\\Arquivos de Trabalho\\tmp.bin";
// The fiscal memory's image: the decoder library leaves there what it read
// from the printer, and the MF mirror and type-E runs put a dump's image there
// for the decoders.
inline constexpr const char* kMfImage = ".\\Arquivos de Trabalho\\mf.bin";

// The path of the file `name` in the work folder.
inline std::string InWorkFolder(const char* name) { return std::string(kWorkFolder) + "\\" + name; }

}  // namespace kelvor
