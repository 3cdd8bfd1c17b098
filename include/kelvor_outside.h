/* The entry points libkelvor expects of the four outside libraries, for
 * anyone who builds a replacement for one of them.
 *
 *   libKelvorDec.so        the maker's decoder library, a needed library of
 *                          libkelvor.so, found by the dynamic loader;
 *   DLL_LeituraMFDBin.so   the detail-tape (MFD) reader, loaded for one
 *                          reading from the folder of libkelvor.so, then the
 *                          current directory, then the library path;
 *   ./KelvorD.so           the database decoder, loaded from the current
 *                          directory and kept to the end of the process;
 *   ScanPDF417.so          the PDF417 scanner library, loaded like the MFD
 *                          reader for one scan.
 *
 * On Windows they are KelvorDec.dll (imported by Kelvor.dll), and
 * DLL_LeituraMFDBin.dll, .\KelvorD.dll and ScanPDF417.dll, loaded with
 * LoadLibraryA under these names by Windows' own search order; the entry
 * points are __cdecl there, and a COM error leaves the database decoder as
 * its compiler's structured exception (0xE06D7363), not as ComError.
 *
 * Every entry point has C linkage. Texts are NUL-terminated Windows-1252
 * texts, paths included, with backslashes as the library writes them: a
 * replacement converts them at its own file-system boundary. Integers and
 * results are 32 bits. All calls come on the host's thread. */
#ifndef KELVOR_OUTSIDE_H_
#define KELVOR_OUTSIDE_H_

#include <stdint.h>

#ifdef __cplusplus
#include <exception>
#else
#include <uchar.h>
#endif

#if defined(_WIN32)
/* A replacement library defines KELVOR_BUILDING_OUTSIDE, so that it exports
 * exactly these entry points; Kelvor.dll looks them up or imports them. */
#if defined(KELVOR_BUILDING_OUTSIDE)
#define KELVOR_OUTSIDE_API __declspec(dllexport)
#else
#define KELVOR_OUTSIDE_API
#endif
/* The COM error's class belongs to no DLL: on Windows the database decoder
 * raises its own exception, which the library's guard turns into this. */
#define KELVOR_OUTSIDE_CLASS
#else
#define KELVOR_OUTSIDE_API __attribute__((visibility("default")))
#define KELVOR_OUTSIDE_CLASS KELVOR_OUTSIDE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- libKelvorDec.so ---------------------------------------------------- */

/* Sets the library up for the printer found by Open: the upper-cased port
 * name, the line rate as a decimal text, the model name. 0 refuses. */
KELVOR_OUTSIDE_API int32_t Kelvor_Trumo_Setup(const char* port, const char* rate, const char* model);

/* Start reading the fiscal memory (MF) or the basic software (SB) from the
 * printer in a thread of the library's own, while the port is free. The MF
 * reading leaves ".\Arquivos de Trabalho\mf.bin", the SB reading
 * ".\Arquivos de Trabalho\SwSB.bin". The result is not used. */
KELVOR_OUTSIDE_API int32_t Kelvor_MFD_Inicia_Leitura_MF(void);
KELVOR_OUTSIDE_API int32_t Kelvor_MFD_Inicia_Leitura_SB(void);
/* Progress of the reading: 0 none, -1 failed, 99 the MF reading is done,
 * 100 the SB reading is done. */
KELVOR_OUTSIDE_API int32_t Kelvor_MFD_LeituraMFStatus(void);
/* Stops the reading thread. The result is not used. */
KELVOR_OUTSIDE_API int32_t Kelvor_MFD_FinalizaThread(void);

/* Write the text mirror of an MF image into `output`. 0 is failure. */
KELVOR_OUTSIDE_API int32_t Kelvor_LeituraConversaoMemoriaFiscal(const char* output, const char* mfImage,
                                                                int32_t modelCode);
KELVOR_OUTSIDE_API int32_t Kelvor_LeituraConversaoMemoriaFiscal_QT3000(const char* output, const char* mfImage);
KELVOR_OUTSIDE_API int32_t Kelvor_LeituraConversaoMemoriaFiscal_QT270(const char* output, const char* mfImage);
KELVOR_OUTSIDE_API int32_t Kelvor_LeituraConversaoMemoriaFiscal_QT240R(const char* output, const char* mfImage);
KELVOR_OUTSIDE_API int32_t Kelvor_LeituraConversaoMemoriaFiscal_QT380(const char* output, const char* mfImage);

/* Leave the type-E work files (E1.txt to E21.txt) of an MF image in
 * `workFolder`. `kind` is "MF", `zero` is 0, `interval` the 20-byte interval
 * record, `result` a 20-byte area cleared before the call and not read after
 * it. 0 is failure. */
KELVOR_OUTSIDE_API int32_t Kelvor_QT510_MontaAtoCotep(const char* mfImage, const char* workFolder, const char* kind,
                                                      int32_t zero, const char* interval, char* result,
                                                      int32_t modelCode);
/* The same for the plain-family models; `atoCotepe` is
 * ".\Arquivos de Trabalho\AtoCotepe.txt", both zeros are 0. 0 is success. */
KELVOR_OUTSIDE_API int32_t MontaRegistros_QT3000(const char* mfImage, const char* atoCotepe, const char* workFolder,
                                                 int32_t zero1, int32_t zero2);
KELVOR_OUTSIDE_API int32_t MontaRegistros_QT270(const char* mfImage, const char* atoCotepe, const char* workFolder,
                                                int32_t zero1, int32_t zero2);
KELVOR_OUTSIDE_API int32_t MontaRegistros_QT240R(const char* mfImage, const char* atoCotepe, const char* workFolder,
                                                 int32_t zero1, int32_t zero2);
KELVOR_OUTSIDE_API int32_t MontaRegistros_QT380(const char* mfImage, const char* atoCotepe, const char* workFolder,
                                                int32_t zero1, int32_t zero2);

/* Write `fileName` in `folder` (no trailing backslash) from the E-files
 * there. 0 is failure. */
KELVOR_OUTSIDE_API int32_t Kelvor_MFD_MontaArquivoGeral(const char* folder, const char* fileName);

/* Fill the 20-byte `record` as an interval record: the kind character at 0,
 * the first value as a decimal text at 2, the last at 11, NULs at 1, 10 and
 * 19. The result is not used. */
KELVOR_OUTSIDE_API int32_t Kelvor_GetLimMfd(char* record, int32_t modelCode);

/* Unpack a packed Z-reduction file into `folder` (ending in a backslash). The
 * result is not used. */
KELVOR_OUTSIDE_API int32_t Kelvor_MFD_DescompactarPFD(const char* packedFile, const char* folder);

/* ---- DLL_LeituraMFDBin.so ----------------------------------------------- */

/* Read the detail-tape memory over the port (which is free meanwhile), from
 * `first` to `last`, into ".\mfd\" + name + ".1", ".2", ".3" and the index
 * and data files ".\bin\*.idx", ".\bin\*.dat"; returns when the reading has
 * ended. 0 success; 1 communication error, 2 damaged memory, 3 files cannot
 * be created, 4 no data, 5 bad interval, 6 printer not identified, 7 port
 * cannot be opened, 50 aborted, any other value a reading error. */
KELVOR_OUTSIDE_API int32_t DLL_ReadMFDBin(const char* port, const char* first, const char* last);
/* Looked up and never called: only their presence counts. */
KELVOR_OUTSIDE_API void DLL_SetCallbackFuncion(void);
KELVOR_OUTSIDE_API void DLL_AbortReadMFDBin(void);
/* The base name of the three part files, into `buffer` of `size` (260)
 * bytes. 0 success. */
KELVOR_OUTSIDE_API int32_t DLL_GetMFDFileName(char* buffer, int32_t size);
/* Called before DLL_ReadMFDBin: 38 for an interval of counters, 34
 * otherwise. The result is not used. */
KELVOR_OUTSIDE_API int32_t DLL_ConfigParameters(int32_t parameters);

/* ---- ./KelvorD.so ------------------------------------------------------- */

/* An OLE string: NUL-terminated UTF-16 code units, preceded in memory by
 * their length in bytes as a 32-bit integer. The library makes and frees the
 * strings it passes. */
typedef char16_t* KelvorBstr;

/* Set up once per process. The nine pointers, in order: an integer holding
 * 1; an integer holding 0, passed three more times (the same variable);
 * an integer holding 1 when the host has a window, else 0; the set-up text
 * "023.\Arquivos de Trabalho\"; another integer holding 0; the host's window
 * (0 when none). Success when the low byte of the result is not 0. */
KELVOR_OUTSIDE_API int32_t SetupDecoder(int32_t* one, int32_t* zero, int32_t* zero2, int32_t* zero3,
                                        int32_t* zero4, int32_t* hasWindow, KelvorBstr* setupText,
                                        int32_t* otherZero, int32_t* window);
/* Decode the detail-tape files in ".\Arquivos de Trabalho\qt510\mfd" into
 * ".\Arquivos de Trabalho\Ato.txt" (type-E records) and
 * ".\Arquivos de Trabalho\mfd.txt" (the mirror); `folder` holds
 * ".\Arquivos de Trabalho\", `database` "file.mdb". Below 2 is success. */
KELVOR_OUTSIDE_API int32_t DecodificaMFD(KelvorBstr* folder, KelvorBstr* database);
/* Decode the Z reduction unpacked in ".\Arquivos de Trabalho\qt510\ReducaoZ"
 * into its AtoCotep\AtoCotep_Z.txt. Success when the low byte of the result
 * is not 0. */
KELVOR_OUTSIDE_API int32_t DecodificaRZ(void);
/* Looked up and never called: only its presence counts. */
KELVOR_OUTSIDE_API void ConverteArquivoBanco(void);

/* ---- ScanPDF417.so ------------------------------------------------------ */

/* The function that receives each scanned payload: the bytes and their
 * count; its result is 0 when the payload was taken. */
typedef int32_t (*KelvorScanCallback)(unsigned char* data, int32_t length);
/* Registers the function for the next scan. The result is not used. */
KELVOR_OUTSIDE_API int32_t ScanPDF417_SetCallbackFunction(KelvorScanCallback callback);
/* Runs the scan, calls the registered function with each payload, and
 * returns after the last such call has returned. */
KELVOR_OUTSIDE_API int32_t ScanPDF417_ExecuteScan(void);

#ifdef __cplusplus
}

namespace kelvor {

/* A COM error out of the database decoder: what the decoder throws out of
 * any of its entry points when it fails that way, carrying the error's
 * 32-bit code. The library catches it; it never reaches the host. */
class KELVOR_OUTSIDE_CLASS ComError : public std::exception {
 public:
  explicit ComError(int32_t code) noexcept : code_(code) {}
  int32_t code() const noexcept { return code_; }
  const char* what() const noexcept override { return "COM error"; }

 private:
  int32_t code_;
};

}  // namespace kelvor
#endif

#endif /* KELVOR_OUTSIDE_H_ */
