// The text mirror of a detail-tape memory (MFD) dump: the detail tape as the
// database decoder writes it, sealed with its bare EAD line, in
// ".\Arquivos TXT Espelho". No printer and no session are needed.
#pragma once

namespace kelvor {

// Makes the mirror of the MFD dump `path` (GeraEspelhos). The three texts
// become the library's interval texts; a `kind` beginning with "1" stamps
// `first` and `last` (8 characters each) into the header of the first part
// before the decoder runs, any other kind mirrors the whole tape. The path
// becomes the session's image path; the work files and the decoder's tree
// stay in the work folder. 0 mirrored and sealed (also when no signature could
// be made); 3 the decoder cannot be loaded ("100"), a part cannot be taken out
// of the dump ("48", "49"; a path beyond 255 characters is "48"), the
// interval cannot be stamped ("190"), the decoder failed with a COM error
// (the box "Erro 23", shown every time) or the seal cannot be appended
// ("92"); 5 the decoder's tree cannot be laid ("50" to "53") or the decoder
// wrote no mirror ("54").
int GenerateMfdMirror(const char* path, const char* kind, const char* first, const char* last);

}  // namespace kelvor
