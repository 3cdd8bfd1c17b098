#pragma once

namespace kelvor {

// Has the decoder library read the printer's basic software and keeps it as
// ".\Arquivos SB\SB" + file tag + time stamp + "BIN". 0 done, 1 no connection,
// 2 the reading made no progress, 4 unknown model, 5 the reading failed or
// its copy could not be made, 8 the model has no detail-tape memory.
int ReadBasicSoftware();

// Downloads the fiscal memory and keeps only a copy of the dump file, as
// ".\Arquivos MF\MF" + the dump file's tag and time stamp + ".BIN". The
// result of the download, or 3 when the copy failed.
int DownloadMfCopy();

}  // namespace kelvor
