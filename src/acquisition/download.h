#pragma once

namespace kelvor {

// Downloads the fiscal memory ("0"), the detail-tape memory ("1") or both
// ("2") of the printer into new, sealed memory dump files under
// ".\Arquivos Binários". 0 done (also for any other memory, and for an MFD
// download without a serial session), 1 no connection, 3 a step failed, 4
// unknown model, 8 the model has no detail-tape memory.
int DownloadMemories(const char* memory, const char* kind, const char* first, const char* last);

}  // namespace kelvor
