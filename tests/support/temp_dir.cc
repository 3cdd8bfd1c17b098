/*
 * Gives a test a folder of its own and small file helpers that take UTF-8 names. ScratchDir makes
 * the folder, enters it and goes back on destruction, so relative names used in between land
 * inside it. The current directory belongs to the whole process, so nested objects must be
 * destroyed in reverse order.
 */
#include "support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#include "platform/windows_api.h"
#endif

namespace kelvor::testing {

namespace fs = std::filesystem;

namespace {

// A new folder of the system's temporary folder.
std::string MakeScratchFolder() {
#ifdef _WIN32
  char temp[MAX_PATH + 1];
  DWORD length = ::GetTempPathA(sizeof temp, temp);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
  static unsigned counter = 0;
  // The process id and counter can meet a folder left by an earlier process with the same id; only
  // that error moves on to the next number, any other ends the search.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = std::string(temp) + "kelvor-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                       std::to_string(++counter);
    if (::CreateDirectoryA(path.c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("CreateDirectoryA failed");
#else
  std::string pattern = (fs::temp_directory_path() / "kelvor-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

}  // namespace

fs::path FsPath(const std::string& utf8) {
  // The char8_t text makes the path constructor read UTF-8 on Windows too, not the ANSI code page.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string NativeName(const std::string& utf8) {
#ifdef _WIN32
  std::wstring wide = FsPath(utf8).wstring();
  int size = static_cast<int>(wide.size());
  std::string ansi(::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), static_cast<int>(ansi.size()), nullptr, nullptr);
  return ansi;
#else
  return utf8;
#endif
}

ScratchDir::ScratchDir() {
  path_ = MakeScratchFolder();
  previous_ = fs::current_path().string();
  fs::current_path(path_);
  for (const char* folder : {"Arquivos de Trabalho", "Arquivos Binários", "Arquivos TXT Formatados",
                             "Arquivos TXT Espelho", "Arquivos SB", "Arquivos MF"})
    fs::create_directory(FsPath(folder));
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Windows does not remove a process's current folder, so it is left first.
  fs::current_path(previous_, ignored);
  // A test may have taken the owner's rights from the folder, and without them its entries cannot
  // be removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty result, just as an empty one does.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return fs::exists(FsPath(path)); }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void AtTheNextNames(const fs::path& folder, const char* pattern, const std::function<void(const fs::path&)>& place) {
  time_t now = std::time(nullptr);
  // Thirty calls, from now to 29 seconds on; a pattern without seconds repeats names, so `place`
  // must accept the same path again.
  for (time_t second = now; second < now + 30; ++second) {
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &second);
#else
    gmtime_r(&second, &utc);
#endif
    char name[128];
    std::strftime(name, sizeof name, pattern, &utc);
    place(folder / name);
  }
}

}  // namespace kelvor::testing
