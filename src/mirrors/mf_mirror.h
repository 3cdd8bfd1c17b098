// The text mirror of a fiscal-memory (MF) dump: the fiscal-memory reading as
// the decoder library writes it, sealed with its bare EAD line, in
// ".\Arquivos TXT Espelho". No printer and no session are needed.
#pragma once

namespace kelvor {

// Makes the mirror of the MF dump `path` (GeraEspelhoLMF). The mirror's name
// goes into CurrentOutputPath first; the dump's image is left in
// ".\Arquivos de Trabalho\mf.bin", and a known model name of the dump becomes
// the session's model name. 0 mirrored and sealed (also when no signature
// could be made); 5 the dump's printer block ("188") or image ("173") cannot
// be read; 3 the model has no conversion ("177"), the conversion failed or
// wrote no mirror ("8"), or the seal cannot be appended ("91").
int GenerateMfMirror(const char* path);

}  // namespace kelvor
