// The library as a host sees it: loaded with dlopen, reached by name. Its
// values are the loaded library's own, not those of the core linked into
// this program (testing::ResetLibraryState): a test resets only the decoder
// stand-in, which both share.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "records/record_file.h"
#include "kelvor.h"
#include "kelvor_dec_standin.h"
#include "printer_history.h"
#include "support/sim_port.h"
#include "support/db_decoder_files.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

class Library {
 public:
  Library() : handle_(::dlopen(KELVOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) ::dlclose(handle_);
  }
  void* handle() const { return handle_; }
  template <typename F>
  F* Find(const char* name) const {
    return reinterpret_cast<F*>(::dlsym(handle_, name));
  }

 private:
  void* handle_;
};

// In the order nm sorts them; GeraRegistrosTipoE_linha under the C++ name that
// carries DECODRETURN (char*, char*, char*, char*, char*, char*).
const std::vector<std::string> kExports = {"Close",
                                           "DownloadMemorias",
                                           "GeraEspelhoLMF",
                                           "GeraEspelhos",
                                           "GeraRegistrosTipoE",
                                           "ImprimeFitaDetalhe",
                                           "ImprimeLeituraMemoriaFiscal",
                                           "ImprimeLeituraX",
                                           "LeBinarioMF",
                                           "LeSoftwareBasico",
                                           "LeituraRZ",
                                           "Open",
                                           "_Z23ScanPDF417_CallBackFuncPhi",
                                           "_Z24GeraRegistrosTipoE_linhaPcS_S_S_S_S_"};

TEST(ExportsTest, TheLibraryExportsItsEntryPointsAndNothingOfItsInside) {
  Library library;
  ASSERT_NE(library.handle(), nullptr) << ::dlerror();
  for (const std::string& name : kExports) EXPECT_NE(library.Find<void>(name.c_str()), nullptr) << name;
  // Every function symbol the library defines for others, as the system's own tool lists them.
  FILE* nm = ::popen("nm -D --defined-only " KELVOR_LIBRARY_PATH, "r");
  ASSERT_NE(nm, nullptr);
  std::vector<std::string> functions;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char type = 0;
    char symbol[400] = {};
    if (std::sscanf(line, "%*s %c %399s", &type, symbol) == 2 && (type == 'T' || type == 'W')) functions.push_back(symbol);
  }
  ASSERT_EQ(::pclose(nm), 0);
  std::sort(functions.begin(), functions.end());
  EXPECT_EQ(functions, kExports);
  for (const char* name : {"_ZN6kelvor7SessionEv", "_ZN6kelvor13ReportFailureENS_11FailureCodeE",
                           "_ZN6kelvor4OpenEPcPKc", "_ZN6kelvor21AcquirePrinterSessionEv", "_ZN6kelvor3Env7CurrentEv"})
    EXPECT_EQ(library.Find<void>(name), nullptr) << name;
}

// Loaded at run time, a library's thread-locals live in blocks the loader
// allocates lazily, and the sanitizer builds' leak checker misreads those now
// and then (a crash at exit). The library keeps its per-thread values in keys.
TEST(ExportsTest, TheLibraryHoldsNoThreadLocalStorage) {
  FILE* readelf = ::popen("readelf -lW " KELVOR_LIBRARY_PATH, "r");
  ASSERT_NE(readelf, nullptr);
  std::string segments;
  char line[512];
  while (std::fgets(line, sizeof line, readelf)) segments += line;
  ASSERT_EQ(::pclose(readelf), 0);
  ASSERT_NE(segments.find("LOAD"), std::string::npos);
  EXPECT_EQ(segments.find(" TLS "), std::string::npos) << segments;
}

TEST(ExportsTest, AHostOpensPrintsAndCloses) {
  testing::ScratchDir dir;
  KelvorDecStandIn_Reset();
  // The loaded library runs on the real clock: a printer at the first rate.
  testing::SimPort port(testing::SimAt("QT510", 38400), "COM4");
  Library library;
  ASSERT_NE(library.handle(), nullptr) << ::dlerror();
  auto* open = library.Find<int(char*, const char*)>("Open");
  auto* close = library.Find<int()>("Close");
  auto* xReading = library.Find<int()>("ImprimeLeituraX");
  auto* fiscalMemory = library.Find<int(const char*, char*, char*)>("ImprimeLeituraMemoriaFiscal");
  ASSERT_TRUE(open && close && xReading && fiscalMemory);
  char name[] = "com4";
  EXPECT_EQ(open(name, "QT510"), 0);
  EXPECT_STREQ(name, "COM4");
  EXPECT_EQ(KelvorDecStandIn_LastSetup().calls, 1);  // the one stand-in, shared with the host
  EXPECT_EQ(xReading(), 0);
  char first[] = "01022010", last[] = "28022010";
  EXPECT_EQ(fiscalMemory("d", first, last), 0);
  EXPECT_STREQ(first, "010210");
  EXPECT_EQ(close(), 0);
}

TEST(ExportsTest, AHostDownloadsTheFiscalMemorySealedWithTheKeyBesideTheLibrary) {
  testing::ScratchDir dir;
  KelvorDecStandIn_Reset();
  // A deployment: the library in a folder of its own, the two settings beside
  // it, and no variable that names others.
  ::unsetenv("KELVOR_SIGNING_KEY_BLOB");
  ::unsetenv("KELVOR_SIGNING_KEY_WRAP");
  namespace fs = std::filesystem;
  fs::create_directory("deploy");
  fs::copy_file(KELVOR_LIBRARY_PATH, "deploy/libkelvor.so");
  auto* key = testing::TestKey(1024);
  testing::WriteBytes("deploy/SigningKeyBlob.bin", testing::Encipher(testing::PlainBlobOf(key)));
  testing::WriteBytes("deploy/SigningKeyWrapKey.bin",
                      {std::begin(testing::kTestWrapKey), std::end(testing::kTestWrapKey)});
  testing::SimPort port(testing::SimAt("QT510", 38400), "COM2");
  void* handle = ::dlopen((dir.path() + "/deploy/libkelvor.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto* open = reinterpret_cast<int (*)(char*, const char*)>(::dlsym(handle, "Open"));
  auto* download = reinterpret_cast<int (*)(const char*, const char*, const char*, const char*)>(
      ::dlsym(handle, "DownloadMemorias"));
  auto* close = reinterpret_cast<int (*)()>(::dlsym(handle, "Close"));
  ASSERT_TRUE(open && download && close);
  char name[] = "COM2";
  ASSERT_EQ(open(name, "QT510"), 0);
  EXPECT_EQ(download("0", "0", "", ""), 0);  // read over the line by the stand-in decoder
  EXPECT_EQ(close(), 0);
  ::dlclose(handle);
  testing::UseNoSigningKey();

  std::vector<fs::path> dumps;
  for (auto& entry : fs::directory_iterator("Arquivos Binários")) dumps.push_back(entry.path());
  ASSERT_EQ(dumps.size(), 1u);
  auto bytes = testing::ReadBytes(dumps[0]);
  ASSERT_GT(bytes.size(), 265u);
  std::vector<uint8_t> signedPart(bytes.begin(), bytes.end() - 265);
  EXPECT_TRUE(testing::OpensslVerifies(testing::PublicKeyPem(key), signedPart, bytes.data() + bytes.size() - 261));
}

// A host that imports the type-E exports: the plain one by its name, the one of
// C++ linkage by the mangled name of its declaration in kelvor.h.
TEST(ExportsTest, AHostWritesATypeEFile) {
  testing::ScratchDir dir;
  testing::LayDbDecoder();
  std::vector<uint8_t> block(60, 0), interval(20, 0);
  std::string model = "QT510";
  std::copy(model.begin(), model.end(), block.begin());
  auto image = history::EncodeMfImage(history::MakeHistory("KV0510000000000510A1", model));
  std::vector<uint8_t> dump;
  for (const auto* record : {&block, &interval, &image}) {
    uint8_t length[4];
    PutLength(length, static_cast<uint32_t>(record->size()));
    dump.insert(dump.end(), length, length + 4);
    dump.insert(dump.end(), record->begin(), record->end());
  }
  testing::WriteBytes("Arquivos Binários/0510A1_20261220_213005.MF", dump);

  Library library;
  ASSERT_NE(library.handle(), nullptr) << ::dlerror();
  auto* plain = library.Find<int(char*, char*, char*)>("GeraRegistrosTipoE");
  auto* withInterval = library.Find<DECODRETURN(char*, char*, char*, char*, char*, char*)>(
      "_Z24GeraRegistrosTipoE_linhaPcS_S_S_S_S_");
  ASSERT_TRUE(plain && withInterval);
  char empty[] = "", zero[] = "0", path[] = ".\\Arquivos Bin\xE1rios\\0510A1_20261220_213005.MF";
  EXPECT_EQ(withInterval(empty, empty, zero, nullptr, nullptr, nullptr), DECODRETURN_STEP_FAILED);
  EXPECT_EQ(plain(path, empty, zero), 0);
  std::vector<std::string> written;
  for (auto& entry : std::filesystem::directory_iterator("Arquivos TXT Formatados"))
    written.push_back(entry.path().filename().string());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].substr(0, 8), "MF0510A1");
}

}  // namespace
}  // namespace kelvor
