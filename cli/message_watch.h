// The message boxes the library shows while a command runs. kelvor installs
// an Env of its own for the whole process: it passes every call to the
// system's Env, which writes each box as its line on standard error, and it
// keeps each box for the report of the export that showed it. Under the box
// (not in --json mode) it prints what the box's code means: what failed and
// what to do.
#pragma once

#include <string>
#include <vector>

namespace kelvor::cli {

struct ShownBox {
  std::string text;  // UTF-8, as the line on standard error shows it
  bool error;        // an error box; otherwise a warning
};

// Installs the watch as the current Env (once; later calls do nothing).
void InstallMessageWatch();

// The export now running: the explanations under its boxes are those of its
// places. "" when none runs.
void SetRunningExport(const std::string& exportName);

// The boxes shown since the last call; forgets them.
std::vector<ShownBox> TakeShownBoxes();

// The code of a box as `kelvor explain` takes it: "58" of "Erro 58: No such
// file or directory", "Leitura abortada" of "Erro Leitura abortada", the
// whole text of a box that carries no "Erro ".
std::string BoxCode(const std::string& text);

}  // namespace kelvor::cli
