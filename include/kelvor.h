/* libkelvor: fiscal printers and the binary images of their memories.
 *
 * Every export runs on the caller's thread, one call at a time: a call made
 * while another runs, from any thread, waits for it to end (the scanner's
 * callbacks during LeituraRZ run inside that scan, one at a time). Each
 * returns a result code: 0 success, 1 no connection to the printer, 3 a step
 * failed, 4 the model name is unknown, 5 a file failed, 8 the model has no
 * detail-tape memory. Texts are NUL-terminated Windows-1252 texts; paths are
 * relative to the current directory. Open and Close belong on one thread. */
#ifndef KELVOR_H_
#define KELVOR_H_

#if defined(_WIN32)
/* Kelvor.dll names its exports in its module-definition file. */
#define KELVOR_EXPORT
#elif defined(KELVOR_BUILDING_LIBRARY)
#define KELVOR_EXPORT __attribute__((visibility("default")))
#else
#define KELVOR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a session: on a serial port when portOrPath is "COM" followed by at
 * most two digits (any case; the text is upper-cased in place), otherwise on
 * the memory-image file it names. model is a model name such as "QT510".
 * 0 open; 1 the printer did not answer (or the port cannot be opened, or the
 * model has no rate probe, or the decoder library refused); 4 unknown model;
 * 5 the image file cannot be read. */
KELVOR_EXPORT int Open(char* portOrPath, const char* model);

/* Ends the session and deletes the type-E work files. Always 0. */
KELVOR_EXPORT int Close(void);

/* The printer prints its X reading. 0, 1, 3 or 4. */
KELVOR_EXPORT int ImprimeLeituraX(void);

/* The printer prints its fiscal-memory reading. kind "C"/"c": counters first
 * to last (0 to 999999), "D"/"d": dates DDMMYYYY, rewritten in place to
 * DDMMYY. 0, 1, 3 or 4. */
KELVOR_EXPORT int ImprimeLeituraMemoriaFiscal(const char* kind, char* first, char* last);

/* The printer prints its detail tape. kind "0": the whole tape; "1":
 * counters first to last (cut in place to six characters); "2": dates
 * DDMMYYYY (rewritten in place to DDMMYY); any other value does nothing and
 * gives 0. 0, 1, 3, 4 or 8. */
KELVOR_EXPORT int ImprimeFitaDetalhe(const char* kind, char* first, char* last);

/* Downloads printer memories into new memory dump files, each sealed with its
 * EAD line, under ".\Arquivos Binários". memory "0": the fiscal memory (MF),
 * "1": the detail-tape memory (MFD, serial sessions only), "2": both; any
 * other value does nothing. kind is the interval kind, first and last the
 * interval (empty for all). 0, 1, 3, 4 or 8. */
KELVOR_EXPORT int DownloadMemorias(const char* memory, const char* kind, const char* first, const char* last);

/* Keeps the printer's basic software in ".\Arquivos SB". 0, 1, 2 (the reading
 * made no progress), 4, 5 (the reading or its copy failed) or 8. */
KELVOR_EXPORT int LeSoftwareBasico(void);

/* Downloads the fiscal memory and keeps a copy of the dump file in
 * ".\Arquivos MF" (the dump file itself is deleted). 0, 1, 3 or 4. */
KELVOR_EXPORT int LeBinarioMF(void);

/* Writes the type-E file (records E01 to E21 of Ato COTEPE/ICMS 17/04,
 * sealed with its EAD line) of a memory dump into ".\Arquivos TXT Formatados".
 * memory "0": the fiscal memory of the MF dump mfFile; "1": the detail-tape
 * memory of the MFD dump mfdFile; "2": both together (TDM); "3": the Z
 * reduction of the RZ file mfdFile (read as atoi reads it). The text not
 * needed is empty; paths hold at most 259 characters (255 for an MFD dump).
 * 0 written and sealed; 3 the arguments, the decoder set-up, the model or a
 * decoding step failed; 5 a file step failed. */
KELVOR_EXPORT int GeraRegistrosTipoE(char* mfFile, char* mfdFile, char* memory);

/* Writes the text mirror of the MF dump path (the fiscal-memory reading,
 * sealed with its EAD line) into ".\Arquivos TXT Espelho" as
 * EMF<tag>_yyyymmdd_hhmmss.TXT. A known model name in the dump becomes the
 * model of later printer sessions. 0 written and sealed; 3 the model has no
 * conversion, the conversion or the seal failed; 5 the dump cannot be read. */
KELVOR_EXPORT int GeraEspelhoLMF(const char* path);

/* Writes the text mirror of the MFD dump path (the detail tape, sealed with
 * its EAD line) into ".\Arquivos TXT Espelho" as EMFD<tag>_yyyymmdd_hhmmss.TXT.
 * kind "1" mirrors the counters first to last (8 characters each), any other
 * kind the whole tape. 0 written and sealed; 3 the database decoder, the
 * interval, the decoding or the seal failed; 5 a file step failed. */
KELVOR_EXPORT int GeraEspelhos(const char* path, const char* kind, const char* first, const char* last);

/* Scans Z reductions printed as PDF417 barcodes with the scanner library
 * ScanPDF417.so. Each payload scanned goes to ScanPDF417_CallBackFunc. The
 * scanner's own result when at least one payload was kept whole; 3 when none
 * was; 5 when the scanner library cannot be loaded or lacks a function. */
KELVOR_EXPORT int LeituraRZ(void);

#ifdef __cplusplus
}

/* The results of GeraRegistrosTipoE_linha, 32 bits wide. */
enum DECODRETURN : int {
  DECODRETURN_OK = 0,
  DECODRETURN_STEP_FAILED = 3,
  DECODRETURN_FILE_FAILED = 5,
};

/* GeraRegistrosTipoE with an interval in the form DownloadMemorias takes
 * (kind, first, last; each may be null, none is used by the generation).
 * Exported with C++ linkage under its mangled name, which carries the six
 * character-pointer arguments. */
KELVOR_EXPORT DECODRETURN GeraRegistrosTipoE_linha(char* mfFile, char* mfdFile, char* memory, char* kind,
                                                   char* first, char* last);

/* Keeps one scanned Z reduction of length bytes: as the sealed RZ file
 * ".\Arquivos Binários\<tag>_yyyymmdd_hhmmss.RZ" (the payload, then its EAD
 * record), with its type-E file; the session is in file mode afterwards. The
 * scanner calls it during LeituraRZ, on any thread; a host may call it too.
 * 0 kept; 5 a file step failed or the payload names no printer; 3 the seal or
 * the type-E file failed. Exported with C++ linkage under its mangled name. */
KELVOR_EXPORT int ScanPDF417_CallBackFunc(unsigned char* data, int length);
#endif

#endif /* KELVOR_H_ */
