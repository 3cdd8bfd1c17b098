/*
 * Builds the folder tree and the four files that the database decoder works on. The copying and
 * the list of files a run will write take their targets from the same function, so both name the
 * same paths.
 */
#include "typee/mfd_tree.h"

#include <string>

#include "base/folders.h"
#include "platform/env.h"
#include "typee/type_e_names.h"

namespace kelvor {

std::array<std::string, 4> MfdTreeFiles() {
  const std::string tree = std::string(kMfdTree) + "\\";
  return {tree + "mfd1.bin", tree + "mfd2.bin", tree + "MFD.mdb",
          std::string(kMfdAtoFolder) + "\\AtoCotep_MFD.mdb"};
}

void AddMfdTreeFiles(std::vector<WrittenFile>* files, const std::array<FailureCode, 4>& failures) {
  const std::array<std::string, 4> tree = MfdTreeFiles();
  for (size_t k = 0; k < tree.size(); ++k) files->push_back({tree[k], failures[k]});
}

MfdTreeStep LayMfdTree() {
  Env& env = Env::Current();
  // Parent before child: each folder lies inside the one before it.
  for (const char* folder : {kDecoderTree, kMfdTree, kMfdAtoFolder}) env.CreateFolder(folder);
  const std::array<std::string, 4> sources = {InWorkFolder("mfd1.bin"), InWorkFolder("mfd2.bin"), "Template_MFD.mdb",
                                              kAtoCotepeTemplate};
  // Sources, steps and targets match by index: k = 2 copies Template_MFD.mdb to MFD.mdb and
  // reports kMfdTemplate.
  constexpr MfdTreeStep kSteps[] = {MfdTreeStep::kPart1, MfdTreeStep::kPart2, MfdTreeStep::kMfdTemplate,
                                    MfdTreeStep::kAtoTemplate};
  const std::array<std::string, 4> targets = MfdTreeFiles();
  // Copies made before a failure stay in place.
  for (size_t k = 0; k < targets.size(); ++k)
    if (!env.CopyFile(sources[k].c_str(), targets[k].c_str(), true)) return kSteps[k];
  return MfdTreeStep::kDone;
}

}  // namespace kelvor
