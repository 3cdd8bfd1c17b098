// kelvor models: the model names the library knows, as --model takes them.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "json.h"
#include "printer/model_table.h"

namespace kelvor::cli {
namespace models_command {

// The switch has no default, so a compiler can warn when a new family lacks a case. A value that
// matches no case also ends as "none".
const char* FamilyName(CommandFamily family) {
  switch (family) {
    case CommandFamily::kFramed: return "framed";
    case CommandFamily::kPlain: return "plain";
    case CommandFamily::kNone: break;
  }
  return "none";
}

void ListModels() {
  if (JsonMode()) {
    std::vector<JsonObject> models;
    for (const ModelRow& row : kModelTable) {
      JsonObject model;
      model.SetText("name", row.name).SetNumber("code", row.code);
      model.SetText("commands", FamilyName(row.family)).SetBool("has_mfd", row.hasMfd);
      models.push_back(model);
    }
    JsonObject object;
    object.SetText("command", "models").SetJson("models", JsonArray(models));
    PrintJson(object);
    return;
  }
  std::printf("model\tcode\tcommands\tdetail-tape memory (MFD)\n");
  for (const ModelRow& row : kModelTable)
    std::printf("%s\t%d\t%s\t%s\n", row.name, static_cast<int>(row.code), FamilyName(row.family),
                row.hasMfd ? "yes" : "no");
}

CommandRegistration modelsCommand(CommandPlace::kModels, [](CLI::App& app) {
  auto* command = app.add_subcommand(
      "models", "List the model names --model takes, with the printer commands of each (framed 1C commands, plain 1B "
                "commands, or none) and whether it has a detail-tape memory");
  command->footer("Example:\n  kelvor models");
  command->callback(ListModels);
});

}  // namespace models_command
}  // namespace kelvor::cli
