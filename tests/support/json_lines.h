// The --json output of a kelvor command, read by an independent JSON parser
// (python3's json module).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kelvor::testing {

// Python lines that fail unless every member name of `objects` (a list of
// parsed JSON values), at any depth, is in the one style of kelvor's JSON:
// lower-case words joined by "_" (line_rate, not lineRate).
inline constexpr const char* kMemberNameCheck =
    "import re\n"
    "def member_names(x):\n"
    "    if isinstance(x, dict): return [n for k, v in x.items() for n in [k] + member_names(v)]\n"
    "    if isinstance(x, list): return [n for v in x for n in member_names(v)]\n"
    "    return []\n"
    "odd = [n for n in member_names(objects) if not re.fullmatch('[a-z]+(_[a-z]+)*', n)]\n"
    "assert not odd, 'member names not in lower_case: ' + ', '.join(odd)\n";

// Parses every line of `out` as one JSON object `o` and gives, one line per
// object, what the Python expression `expression` makes of it (printed with
// print()). A line that is no JSON object, or a member name out of style
// (kMemberNameCheck), fails the test.
inline std::string JsonFields(const std::string& out, const std::string& expression) {
  WriteBytes("json-lines.out", Bytes(out));
  std::string program =
      "import json\n"
      "objects = [json.loads(line) for line in open('json-lines.out', encoding='utf-8')]\n" +
      std::string(kMemberNameCheck) +
      "for o in objects:\n"
      "    assert isinstance(o, dict), o\n"
      "    print(" +
      expression + ")\n";
  CommandResult parsed = RunCommand({"python3", "-c", program});
  EXPECT_EQ(parsed.status, 0) << "not one JSON object per line:\n" << out << parsed.err;
  return parsed.out;
}

}  // namespace kelvor::testing
