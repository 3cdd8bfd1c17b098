// Outside libraries loaded at run time, named as the library's texts name
// them. On Windows the name goes to LoadLibraryA as it stands, so that the
// system's own search order applies. On POSIX "X.dll" is the shared object
// "X.so"; a name with a folder part is taken from the current directory; a
// bare name is looked for beside the module that holds the library, then in
// the current directory, then on the system's library path.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class DynamicLibrary {
 public:
  // Loads the library; nullptr when it cannot be loaded (the reason is in
  // LoadError(); LastError() is the loader's error on Windows, and on POSIX
  // ENOEXEC when a file of the name was found but the loader refused it,
  // ENOENT when none was found).
  static std::unique_ptr<DynamicLibrary> Load(const char* name);
  // Loads the library file `file` as the system loads a library that the
  // program itself needs. POSIX: from the first of the loader's folders for
  // the program (LD_LIBRARY_PATH, the program's run path, the system's
  // folders) that holds one that loads, else by the bare name (the loader's
  // cache), its symbols global, as a needed library's are. Windows: from the
  // program's folder alone. nullptr when it cannot be loaded (the reason is in
  // LoadError()).
  static std::unique_ptr<DynamicLibrary> LoadNeeded(const char* file);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of `symbol`, or nullptr when the library lacks it.
  void* Find(const char* symbol) const;
  template <typename F>
  F* Find(const char* symbol) const {
    return reinterpret_cast<F*>(Find(symbol));
  }

  // The file the library was loaded from.
  const std::string& path() const { return path_; }

 private:
  DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

// The loader's text for the latest failed Load on this thread.
std::string LoadError();

// The file name of a library name: on POSIX SharedObjectName(name), on
// Windows the name as it stands.
std::string LibraryFileName(const char* name);

#if !defined(_WIN32)
// The file name of a library name: Windows-1252 to UTF-8, separators to "/",
// and a final ".dll" (in any case) to ".so".
std::string SharedObjectName(const char* name);
#endif

// The folders searched for things kept beside the library, in order. Windows:
// the folder of the module that holds the core (Kelvor.dll, or the program
// the core is linked into). POSIX: the folder of libkelvor.so or, when the
// core is linked into a program, the program's folder, then the "lib" folder
// beside it (a build, or an installation whose library folder is called so),
// then the installation's library folder when it has another name. System
// paths (UTF-8 on POSIX, ANSI on Windows).
std::vector<std::string> ModuleFolders();

}  // namespace kelvor
