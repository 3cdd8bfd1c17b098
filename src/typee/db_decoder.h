// The database decoder ".\KelvorD.dll" (./KelvorD.so on this system): the
// maker's library that decodes detail-tape images and Z reductions into type-E
// records through database files. It is loaded from the current directory at
// the first call that needs it, set up once, and kept to the end of the
// process. A failure may leave any of its entry points as a ComError.
#pragma once

#include "kelvor_outside.h"

namespace kelvor {

inline constexpr const char* kDbDecoderLibrary = ".\\KelvorD.dll";
// What the set-up hands the decoder: "023" and the work folder, no separator.
inline constexpr const char* kDbDecoderSetupText = "023.\\Arquivos de Trabalho\\";

struct DbDecoderCalls {
  decltype(&DecodificaMFD) decodeMfd = nullptr;
  decltype(&DecodificaRZ) decodeRz = nullptr;
};

// True when the decoder is loaded and set up, now or by an earlier call. False
// when it cannot be loaded or lacks one of its four entry points (reported as
// "100" with the value 7; the next call tries again), or when its set-up
// refused (reported as "no Setup Decoder", which the box shows as "Erro no
// Setup Decoder"; the library stays loaded and the next call sets it up
// again). A ComError out of the set-up is dropped: the decoder then counts as
// set up.
bool LoadDbDecoder();

// The decoder's entry points; to be called only after LoadDbDecoder returned true.
const DbDecoderCalls& DbDecoder();

// Unloads the decoder, so that a test starts from "not loaded".
void ResetDbDecoderForTests();

}  // namespace kelvor
