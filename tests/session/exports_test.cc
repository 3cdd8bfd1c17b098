// The library as a host sees it: loaded with dlopen, reached by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kelvor_dec_standin.h"
#include "printer/sim_port.h"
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

TEST(ExportsTest, TheLibraryExportsItsEntryPointsAndNothingOfItsInside) {
  Library library;
  ASSERT_NE(library.handle(), nullptr) << ::dlerror();
  for (const char* name : {"Open", "Close", "ImprimeLeituraX", "ImprimeLeituraMemoriaFiscal", "ImprimeFitaDetalhe"})
    EXPECT_NE(library.Find<void>(name), nullptr) << name;
  for (const char* name : {"_ZN6kelvor7SessionEv", "_ZN6kelvor13ReportFailureEPKci", "_ZN6kelvor4OpenEPcPKc",
                           "_ZN6kelvor21AcquirePrinterSessionEv", "_ZN6kelvor3Env7CurrentEv"})
    EXPECT_EQ(library.Find<void>(name), nullptr) << name;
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

}  // namespace
}  // namespace kelvor
