// Names of the type-E files and of the work files the generations share with
// the outside decoders. Texts are Windows-1252 paths.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace kelvor {

inline constexpr const char* kTypeEFolder = ".\\Arquivos TXT Formatados";
// The work folder as the decoders take it, with its closing backslash.
inline constexpr const char* kDecoderWorkFolder = ".\\Arquivos de Trabalho\\";
// The database decoder's tree below the work folder. The last folder is
// spelled "atocotep" in some of the decoder's paths; on a file system that
// tells case apart it is always the folder made as "AtoCotep".
inline constexpr const char* kDecoderTree = ".\\Arquivos de Trabalho\\qt510";
inline constexpr const char* kMfdTree = ".\\Arquivos de Trabalho\\qt510\\mfd";
inline constexpr const char* kMfdAtoFolder = ".\\Arquivos de Trabalho\\qt510\\mfd\\AtoCotep";
inline constexpr const char* kZTree = ".\\Arquivos de Trabalho\\qt510\\ReducaoZ";
inline constexpr const char* kZAtoFolder = ".\\Arquivos de Trabalho\\qt510\\ReducaoZ\\AtoCotep";
// The template database of the type-E records, in the current folder.
inline constexpr const char* kAtoCotepeTemplate = "Template_Ato_COTEPE_17.mdb";
inline constexpr const char* kEFilesCopyFolder = ".\\Arquivos de Trabalho\\efiles";

// The part of `path` after its last separator (all of it when it has none).
std::string_view FileNamePart(std::string_view path);

// The file tag of a source path: the file name from its first decimal digit
// on, at most six characters, each made safe as a dump's tag is (NameSafe);
// empty when the name holds no digit.
std::string SourceFileTag(std::string_view path);

// ".\Arquivos TXT Formatados\" + the kind name of `memory` (MF, MFD, TDM, RZ) +
// the file tag of `sourcePath` + "_yyyymmdd_hhmmss." + "TXT".
std::string TypeEFileName(int memory, std::string_view sourcePath, const LocalTime& time);

}  // namespace kelvor
