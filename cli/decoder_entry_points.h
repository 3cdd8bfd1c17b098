// The decoder library's entry points as kelvor loads them (decoder_loader.cc)
// and forwards the core's calls to them (decoder_forwarders.cc, a part of the
// program alone: programs that link the command's library for its tests link
// the decoder library itself).
#pragma once

#include <cstdint>

#include "kelvor_outside.h"

namespace kelvor::cli::decoder {

// Every entry point of the decoder library: its name, its parameters and the
// arguments passed on.
#define KELVOR_DECODER_ENTRY_POINTS(X)                                                                          \
  X(Kelvor_Trumo_Setup, (const char* port, const char* rate, const char* model), (port, rate, model))           \
  X(Kelvor_MFD_Inicia_Leitura_MF, (void), ())                                                                   \
  X(Kelvor_MFD_Inicia_Leitura_SB, (void), ())                                                                   \
  X(Kelvor_MFD_LeituraMFStatus, (void), ())                                                                     \
  X(Kelvor_MFD_FinalizaThread, (void), ())                                                                      \
  X(Kelvor_LeituraConversaoMemoriaFiscal, (const char* output, const char* mfImage, int32_t modelCode),         \
    (output, mfImage, modelCode))                                                                               \
  X(Kelvor_LeituraConversaoMemoriaFiscal_QT3000, (const char* output, const char* mfImage), (output, mfImage))  \
  X(Kelvor_LeituraConversaoMemoriaFiscal_QT270, (const char* output, const char* mfImage), (output, mfImage))   \
  X(Kelvor_LeituraConversaoMemoriaFiscal_QT240R, (const char* output, const char* mfImage), (output, mfImage))  \
  X(Kelvor_LeituraConversaoMemoriaFiscal_QT380, (const char* output, const char* mfImage), (output, mfImage))   \
  X(Kelvor_QT510_MontaAtoCotep,                                                                                 \
    (const char* mfImage, const char* workFolder, const char* kind, int32_t zero, const char* interval,         \
     char* result, int32_t modelCode),                                                                          \
    (mfImage, workFolder, kind, zero, interval, result, modelCode))                                             \
  X(MontaRegistros_QT3000,                                                                                      \
    (const char* mfImage, const char* atoCotepe, const char* workFolder, int32_t zero1, int32_t zero2),         \
    (mfImage, atoCotepe, workFolder, zero1, zero2))                                                             \
  X(MontaRegistros_QT270,                                                                                       \
    (const char* mfImage, const char* atoCotepe, const char* workFolder, int32_t zero1, int32_t zero2),         \
    (mfImage, atoCotepe, workFolder, zero1, zero2))                                                             \
  X(MontaRegistros_QT240R,                                                                                      \
    (const char* mfImage, const char* atoCotepe, const char* workFolder, int32_t zero1, int32_t zero2),         \
    (mfImage, atoCotepe, workFolder, zero1, zero2))                                                             \
  X(MontaRegistros_QT380,                                                                                       \
    (const char* mfImage, const char* atoCotepe, const char* workFolder, int32_t zero1, int32_t zero2),         \
    (mfImage, atoCotepe, workFolder, zero1, zero2))                                                             \
  X(Kelvor_MFD_MontaArquivoGeral, (const char* folder, const char* fileName), (folder, fileName))               \
  X(Kelvor_GetLimMfd, (char* record, int32_t modelCode), (record, modelCode))                                   \
  X(Kelvor_MFD_DescompactarPFD, (const char* packedFile, const char* folder), (packedFile, folder))

struct EntryPoints {
#define KELVOR_DECODER_POINTER(name, parameters, arguments) decltype(&::name) name = nullptr;
  KELVOR_DECODER_ENTRY_POINTS(KELVOR_DECODER_POINTER)
#undef KELVOR_DECODER_POINTER
};

// The loaded library's entry points; a call that comes before any command
// asked for the library loads it now, or ends the process.
const EntryPoints& Needed();

}  // namespace kelvor::cli::decoder
