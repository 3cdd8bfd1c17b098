// The --json output of a kelvor command, read by an independent JSON parser
// (python3's json module).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kelvor::testing {

// Parses every line of `out` as one JSON object `o` and gives, one line per
// object, what the Python expression `expression` makes of it (printed with
// print()). A line that is no JSON object fails the test.
inline std::string JsonFields(const std::string& out, const std::string& expression) {
  WriteBytes("json-lines.out", Bytes(out));
  std::string program =
      "import json\n"
      "for line in open('json-lines.out', encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    assert isinstance(o, dict), line\n"
      "    print(" +
      expression + ")\n";
  CommandResult parsed = RunCommand({"python3", "-c", program});
  EXPECT_EQ(parsed.status, 0) << "not one JSON object per line:\n" << out << parsed.err;
  return parsed.out;
}

}  // namespace kelvor::testing
