#include "code_explanations.h"

#include <cstring>

#include "platform/text.h"

namespace kelvor::cli {
namespace explanations {

// Who reaches a place: the exports whose calls run through it, as the user
// calls them (LeBinarioMF runs the MF download, LeituraRZ the scan's payloads).
constexpr const char* kMfDownload = "DownloadMemorias, LeBinarioMF";
constexpr const char* kMfdDownload = "DownloadMemorias";
constexpr const char* kAppending =
    "DownloadMemorias, LeBinarioMF, GeraEspelhoLMF, GeraEspelhos, GeraRegistrosTipoE, GeraRegistrosTipoE_linha, "
    "ScanPDF417_CallBackFunc, LeituraRZ";
constexpr const char* kRecordReading = "GeraEspelhoLMF, GeraEspelhos, GeraRegistrosTipoE, GeraRegistrosTipoE_linha";
constexpr const char* kHeaderStamp = "GeraEspelhos, GeraRegistrosTipoE, GeraRegistrosTipoE_linha";
constexpr const char* kTypeE = "GeraRegistrosTipoE, GeraRegistrosTipoE_linha";
constexpr const char* kRzTypeE = "GeraRegistrosTipoE, GeraRegistrosTipoE_linha, ScanPDF417_CallBackFunc, LeituraRZ";
constexpr const char* kDbDecoder =
    "GeraRegistrosTipoE, GeraRegistrosTipoE_linha, GeraEspelhos, ScanPDF417_CallBackFunc, LeituraRZ";
constexpr const char* kScan = "ScanPDF417_CallBackFunc, LeituraRZ";

// What the exports give when a place fails whose value they do not pass on:
// the step around it reports its own code, unseen, and its own result; within
// a TDM (memory 2) the MF and MFD runs are such steps, and so is the RZ
// run within the scan's callback.
constexpr const char* kAppendingGives =
    "GeraRegistrosTipoE, GeraRegistrosTipoE_linha: 5, 3 (memory 2); DownloadMemorias, LeBinarioMF, GeraEspelhoLMF, "
    "GeraEspelhos, ScanPDF417_CallBackFunc, LeituraRZ: 3";
constexpr const char* kRecordReadingGives =
    "GeraEspelhoLMF: 5; GeraEspelhos: 3; GeraRegistrosTipoE, GeraRegistrosTipoE_linha: 5 (memory 0 and 1), 3 "
    "(memory 2)";
constexpr const char* kMfRunGives = "5 (memory 0), 3 (memory 2)";
constexpr const char* kMfdRunGives = "5 (memory 1), 3 (memory 2)";
constexpr const char* kRzRunGives =
    "GeraRegistrosTipoE, GeraRegistrosTipoE_linha: 5; ScanPDF417_CallBackFunc, LeituraRZ: 3";
constexpr const char* kScanStepGives = "ScanPDF417_CallBackFunc: 5; LeituraRZ: 3";

// What to do about the same causes at many places.
constexpr const char* kMakeWorkFolder =
    "Create the folder \"Arquivos de Trabalho\" in the current directory (mkdir \"Arquivos de Trabalho\"), make it "
    "writable and free disk space; then run the command again.";
constexpr const char* kFreeDisk =
    "Free disk space (df -h . shows it) and check that the file was not moved, deleted or made read-only while the "
    "command ran; then run the command again.";
constexpr const char* kDecoderFiles =
    "Put the database decoder KelvorD.so and its templates Template_MFD.mdb, Template_Z.mdb and "
    "Template_Ato_COTEPE_17.mdb in the current directory (or run kelvor in the folder that holds them), and keep "
    "\"Arquivos de Trabalho\" writable.";
constexpr const char* kCheckDump =
    "Check the dump's path and that it is a whole dump of the right kind: kelvor records FILE lists its records "
    "(an MF dump: the printer block, the interval, the image and its EAD line; an MFD dump: three parts and two "
    "EAD lines) and kelvor verify FILE checks its seal. Download it again when it is cut short.";
constexpr const char* kShownFirst =
    "Look up the code of the box shown before this one (kelvor explain CODE): it names the step inside that failed.";
constexpr const char* kTypeEFolder =
    "Create the folder \"Arquivos TXT Formatados\" in the current directory, make it writable and free disk space; "
    "then run the command again.";
constexpr const char* kMirrorFolder =
    "Create the folder \"Arquivos TXT Espelho\" in the current directory, make it writable and free disk space; "
    "then run the command again.";
constexpr const char* kDumpFolder =
    "Create the folder \"Arquivos Binários\" in the current directory (mkdir \"Arquivos Binários\"), make it writable "
    "and free disk space; then run the command again.";
constexpr const char* kSealTodo =
    "Free disk space and run the command again: the file is left without its EAD line, so kelvor verify refuses it "
    "and it must not be handed on.";
constexpr const char* kReaderTodo =
    "This is the MFD reader's own message. Check that the printer is on, idle and connected, and download again.";
constexpr const char* kDecodingTodo =
    "Check that the dump is whole and unchanged (kelvor verify FILE) and that KelvorD.so and its templates are the "
    "maker's matching versions; a damaged memory image cannot be decoded.";

// The boxes shown as their whole text, not as "Erro " and a code.
constexpr const char* kBoxTexts[] = {"Erro 23", "Erro 23a", "Erro 953", "Coloque o ECF em MIT!"};

constexpr CodeExplanation kRows[] = {
    // DownloadMemorias, the fiscal memory.
    {"150", "4", "src/acquisition/download.cc", kMfDownload, "the fiscal-memory (MF) download, asking the model",
     "The printer's answer to the model query on the serial port named no known model (QT270, QT240, QT3000 or "
     "QT380 for the printers that are asked), or it did not answer within about a second.",
     "Check that the printer is on, idle and connected, that --model names this printer and that no other program "
     "talks to the port; then download again."},
    {"1", "3", "src/acquisition/download.cc", kMfDownload, "the fiscal-memory (MF) download, creating the dump file",
     "The empty memory dump file could not be created in the folder \"Arquivos Binários\" of the current directory: "
     "the folder is missing or not writable, the disk is full, or something stands at the dump's name already (a "
     "dump of the same printer made in the same second, a link, a folder).",
     kDumpFolder},
    {"2", "3", "src/acquisition/download.cc", kMfDownload, "the fiscal-memory (MF) download, reading the memory",
     "The maker's decoder library (libKelvorDec.so) did not read the fiscal memory from the printer: it reported a "
     "failure, or it made no progress in 150 polls (about 30 seconds) and the reading was given up. The dump file "
     "left in \"Arquivos Binários\" holds nothing.",
     "Check the cable, that the printer is on and idle (no receipt open, no menu), and that no other program holds "
     "the port; delete the empty dump file and download again."},
    {"87", "3", "src/acquisition/download.cc", kMfDownload, "the fiscal-memory (MF) download, the interval record",
     "The interval record (the kind, first and last asked for) could not be appended to the new dump file in "
     "\"Arquivos Binários\": the file is gone or not writable, or the disk is full.",
     kFreeDisk},
    {"3", "3", "src/acquisition/download.cc", kMfDownload, "the fiscal-memory (MF) download, appending the image",
     "The fiscal-memory image that the decoder library left in \"Arquivos de Trabalho/mf.bin\" could not be appended "
     "to the dump file: mf.bin is missing, empty or unreadable, or the dump cannot be written.",
     "Check that \"Arquivos de Trabalho\" exists and is writable, free disk space, and download again."},
    {"87a", "3", "src/acquisition/download.cc", kMfDownload,
     "the fiscal-memory (MF) download, putting the printer block in front",
     "The printer block (the model and identification) could not be put in front of the dump file: the work file "
     "\"Arquivos de Trabalho/tmp.bin\" cannot be written, or the dump cannot be read or replaced.",
     kMakeWorkFolder},
    {"4", "3", "src/acquisition/download.cc", kMfDownload, "the fiscal-memory (MF) download, sealing the dump",
     "The EAD line (the signature) could not be appended to the finished dump file in \"Arquivos Binários\": the "
     "file is gone or cannot be written.",
     kSealTodo},

    // DownloadMemorias, the detail-tape memory.
    {"5", "3", "src/acquisition/download.cc", kMfdDownload, "the detail-tape (MFD) download, creating the dump file",
     "The empty memory dump file could not be created in the folder \"Arquivos Binários\" of the current directory: "
     "the folder is missing or not writable, the disk is full, or something stands at the dump's name already (a "
     "dump of the same printer made in the same second, a link, a folder).",
     kDumpFolder},
    {"6", "3", "src/acquisition/download.cc", kMfdDownload, "the detail-tape (MFD) download, reading the memory",
     "The MFD reader (DLL_LeituraMFDBin.so) did not deliver the detail-tape memory: it could not be loaded, it "
     "reported an error (its own message is the box shown first), it named no part files, or its part files could "
     "not be appended to the dump. The dump file left in \"Arquivos Binários\" is unfinished.",
     "Look up the box shown first (kelvor explain \"TEXT\"); check that DLL_LeituraMFDBin.so stands beside "
     "libkelvor.so, the cable and the port; delete the unfinished dump and download again."},
    {"89", "3", "src/acquisition/download.cc", kMfdDownload, "the detail-tape (MFD) download, sealing the dump",
     "The EAD line over the whole detail-tape dump could not be appended: the dump file in \"Arquivos Binários\" is "
     "gone or cannot be written. The seal over its three parts was taken off again, so the dump does not pass for a "
     "finished one.",
     kSealTodo},
    {"76", "r", "src/acquisition/download.cc", kMfdDownload, "the download of both memories, the fiscal-memory half",
     "The fiscal-memory (MF) half failed, and the detail-tape half was not tried. The box shown first names the "
     "step; the result is the MF half's own.",
     "Look up the box shown first (kelvor explain CODE) and the result (kelvor explain DownloadMemorias RESULT)."},
    {"77", "r", "src/acquisition/download.cc", kMfdDownload, "the download of both memories, the detail-tape half",
     "The fiscal-memory dump was made, but the detail-tape (MFD) half failed. The box shown first names the step; "
     "the result is the MFD half's own.",
     "Look up the box shown first (kelvor explain CODE) and the result (kelvor explain DownloadMemorias RESULT); "
     "download the detail tape alone (memory 1) once it is mended."},

    // The MFD reader: its library, then its own message for each of its results.
    {"72", "3", "src/acquisition/mfd_reader.cc", kMfdDownload, "the detail-tape (MFD) download, loading the MFD reader",
     "The MFD reader library DLL_LeituraMFDBin.so could not be loaded (it is neither in the folder of libkelvor.so, "
     "nor in the current directory, nor on the system's library path, or a library it needs is missing), or it "
     "lacks one of DLL_ReadMFDBin, DLL_GetMFDFileName and DLL_ConfigParameters.",
     "Install the maker's DLL_LeituraMFDBin.so beside libkelvor.so or in the current directory; ldd "
     "DLL_LeituraMFDBin.so shows a library it misses."},
    {"Erro de comunicação", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 1)",
     "Communication with the printer over the serial port failed while the MFD reader read the detail tape.",
     "Check the cable and its plugs, that the printer is on and idle, and that the port is the printer's (COMn is "
     "/dev/ttyS(n-1) unless KELVOR_COMn names the device, e.g. KELVOR_COM1=/dev/ttyUSB0); then download again."},
    {"MFD Danificada", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 2)",
     "The printer's detail-tape memory (MFD) is damaged: the reader could not make sense of what it holds.",
     "The printer needs service: call the maker's authorised technician. The memory cannot be read from here."},
    {"Erro ao criar arquivos", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 3)",
     "The MFD reader could not create its files: the folders \"mfd\" and \"bin\" in the current directory and the "
     "files in them.",
     "Make the current directory writable, free disk space, remove \"mfd\" and \"bin\" when a file stands in their "
     "place, and download again."},
    {"MFD não contém dados", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 4)",
     "The detail-tape memory holds no data for what was asked: nothing was recorded in the interval, or nothing at "
     "all.",
     "Ask for counters or dates that the printer has recorded, or download the whole memory (no interval)."},
    {"Intervalo inválido", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 5)",
     "The MFD reader refused the interval (the kind, first and last given): it is no range it can read.",
     "Give first and last in the form the kind asks for (kind 1: counters; otherwise dates), the first not after "
     "the last; or download the whole memory without an interval."},
    {"Impressora não identificada", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 6)",
     "The MFD reader could not identify the printer on the port.",
     "Check that the printer on the port is the one --model names and has a detail-tape memory (QT510, \"QT510 "
     "USB\", QT3300E, the QT910 and ORLA models), and that it answers (kelvor --port COMn --model MODEL "
     "identification)."},
    {"Erro ao abrir Porta Serial", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 7)",
     "The MFD reader could not open the serial port: the device is missing, held by another program, or not yours "
     "to open.",
     "Check that the device exists (COMn is /dev/ttyS(n-1) unless KELVOR_COMn names another, e.g. "
     "KELVOR_COM1=/dev/ttyUSB0), that no other program holds it, and that you may open it (the group dialout)."},
    {"Leitura abortada", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (its result 50)",
     "The reading was aborted before it ended, at the printer or by the reader.",
     "Download again and let the reading run to its end; do not use the printer or unplug it meanwhile."},
    {"Erro de Leitura", "3", "src/acquisition/mfd_reader.cc", kMfdDownload,
     "the detail-tape (MFD) download, the MFD reader (any other result)",
     "The MFD reader failed with a result it has no message for.", kReaderTodo},

    // Record files: appending to a file, and a whole file to another.
    {"55", kAppendingGives, "src/records/record_file.cc", kAppending,
     "the append to a file (a record of a dump, or the EAD line that seals a produced file)",
     "The file to append to could not be opened: the produced file (a dump, mirror, type-E or RZ file) is gone or "
     "not writable, or the work file \"Arquivos de Trabalho/tmp.bin\" cannot be created. The system's text after "
     "the code says why (kelvor seal reports it too).",
     "Check that \"Arquivos de Trabalho\", \"Arquivos Binários\", \"Arquivos TXT Formatados\" and \"Arquivos TXT "
     "Espelho\" exist in the current directory and are writable, and that no file was moved while the command ran; "
     "free disk space."},
    {"56", kAppendingGives, "src/records/record_file.cc", kAppending,
     "the append to a file (a record of a dump, or the EAD line that seals a produced file)",
     "The 4-byte length of a record could not be written to the file appended to (the disk is full, or the write "
     "failed); the file was put back as it was.",
     kFreeDisk},
    {"57", kAppendingGives, "src/records/record_file.cc", kAppending,
     "the append to a file (a record of a dump, or the EAD line that seals a produced file)",
     "The data of a record, or the EAD line, could not be written to the file appended to (the disk is full, or "
     "the write failed); the file was put back as it was.",
     kFreeDisk},
    {"58", "3", "src/records/record_file.cc", kMfDownload,
     "the append of a whole file to the dump (the MF image, the MFD parts, the dump behind its printer block)",
     "The file to append could not be opened: \"Arquivos de Trabalho/mf.bin\" (the image the decoder library "
     "leaves), a part file of the MFD reader in the folder \"mfd\", or the dump itself. The system's text after the "
     "code says why.",
     "As a rule the outside reader left no file: look at the box shown before, check that \"Arquivos de Trabalho\" "
     "exists and is writable, and download again."},
    {"59", "3", "src/records/record_file.cc", kMfDownload,
     "the append of a whole file to the dump (the MF image, the MFD parts, the dump behind its printer block)",
     "The file to append could not be read (an input/output error), or it is 4 GiB or larger.",
     "Check the disk (dmesg shows input/output errors) and download again."},
    {"60", "3", "src/records/record_file.cc", kMfDownload,
     "the append of a whole file to the dump (the MF image, the MFD parts, the dump behind its printer block)",
     "The file to append is empty: the decoder library or the MFD reader wrote an empty image.",
     "The reading gave nothing: check the printer and the cable, and download again."},
    {"61", "3", "src/records/record_file.cc", kMfDownload,
     "the append of a whole file to the dump (the MF image, the MFD parts, the dump behind its printer block)",
     "The dump could not be written while a file was appended to it; the box shown first (55, 56 or 57) says how.",
     kFreeDisk},

    // Record readers: a record out of a dump.
    {"62", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading, "the reading of a record of the dump",
     "The dump file given could not be opened: the path is wrong, the file does not exist, or it is not readable.",
     "Check the path (relative to the current directory) and that the file exists and is readable (ls -l FILE)."},
    {"63", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading, "the reading of a record of the dump",
     "The length of a record before the wanted one could not be read (an input/output error).", kCheckDump},
    {"64", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading, "the reading of a record of the dump",
     "The file ends inside or at the length of a record before the wanted one: it holds too few records for a dump "
     "of this kind, or it was cut short.",
     kCheckDump},
    {"65", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading, "the reading of a record of the dump",
     "Moving over a record failed: a record's length is damaged (2 GiB or more), or the file cannot be read there.",
     kCheckDump},
    {"66", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading, "the reading of a record of the dump",
     "The wanted record's length could not be read (an input/output error).", kCheckDump},
    {"67", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading, "the reading of a record of the dump",
     "The file ends at or inside the wanted record's length: the record does not exist. As a rule the file is no "
     "dump of the kind asked for (an MFD dump given for an MF dump, an RZ file for a dump), or it was cut short.",
     kCheckDump},
    {"68", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading, "the reading of a record of the dump",
     "The wanted record's data could not be read (an input/output error).", kCheckDump},
    {"69", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading, "the reading of a record of the dump",
     "The wanted record is shorter in the file than its length says: the file was cut short (an unfinished "
     "download or copy).",
     kCheckDump},
    {"70", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading,
     "the copy of a record of the dump into a work file",
     "The work file that receives the record (mf.bin, mfd1.bin or mfd2.bin in \"Arquivos de Trabalho\") could not be "
     "created: the folder is missing or not writable.",
     kMakeWorkFolder},
    {"71", kRecordReadingGives, "src/records/record_reader.cc", kRecordReading,
     "the copy of a record of the dump into a work file",
     "Writing the work file that receives the record failed (the disk is full); the file was deleted.", kFreeDisk},

    // The MFD image header.
    {"88", "3", "src/typee/mfd_header.cc", kHeaderStamp, "the stamping of an interval into the MFD image's header",
     "The MFD image could not be opened for reading and writing: \"Arquivos de Trabalho/mfd1.bin\" for the mirror, "
     "the working copy of the MFD dump in \"Arquivos de Trabalho/tdm\" for a TDM type-E file.",
     kMakeWorkFolder},
    {"89", "3", "src/typee/mfd_header.cc", kHeaderStamp, "the stamping of an interval into the MFD image's header",
     "The image's 256-byte header could not be read (the image is shorter: it is no MFD image) or written back.",
     "Give a whole MFD dump (kelvor records FILE lists its records) and free disk space; then run again."},

    // The type-E frame.
    {"94", "3", "src/typee/type_e.cc", kTypeE, "the type-E generation, checking its arguments",
     "Both dump paths are empty, or one is longer than 259 characters.",
     "Give the dump the memory needs: 0 an MF dump (kelvor type-e 0 --mf DUMP.MF), 1 an MFD dump (--mfd), 2 both, "
     "3 an RZ file (--rz); run in the dump's folder when its path is long."},
    {"47", "3", "src/typee/type_e.cc", kTypeE, "the type-E generation, choosing the memory",
     "The memory is none of 0 to 3.",
     "Give memory 0 (fiscal memory), 1 (detail tape), 2 (both, TDM) or 3 (a Z reduction)."},

    // The type-E file of a fiscal memory.
    {"88", kMfRunGives, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), reading the dump",
     "Record 1 (the printer block) or record 2 (the interval) of the MF dump could not be read; the record "
     "reader's code (62 to 69) is the box shown first.",
     kCheckDump},
    {"73", kMfRunGives, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), taking out its image",
     "Record 3 (the fiscal-memory image) of the MF dump could not be copied into \"Arquivos de Trabalho/mf.bin\"; "
     "the record reader's code (62 to 71) is the box shown first.",
     kCheckDump},
    {"7", "3", "src/typee/type_e.cc", kTypeE, "the type-E generation of a fiscal memory (MF), choosing the decoder",
     "The model named in the dump has no fiscal-memory decoder: the name is unknown or \"Nenhum\", or the model is a "
     "QT260.",
     "No type-E file can be made of this model's fiscal memory. kelvor records FILE shows the dump; check that it "
     "is the printer's dump you meant."},
    {"8", "3", "src/typee/type_e.cc", kTypeE, "the type-E generation of a fiscal memory (MF), decoding",
     "The maker's decoder library (libKelvorDec.so) failed to turn the fiscal-memory image into type-E records.",
     "Check that the dump is whole and unchanged (kelvor verify FILE) and that the decoder library is the maker's "
     "current one; a damaged memory image cannot be decoded."},
    {"9", "3", "src/typee/type_e.cc", kTypeE, "the type-E generation of a fiscal memory (MF), assembling the file",
     "The decoder library could not assemble the type-E file from its records in \"Arquivos de Trabalho\".",
     kMakeWorkFolder},
    {"83a", kMfRunGives, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), writing the file",
     "The assembled type-E file could not be copied into \"Arquivos TXT Formatados\": the folder is missing or not "
     "writable, the disk is full, or the decoder library left no assembled file in \"Arquivos de Trabalho\".",
     kTypeEFolder},
    {"83b", kMfRunGives, "src/typee/type_e.cc", kTypeE,
     "the type-E generation of a fiscal memory (MF), sealing the file",
     "The EAD line could not be appended to the type-E file in \"Arquivos TXT Formatados\"; the box shown first "
     "(55 to 57) says how.",
     kSealTodo},

    // The type-E file of a detail tape.
    {"94", "3", "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), taking the dump",
     "The MFD dump's path is longer than 255 characters.",
     "Run kelvor in the dump's folder, or copy the dump to a shorter path."},
    {"74", kMfdRunGives, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), taking out its first part",
     "Record 1 of the MFD dump could not be copied into \"Arquivos de Trabalho/mfd1.bin\"; the record reader's code "
     "(62 to 71) is the box shown first.",
     kCheckDump},
    {"75", kMfdRunGives, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), taking out its second part",
     "Record 2 of the MFD dump could not be copied into \"Arquivos de Trabalho/mfd2.bin\" (a file of one record, "
     "such as an MF dump, has none); the record reader's code is the box shown first.",
     kCheckDump},
    {"14", kMfdRunGives, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), laying out the decoder's files",
     "mfd1.bin could not be copied into the database decoder's folder \"Arquivos de Trabalho/qt510/mfd\".",
     kMakeWorkFolder},
    {"15", kMfdRunGives, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), laying out the decoder's files",
     "mfd2.bin could not be copied into the database decoder's folder \"Arquivos de Trabalho/qt510/mfd\".",
     kMakeWorkFolder},
    {"16", kMfdRunGives, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), copying a database template",
     "The template Template_MFD.mdb could not be copied to \"Arquivos de Trabalho/qt510/mfd/MFD.mdb\": it is not in "
     "the current directory, or the copy cannot be written.",
     kDecoderFiles},
    {"17", kMfdRunGives, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), copying a database template",
     "The template Template_Ato_COTEPE_17.mdb could not be copied to "
     "\"Arquivos de Trabalho/qt510/mfd/AtoCotep/AtoCotep_MFD.mdb\": it is not in the current directory, or the copy "
     "cannot be written.",
     kDecoderFiles},
    {"23b", "3", "src/typee/database_generations.cc", kTypeE, "the type-E generation of a detail tape (MFD), decoding",
     "The database decoder KelvorD.so failed to decode the detail-tape image (DecodificaMFD gave 2 or more).",
     kDecodingTodo},
    {"18", kMfdRunGives, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), writing the file",
     "The decoder's records \"Arquivos de Trabalho/Ato.txt\" could not be copied into \"Arquivos TXT Formatados\": "
     "the decoder wrote none, or the folder is missing or not writable.",
     kTypeEFolder},
    {"Erro 23a", "3", "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), decoding",
     "The database decoder KelvorD.so raised an error while it decoded the detail-tape image (or its arguments could "
     "not be made: memory ran out). This box is shown every time, also after another one.",
     kDecodingTodo},
    {"84", kMfdRunGives, "src/typee/database_generations.cc", kTypeE,
     "the type-E generation of a detail tape (MFD), sealing the file",
     "The EAD line could not be appended to the type-E file in \"Arquivos TXT Formatados\"; the box shown first "
     "(55 to 57) says how.",
     kSealTodo},

    // The type-E file of a Z reduction.
    {"44", kRzRunGives, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), copying a database template",
     "The template Template_Z.mdb could not be copied to \"Arquivos de Trabalho/qt510/ReducaoZ/Z.mdb\": it is not in "
     "the current directory, or the copy cannot be written.",
     kDecoderFiles},
    {"45", kRzRunGives, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), copying a database template",
     "The template Template_Ato_COTEPE_17.mdb could not be copied to "
     "\"Arquivos de Trabalho/qt510/ReducaoZ/AtoCotep/AtoCotep_MFD.mdb\": it is not in the current directory, or the "
     "copy cannot be written.",
     kDecoderFiles},
    {"954", "3", "src/typee/database_generations.cc", kRzTypeE, "the type-E generation of a Z reduction (RZ), decoding",
     "The database decoder KelvorD.so failed to decode the Z reduction (DecodificaRZ gave false): the RZ file did "
     "not unpack into a Z reduction it can read.",
     "Check that the RZ file is whole and unchanged (kelvor verify FILE.RZ); scan the barcode again when it is not."},
    {"46", kRzRunGives, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), writing the file",
     "The decoder's records \"Arquivos de Trabalho/qt510/ReducaoZ/AtoCotep/AtoCotep_Z.txt\" could not be copied "
     "into \"Arquivos TXT Formatados\": the decoder wrote none, or the folder is missing or not writable.",
     kTypeEFolder},
    {"Erro 953", "3", "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), decoding",
     "The database decoder KelvorD.so raised an error while it decoded the Z reduction. This box is shown every "
     "time, also after another one.",
     kDecodingTodo},
    {"86", kRzRunGives, "src/typee/database_generations.cc", kRzTypeE,
     "the type-E generation of a Z reduction (RZ), sealing the file",
     "The EAD line could not be appended to the type-E file in \"Arquivos TXT Formatados\"; the box shown first "
     "(55 to 57) says how.",
     kSealTodo},

    // The type-E file of both memories (TDM).
    {"81", "3", "src/typee/tdm_generation.cc", kTypeE, "the type-E generation of both memories (TDM), the MF run",
     "The type-E file of the fiscal memory, the first half of the combined file, could not be made; its own box is "
     "shown first.",
     "Look up the box shown first (kelvor explain CODE); kelvor type-e 0 --mf DUMP.MF makes that half alone."},
    {"90", "3", "src/typee/tdm_generation.cc", kTypeE,
     "the type-E generation of both memories (TDM), the working copy of the MFD dump",
     "The working copy of the MFD dump could not be made in \"Arquivos de Trabalho/tdm\" (the dump is missing, or the "
     "folder is not writable), or the fiscal memory's period could not be stamped into its header.",
     "Check the --mfd path and that it is a whole MFD dump (kelvor records FILE), and that \"Arquivos de Trabalho\" "
     "is writable."},
    {"82", "3", "src/typee/tdm_generation.cc", kTypeE, "the type-E generation of both memories (TDM), the MFD run",
     "The type-E file of the detail tape, for the fiscal memory's period, could not be made; its own box is shown "
     "first.",
     "Look up the box shown first (kelvor explain CODE); kelvor type-e 1 --mfd DUMP.MFD makes that half alone."},
    {"29", "5", "src/typee/tdm_generation.cc", kTypeE, "the type-E generation of both memories (TDM), the merge",
     "The fiscal-memory part (the MF type-E file just made in \"Arquivos TXT Formatados\") could not be opened.",
     kTypeEFolder},
    {"30", "5", "src/typee/tdm_generation.cc", kTypeE, "the type-E generation of both memories (TDM), the merge",
     "The combined TDM file could not be created or written in \"Arquivos TXT Formatados\".", kTypeEFolder},
    {"31", "5", "src/typee/tdm_generation.cc", kTypeE, "the type-E generation of both memories (TDM), the merge",
     "The detail-tape part (the MFD type-E file just made in \"Arquivos TXT Formatados\") could not be opened.",
     kTypeEFolder},
    {"85", "5", "src/typee/tdm_generation.cc", kTypeE, "the type-E generation of both memories (TDM), sealing the file",
     "The EAD line could not be appended to the combined file in \"Arquivos TXT Formatados\"; the box shown first "
     "(55 to 57) says how.",
     kSealTodo},

    // The database decoder.
    {"100", "3", "src/typee/db_decoder.cc", kDbDecoder, "the loading of the database decoder KelvorD.so",
     "The database decoder ./KelvorD.so could not be loaded from the current directory (it is not there, or a "
     "library it needs is missing), or it lacks one of SetupDecoder, DecodificaMFD, DecodificaRZ and "
     "ConverteArquivoBanco. The next call tries again.",
     kDecoderFiles},
    {"no Setup Decoder", "3", "src/typee/db_decoder.cc", kDbDecoder, "the set-up of the database decoder KelvorD.so",
     "The database decoder refused its set-up for the folder \"Arquivos de Trabalho\". The next call tries again.",
     "Create \"Arquivos de Trabalho\" in the current directory and make it writable; check that KelvorD.so is the "
     "maker's version for this library."},

    // The Z reduction by barcode.
    {"277", kScanStepGives, "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, its work copy",
     "The work copy \"Arquivos de Trabalho/rz.bin\" of the scanned payload could not be created: the folder is "
     "missing or not writable.",
     kMakeWorkFolder},
    {"278", kScanStepGives, "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, its work copy",
     "The payload could not be written into \"Arquivos de Trabalho/rz.bin\" (the disk is full, or the scanner "
     "handed over no data).",
     kFreeDisk},
    {"79", kScanStepGives, "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, unpacking it",
     "The decoder library (libKelvorDec.so) did not unpack the payload: "
     "\"Arquivos de Trabalho/qt510/ReducaoZ/mfd2.bin\" is not there. The barcode is no Z reduction it can unpack.",
     "Scan the Z reduction's barcode again, whole and sharp; check that it is the barcode of a Z reduction."},
    {"80", kScanStepGives, "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, unpacking it",
     "The unpacked \"Arquivos de Trabalho/qt510/ReducaoZ/mfd2.bin\" could not be read.",
     "Check the disk (dmesg shows input/output errors) and scan again."},
    {"981", kScanStepGives, "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, naming its printer",
     "The unpacked Z reduction names no printer: its field 64 is missing, or shorter than 6 or longer than 30 "
     "characters.",
     "Scan again; the barcode may be damaged or belong to another document."},
    {"82", kScanStepGives, "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, writing the RZ file",
     "The RZ file could not be written into \"Arquivos Binários\": the folder is missing or not writable, or the "
     "disk is full.",
     kDumpFolder},
    {"90", "3", "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, sealing the RZ file",
     "The EAD line could not be appended to the RZ file in \"Arquivos Binários\"; the box shown first (55 to 57) "
     "says how.",
     kSealTodo},
    {"91", "3", "src/barcode/z_scan.cc", kScan, "the scanned Z reduction, its type-E file",
     "The type-E file of the Z reduction could not be made; its own box is shown first. The sealed RZ file is kept "
     "in \"Arquivos Binários\".",
     "Look up the box shown first (kelvor explain CODE); once it is mended, kelvor type-e 3 --rz FILE.RZ makes the "
     "type-E file from the RZ file kept."},

    // The mirror of a fiscal memory.
    {"188", "5", "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF", "the fiscal-memory (MF) mirror, reading the dump",
     "Record 1 (the printer block) of the MF dump could not be read; the record reader's code (62 to 69) is the box "
     "shown first.",
     kCheckDump},
    {"173", "5", "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF", "the fiscal-memory (MF) mirror, taking out its image",
     "Record 3 (the fiscal-memory image) of the MF dump could not be copied into \"Arquivos de Trabalho/mf.bin\"; "
     "the record reader's code (62 to 71) is the box shown first.",
     kCheckDump},
    {"177", "3", "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF", "the fiscal-memory (MF) mirror, choosing the conversion",
     "The model named in the dump has no conversion into a mirror: the name is unknown or \"Nenhum\", or the model "
     "is a QT260.",
     "No mirror can be made of this model's fiscal memory. kelvor records FILE shows the dump; check that it is the "
     "printer's dump you meant."},
    {"8", "3", "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF", "the fiscal-memory (MF) mirror, converting",
     "The maker's decoder library (libKelvorDec.so) failed to convert the fiscal-memory image, or it wrote no "
     "mirror into \"Arquivos TXT Espelho\" (the folder is missing or not writable).",
     "Create the folder \"Arquivos TXT Espelho\" in the current directory and make it writable; check that the dump "
     "is whole and unchanged (kelvor verify FILE)."},
    {"91", "3", "src/mirrors/mf_mirror.cc", "GeraEspelhoLMF", "the fiscal-memory (MF) mirror, sealing it",
     "The EAD line could not be appended to the mirror in \"Arquivos TXT Espelho\"; the box shown first (55 to 57) "
     "says how.",
     kSealTodo},

    // The mirror of a detail tape.
    {"48", "3", "src/mirrors/mfd_mirror.cc", "GeraEspelhos", "the detail-tape (MFD) mirror, taking out its first part",
     "The MFD dump's path is longer than 255 characters, or record 1 of the dump could not be copied into "
     "\"Arquivos de Trabalho/mfd1.bin\" (the record reader's code is the box shown first).",
     kCheckDump},
    {"49", "3", "src/mirrors/mfd_mirror.cc", "GeraEspelhos", "the detail-tape (MFD) mirror, taking out its second part",
     "Record 2 of the MFD dump could not be copied into \"Arquivos de Trabalho/mfd2.bin\" (a file of one record, "
     "such as an MF dump, has none); the record reader's code is the box shown first.",
     kCheckDump},
    {"190", "3", "src/mirrors/mfd_mirror.cc", "GeraEspelhos", "the detail-tape (MFD) mirror, stamping the interval",
     "The interval (kind 1: the counters first to last) could not be written into the header of "
     "\"Arquivos de Trabalho/mfd1.bin\"; the box shown first (88 or 89) says how.",
     "Give a whole MFD dump (kelvor records FILE) and keep \"Arquivos de Trabalho\" writable."},
    {"50", "5", "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, laying out the decoder's files",
     "mfd1.bin could not be copied into the database decoder's folder \"Arquivos de Trabalho/qt510/mfd\".",
     kMakeWorkFolder},
    {"51", "5", "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, laying out the decoder's files",
     "mfd2.bin could not be copied into the database decoder's folder \"Arquivos de Trabalho/qt510/mfd\".",
     kMakeWorkFolder},
    {"52", "5", "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, copying a database template",
     "The template Template_MFD.mdb could not be copied to \"Arquivos de Trabalho/qt510/mfd/MFD.mdb\": it is not in "
     "the current directory, or the copy cannot be written.",
     kDecoderFiles},
    {"53", "5", "src/mirrors/mfd_mirror.cc", "GeraEspelhos",
     "the detail-tape (MFD) mirror, copying a database template",
     "The template Template_Ato_COTEPE_17.mdb could not be copied to "
     "\"Arquivos de Trabalho/qt510/mfd/AtoCotep/AtoCotep_MFD.mdb\": it is not in the current directory, or the copy "
     "cannot be written.",
     kDecoderFiles},
    {"54", "5", "src/mirrors/mfd_mirror.cc", "GeraEspelhos", "the detail-tape (MFD) mirror, writing it",
     "The decoder's text \"Arquivos de Trabalho/mfd.txt\" could not be copied into \"Arquivos TXT Espelho\": the "
     "decoder wrote none, or the folder is missing or not writable.",
     kMirrorFolder},
    {"Erro 23", "3", "src/mirrors/mfd_mirror.cc", "GeraEspelhos", "the detail-tape (MFD) mirror, decoding",
     "The database decoder KelvorD.so raised an error while it decoded the detail-tape image (or its arguments could "
     "not be made: memory ran out). This box is shown every time, also after another one.",
     kDecodingTodo},
    {"92", "3", "src/mirrors/mfd_mirror.cc", "GeraEspelhos", "the detail-tape (MFD) mirror, sealing it",
     "The EAD line could not be appended to the mirror in \"Arquivos TXT Espelho\"; the box shown first (55 to 57) "
     "says how.",
     kSealTodo},

    // The detail-tape print-out.
    {"Coloque o ECF em MIT!", "0", "src/printer/report_commands.cc", "ImprimeFitaDetalhe",
     "the detail-tape print-out, asking the printer to print",
     "The printer refused to print its detail tape because it is not in its technical mode (MIT, the mode of "
     "technical intervention). Nothing was printed, yet the export gives 0.",
     "Have the printer put in MIT (its technical-intervention mode, which the maker's authorised technician "
     "enables), then run kelvor detail-tape again."},
};

constexpr const char* kNoConnection =
    "No connection to the printer: no printer session could be built (no --port was given, the port cannot be "
    "opened, or the printer answers at no line rate).";
constexpr const char* kNoConnectionTodo =
    "Run the command with --port COMn --model MODEL of a printer that is on and connected; kelvor explain Open 1 "
    "lists what to check.";
constexpr const char* kUnknownModel = "The session's model name matches no model the library knows.";
constexpr const char* kUnknownModelTodo =
    "Give --model with one of the model names kelvor models lists (QT510, \"QT510 USB\", QT3300E, QT3000, QT270, "
    "QT240, QT240E, QT380, QT260, \"QT910 A\", \"QT910 B\", \"QT910 C\", \"ORLA 1\", \"ORLA 2\", \"ORLA 3\"); names "
    "are compared exactly, upper case included.";
constexpr const char* kNoMfd =
    "The model has no detail-tape memory (MFD): only QT510, \"QT510 USB\", QT3300E and the QT910 and ORLA models "
    "have one.";
constexpr const char* kNoMfdTodo = "Check that --model names the printer; a printer without an MFD cannot do this.";
constexpr const char* kStepFailedTodo =
    "Look up the code of the box shown above the result (kelvor explain CODE): it names the step and what to do.";

constexpr ResultMeaning kResults[] = {
    {"Open", 1,
     "The printer did not answer on the serial port at any line rate: the port cannot be opened (no such device, "
     "held by another program, not yours to open), no printer answers there, the model has no rate probe "
     "(\"Nenhum\", QT260), or the maker's decoder library refused its set-up.",
     "Check that the printer is on and its cable in; that the port names its device (COMn is /dev/ttyS(n-1) unless "
     "KELVOR_COMn names another, e.g. KELVOR_COM1=/dev/ttyUSB0); that no other program holds the port and that you "
     "may open it (the group dialout); and that --model names this printer's model."},
    {"Open", 4, "The model name matches no model the library knows.", kUnknownModelTodo},
    {"Open", 5,
     "The memory-image file cannot be opened for reading: it does not exist, is not readable, or its path is longer "
     "than 255 characters.",
     "Check the --image path (relative to the current directory) and that the file is readable."},

    {"ImprimeLeituraX", 1, kNoConnection, kNoConnectionTodo},
    {"ImprimeLeituraX", 3,
     "The printer did not answer the X-reading command in time, or the model has no such command (\"Nenhum\", "
     "QT260).",
     "Check that the printer is on, has paper and is idle (no receipt open), and that --model names its model; "
     "then run the command again."},
    {"ImprimeLeituraX", 4, kUnknownModel, kUnknownModelTodo},

    {"ImprimeLeituraMemoriaFiscal", 1, kNoConnection, kNoConnectionTodo},
    {"ImprimeLeituraMemoriaFiscal", 3,
     "The kind is none of C, c, D and d, the counters or dates are not in their form, the printer did not answer in "
     "time, or the model has no such command (\"Nenhum\", QT260).",
     "Give kind C or c with counters (0 to 999999), or D or d with dates DDMMYYYY; check that the printer is on, "
     "has paper and is idle."},
    {"ImprimeLeituraMemoriaFiscal", 4, kUnknownModel, kUnknownModelTodo},

    {"ImprimeFitaDetalhe", 1, kNoConnection, kNoConnectionTodo},
    {"ImprimeFitaDetalhe", 3,
     "An exchange with the printer failed: it did not answer in time or refused the print-out, or the range is not "
     "in its form.",
     "Give kind 0 (the whole tape), 1 with counters, or 2 with dates DDMMYYYY; check that the printer is on, has "
     "paper and is idle."},
    {"ImprimeFitaDetalhe", 4, kUnknownModel, kUnknownModelTodo},
    {"ImprimeFitaDetalhe", 8, kNoMfd, kNoMfdTodo},

    {"DownloadMemorias", 1, kNoConnection, kNoConnectionTodo},
    {"DownloadMemorias", 3,
     "A step of the download failed; the box shown first names it. A dump that it made in \"Arquivos Binários\" "
     "before that step is unfinished; a step that failed earlier left none.",
     "Look up the box's code (kelvor explain CODE); delete an unfinished dump that kelvor names as left behind, and "
     "download again."},
    {"DownloadMemorias", 4,
     "The session's model name matches no known model, or the printer's answer to the model query named none (code "
     "150).",
     kUnknownModelTodo},
    {"DownloadMemorias", 8,
     "The detail-tape memory (memory 1 or 2) was asked of a model that has none: only QT510, \"QT510 USB\", QT3300E "
     "and the QT910 and ORLA models have one.",
     "Download the fiscal memory only (memory 0), or check that --model names the printer."},

    {"LeSoftwareBasico", 1, kNoConnection, kNoConnectionTodo},
    {"LeSoftwareBasico", 2,
     "The maker's decoder library made no progress reading the basic software: 150 status polls (about 30 seconds) "
     "without progress, and the reading was given up.",
     "Check that the printer is on, idle and connected and that no other program holds the port; then run "
     "basic-software again."},
    {"LeSoftwareBasico", 4, kUnknownModel, kUnknownModelTodo},
    {"LeSoftwareBasico", 5,
     "The decoder library reported failure while it read the basic software, or its image "
     "\"Arquivos de Trabalho/SwSB.bin\" could not be copied into \"Arquivos SB\" (the folder is missing or not "
     "writable, or the disk is full).",
     "Create the folders \"Arquivos SB\" and \"Arquivos de Trabalho\" in the current directory, make them writable, "
     "free disk space and check the cable; then run basic-software again."},
    {"LeSoftwareBasico", 8,
     "The model has no detail-tape memory; the basic software is read only from models that have one (QT510, "
     "\"QT510 USB\", QT3300E, the QT910 and ORLA models).",
     kNoMfdTodo},

    {"LeBinarioMF", 1, kNoConnection, kNoConnectionTodo},
    {"LeBinarioMF", 3,
     "The fiscal-memory download failed (the box shown first names its step), or its copy could not be written into "
     "\"Arquivos MF\" (the folder is missing or not writable, or the disk is full).",
     "Look up the box's code (kelvor explain CODE); create the folder \"Arquivos MF\" in the current directory and "
     "make it writable."},
    {"LeBinarioMF", 4,
     "The session's model name matches no known model, or the printer's answer to the model query named none (code "
     "150).",
     kUnknownModelTodo},

    {"GeraRegistrosTipoE", 3,
     "A step failed: the arguments (the memory, the paths), the database decoder KelvorD.so (loading it or its "
     "set-up), the model, or a decoding step; of both memories (TDM, memory 2), also any step of its fiscal-memory "
     "or detail-tape run. The box shown first names it.",
     kStepFailedTodo},
    {"GeraRegistrosTipoE", 5,
     "A file step failed: reading a record of the dump, copying a template or a result, opening a file, or sealing. "
     "The box shown first names it.",
     kStepFailedTodo},
    {"GeraRegistrosTipoE_linha", 3,
     "A step failed: the arguments (the memory, the paths), the database decoder KelvorD.so (loading it or its "
     "set-up), the model, or a decoding step; of both memories (TDM, memory 2), also any step of its fiscal-memory "
     "or detail-tape run. The box shown first names it.",
     kStepFailedTodo},
    {"GeraRegistrosTipoE_linha", 5,
     "A file step failed: reading a record of the dump, copying a template or a result, opening a file, or sealing. "
     "The box shown first names it.",
     kStepFailedTodo},

    {"GeraEspelhoLMF", 3,
     "The model named in the dump has no conversion into a mirror, the maker's decoder library did not convert the "
     "image (or wrote no mirror), or the mirror could not be sealed. The box shown names the step.",
     kStepFailedTodo},
    {"GeraEspelhoLMF", 5,
     "The dump could not be read: its printer block (record 1), or its image (record 3) copied into "
     "\"Arquivos de Trabalho/mf.bin\". The box shown names what failed.",
     kStepFailedTodo},

    {"GeraEspelhos", 3,
     "The database decoder could not be loaded or set up, a part of the dump could not be taken out, the interval "
     "could not be stamped into the image's header, the decoder raised an error, or the mirror could not be sealed. "
     "The box shown names the step.",
     kStepFailedTodo},
    {"GeraEspelhos", 5,
     "A file step failed: copying the parts or the templates into the decoder's folder, or the decoder's text into "
     "\"Arquivos TXT Espelho\". The box shown names it.",
     kStepFailedTodo},

    {"LeituraRZ", 3,
     "No scanned payload went through all its steps: the scanner read no barcode, or every payload failed (its box "
     "says where).",
     "Scan the Z reduction's barcode again; look up the code of a box shown (kelvor explain CODE)."},
    {"LeituraRZ", 5,
     "The scanner library ScanPDF417.so cannot be loaded, or it lacks ScanPDF417_ExecuteScan or "
     "ScanPDF417_SetCallbackFunction.",
     "Install the scanner's ScanPDF417.so beside libkelvor.so or in the current directory; ldd ScanPDF417.so shows a "
     "library it misses."},

    {"ScanPDF417_CallBackFunc", 3,
     "The RZ file could not be sealed, or its type-E file could not be made. The box shown names the step.",
     kStepFailedTodo},
    {"ScanPDF417_CallBackFunc", 5,
     "A file step failed (the work copy of the payload, its unpacking, the RZ file in \"Arquivos Binários\"), or the "
     "payload names no printer. The box shown names it.",
     kStepFailedTodo},
};

// Case folded for comparison: ASCII, and the Latin-1 capitals of UTF-8 (the
// accented letters of the reader's messages).
std::string Folded(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 32);
      ++i;
    }
  }
  return out;
}

bool SameFolded(std::string_view a, std::string_view b) { return a.size() == b.size() && Folded(a) == Folded(b); }

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// Whether `text` is valid UTF-8; a box text taken inside the library is
// Windows-1252 instead.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// The code part of what a user or a box gives: the line's caption and kind
// ("Trumoc Kelvor [warning] ") and the system's text after the colon taken
// off. No code holds a colon.
std::string CodePart(std::string_view given) {
  std::string text = IsUtf8(given) ? std::string(given) : Cp1252ToUtf8(given);
  std::string_view code = Trimmed(text);
  constexpr std::string_view kCaption = "Trumoc Kelvor [";
  if (code.substr(0, kCaption.size()) == kCaption) {
    size_t close = code.find("] ");
    if (close != std::string_view::npos) code.remove_prefix(close + 2);
  }
  code = Trimmed(code.substr(0, code.find(':')));
  return std::string(code);
}

bool IsBox(const CodeExplanation& row) {
  for (const char* box : kBoxTexts)
    if (std::strcmp(row.code, box) == 0) return true;
  return false;
}

// What the message shows for the row: "Erro " and the code, or a box's text.
std::string ShownText(const CodeExplanation& row) { return IsBox(row) ? row.code : std::string("Erro ") + row.code; }

// The parts of `text` between `separator`s.
std::vector<std::string_view> Parts(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// Whether the list "A, B, C" names `exportName`.
bool ListNames(std::string_view exports, std::string_view exportName) {
  for (std::string_view name : Parts(exports, ","))
    if (SameFolded(Trimmed(name), Trimmed(exportName))) return true;
  return false;
}

bool NamesExport(const CodeExplanation& row, std::string_view exportName) {
  return ListNames(row.exportName, exportName);
}

// The blank after the word at the start of `text`; a quoted name ("Arquivos
// Binários") stays whole, so that it can be copied from the screen.
size_t WordEnd(std::string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ' ' && !quoted) return i;
  }
  return std::string_view::npos;
}

// `lead` and `text`, broken at blanks into lines of at most 100 columns; the
// lines after the first are indented two blanks deeper than `lead`.
std::string Wrapped(std::string_view lead, std::string_view text) {
  constexpr size_t kWidth = 100;
  auto columns = [](std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  const std::string more(lead.find_first_not_of(' ') + 2, ' ');
  std::string out(lead);
  size_t used = columns(lead);
  bool wordOnLine = false;
  while (!text.empty()) {
    size_t blank = WordEnd(text);
    std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (word.empty()) continue;
    if (wordOnLine && used + 1 + columns(word) > kWidth) {
      out += '\n';
      out += more;
      used = more.size();
    } else if (wordOnLine) {
      out += ' ';
      ++used;
    }
    out += word;
    used += columns(word);
    wordOnLine = true;
  }
  return out + '\n';
}

}  // namespace explanations

const std::vector<CodeExplanation>& CodeExplanations() {
  static const std::vector<CodeExplanation> rows(std::begin(explanations::kRows), std::end(explanations::kRows));
  return rows;
}

std::vector<std::string> ResultsOf(const CodeExplanation& row, std::string_view exportName, int memory) {
  using namespace explanations;
  std::vector<std::string> results;
  if (!NamesExport(row, exportName)) return results;
  for (std::string_view group : Parts(row.result, "; ")) {
    size_t colon = group.find(": ");
    if (colon != std::string_view::npos) {
      if (!ListNames(group.substr(0, colon), exportName)) continue;
      group.remove_prefix(colon + 2);
    }
    for (std::string_view value : Parts(group, ", ")) {
      constexpr std::string_view kMemory = " (memory ";
      size_t qualified = value.find(kMemory);
      if (qualified != std::string_view::npos && memory >= 0) {
        std::string_view memories = value.substr(qualified + kMemory.size());
        memories = memories.substr(0, memories.find(')'));
        bool holds = false;
        for (std::string_view one : Parts(memories, " and ")) holds = holds || one == std::to_string(memory);
        if (!holds) continue;
      }
      results.emplace_back(value.substr(0, qualified));
    }
  }
  return results;
}

std::vector<const CodeExplanation*> ExplainCode(std::string_view code) {
  using namespace explanations;
  std::vector<const CodeExplanation*> found;
  const std::string wanted = CodePart(code);
  if (wanted.empty()) return found;
  for (const CodeExplanation& row : CodeExplanations()) {
    std::string shown = ShownText(row);
    if (SameFolded(shown, wanted) || SameFolded(shown, "Erro " + wanted)) found.push_back(&row);
  }
  return found;
}

std::string ExplainBox(std::string_view boxText, std::string_view exportName) {
  using namespace explanations;
  std::vector<const CodeExplanation*> rows = ExplainCode(boxText);
  std::vector<const CodeExplanation*> ofExport;
  for (const CodeExplanation* row : rows)
    if (NamesExport(*row, exportName)) ofExport.push_back(row);
  if (!ofExport.empty()) rows = ofExport;
  std::string out;
  for (const CodeExplanation* row : rows) {
    out += Wrapped("  At ", std::string(row->step) + ": " + row->failed);
    out += Wrapped("  What to do: ", row->todo);
  }
  return out;
}

const std::vector<ResultMeaning>& ResultMeanings() {
  static const std::vector<ResultMeaning> meanings(std::begin(explanations::kResults),
                                                   std::end(explanations::kResults));
  return meanings;
}

const ResultMeaning* ExplainResult(std::string_view exportName, int result) {
  using namespace explanations;
  for (const ResultMeaning& meaning : ResultMeanings())
    if (meaning.result == result && SameFolded(meaning.exportName, Trimmed(exportName))) return &meaning;
  return nullptr;
}

}  // namespace kelvor::cli
