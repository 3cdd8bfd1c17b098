/*
 * Builds the decoder's folder tree from copies, stopping at the first that fails. Both MFD parts
 * must already be in the work folder, as GenerateMfd ensures by extracting them first.
 */
#include "typee/mfd_tree.h"

#include <string>

#include "acquisition/folders.h"
#include "platform/env.h"
#include "typee/type_e_names.h"

namespace kelvor {
namespace {

bool Copy(const std::string& from, const std::string& folder, const char* name) {
  return Env::Current().CopyFile(from.c_str(), (folder + "\\" + name).c_str(), true);
}

}  // namespace

MfdTreeStep LayMfdTree() {
  Env& env = Env::Current();
  // A folder that could not be made shows up as a failed copy below.
  for (const char* folder : {kDecoderTree, kMfdTree, kMfdAtoFolder}) env.CreateFolder(folder);
  if (!Copy(InWorkFolder("mfd1.bin"), kMfdTree, "mfd1.bin")) return MfdTreeStep::kPart1;
  if (!Copy(InWorkFolder("mfd2.bin"), kMfdTree, "mfd2.bin")) return MfdTreeStep::kPart2;
  if (!Copy("Template_MFD.mdb", kMfdTree, "MFD.mdb")) return MfdTreeStep::kMfdTemplate;
  if (!Copy(kAtoCotepeTemplate, kMfdAtoFolder, "AtoCotep_MFD.mdb")) return MfdTreeStep::kAtoTemplate;
  return MfdTreeStep::kDone;
}

}  // namespace kelvor
