/*
 * A function-local static, so registrations run during static initialization find the list
 * constructed.
 */
#include "commands.h"

namespace kelvor::cli {

std::vector<CommandEntry>& CommandRegistry() {
  static std::vector<CommandEntry> registry;
  return registry;
}

}  // namespace kelvor::cli
