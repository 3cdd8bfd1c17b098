// The maker's decoder library libKelvorDec.so (KelvorDec.dll), which the core imports. kelvor
// does not import it: it defines the library's entry points itself and
// forwards each call to the library, loaded the first time a command needs
// it, so that the commands that need none of it (help, the file commands)
// run where it is not installed.
#pragma once

#include <string>

namespace kelvor::cli {

#if defined(_WIN32)
inline constexpr const char* kDecoderLibrary = "KelvorDec.dll";
#else
inline constexpr const char* kDecoderLibrary = "libKelvorDec.so";
#endif

// Loads the decoder library as the system loads a needed library (POSIX:
// LD_LIBRARY_PATH, then kelvor's run path; Windows: the folder of
// kelvor.exe; see DynamicLibrary::LoadNeeded) and every entry point the core
// calls. True when it is loaded (now or before); otherwise false, with what
// the loader said in *why.
bool LoadDecoderLibrary(std::string* why);

// The README that tells where the decoder library goes, as found from where
// this program is: the repository's README.md for the build's own program,
// otherwise the notes installed beside it (PREFIX/share/doc/kelvor/ for
// PREFIX/bin/kelvor; the package's /usr/share/doc/kelvor/README.md.gz).
// "kelvor's README.md" when neither is there.
std::string ReadmePath();

}  // namespace kelvor::cli
