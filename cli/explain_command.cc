// kelvor explain: what a failure code or an export's result means, and what
// to do about it. It reads only the registry of failure codes: no export is
// called.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "code_explanations.h"
#include "commands.h"
#include "json.h"

namespace kelvor::cli::explain {
namespace {

constexpr const char* kExports[] = {
    "Open", "Close", "ImprimeLeituraX", "ImprimeLeituraMemoriaFiscal", "ImprimeFitaDetalhe", "DownloadMemorias",
    "LeSoftwareBasico", "LeBinarioMF", "GeraRegistrosTipoE", "GeraRegistrosTipoE_linha", "GeraEspelhoLMF",
    "GeraEspelhos", "LeituraRZ", "ScanPDF417_CallBackFunc"};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The export's own name when `word` names one (any case, a colon after it
// allowed, as "LeSoftwareBasico: 5" prints it); null otherwise.
const char* ExportNamed(std::string_view word) {
  if (!word.empty() && word.back() == ':') word.remove_suffix(1);
  for (const char* name : kExports)
    if (Lower(word) == Lower(name)) return name;
  return nullptr;
}

bool ResultNumber(std::string_view word, int* result) {
  if (!word.empty() && word.back() == ':') word.remove_suffix(1);
  if (word.empty()) return false;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *result);
  return error == std::errc() && end == word.data() + word.size();
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) break;
    text.remove_prefix(begin);
    size_t end = text.find_first_of(" \t");
    words.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  return words;
}

// What a result stands for, in words.
std::string ResultText(const char* result) {
  std::string_view text = result;
  if (text == "r") return "the failing half's own result";
  if (text == "0") return "none: the export gives 0";
  return std::string(text);
}

// The words of a text to wrap: a quoted name ("Arquivos Binários") stays
// whole, so that it can be copied from the screen.
std::vector<std::string_view> WrapWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i < text.size() && (text[i] != ' ' || quoted)) continue;
    if (i > start) words.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return words;
}

// A field's text after its label, broken at blanks into lines of at most 100
// columns, the later lines under the first.
void PrintField(const char* label, std::string_view text) {
  auto columns = [](std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  std::string line = std::string("  ") + label + ": ";
  size_t used = columns(line);
  bool wordOnLine = false;
  for (std::string_view word : WrapWords(text)) {
    if (wordOnLine && used + 1 + columns(word) > 100) {
      line += "\n    ";
      used = 4;
    } else if (wordOnLine) {
      line += ' ';
      ++used;
    }
    line += word;
    used += columns(word);
    wordOnLine = true;
  }
  std::printf("%s\n", line.c_str());
}

std::vector<std::string> ExportList(const char* exports) {
  std::vector<std::string> names;
  for (std::string_view word : Words(exports)) {
    if (!word.empty() && word.back() == ',') word.remove_suffix(1);
    names.emplace_back(word);
  }
  return names;
}

// In human output, a blank line before every block but the first.
bool printedBlock = false;

void StartBlock() {
  if (printedBlock) std::printf("\n");
  printedBlock = true;
}

// `place` of `places` counts the places of the code when it has several.
void PrintPlace(const FailureCodeRow& row, size_t place = 0, size_t places = 1) {
  if (JsonMode()) {
    PrintJson(JsonObject()
                  .SetText("command", "explain")
                  .SetText("code", CodeText(row))
                  .SetText("message", MessageText(row))
                  .SetText("export", row.exports)
                  .SetTexts("exports", ExportList(row.exports))
                  .SetText("step", row.step)
                  .SetText("result", row.gives)
                  .SetText("failed", row.failed)
                  .SetText("todo", row.todo)
                  .SetText("source", row.source));
    return;
  }
  StartBlock();
  std::string count = places > 1 ? " (" + std::to_string(place + 1) + " of " + std::to_string(places) + " places)" : "";
  std::printf("%s%s in %s\n", MessageText(row).c_str(), count.c_str(), row.exports);
  PrintField("Step", row.step);
  PrintField("Result", ResultText(row.gives));
  PrintField("What failed", row.failed);
  PrintField("What to do", row.todo);
  PrintField("Reported in", row.source);
}

void PrintMeaning(const ResultMeaning& meaning) {
  if (JsonMode()) {
    PrintJson(JsonObject()
                  .SetText("command", "explain")
                  .SetText("export", meaning.exportName)
                  .SetNumber("result", meaning.result)
                  .SetText("meaning", meaning.meaning)
                  .SetText("todo", meaning.todo));
    return;
  }
  StartBlock();
  std::printf("%s %d\n", meaning.exportName, meaning.result);
  PrintField("Meaning", meaning.meaning);
  PrintField("What to do", meaning.todo);
}

// Prints the places of `code`; false when the library reports no such code.
bool ExplainOneCode(const std::string& code) {
  std::vector<const FailureCodeRow*> rows = ExplainCode(code);
  if (rows.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "kelvor: the library reports no code \"%s\"; kelvor explain --all lists them\n", code.c_str());
    if (JsonMode())
      PrintJson(JsonObject()
                    .SetText("command", "explain")
                    .SetText("code", code)
                    .SetText("error", "the library reports no such code"));
    return false;
  }
  for (size_t k = 0; k < rows.size(); ++k) PrintPlace(*rows[k], k, rows.size());
  return true;
}

// Prints what `result` of `exportName` means, or every result of the export
// when `result` is null; false when the export gives no such result.
bool ExplainExportResult(const char* exportName, const int* result) {
  bool any = false;
  for (const ResultMeaning& meaning : ResultMeanings()) {
    if (std::string_view(meaning.exportName) != exportName || (result && meaning.result != *result)) continue;
    PrintMeaning(meaning);
    any = true;
  }
  if (any) return true;
  if (result) {
    std::fflush(stdout);
    std::fprintf(stderr, "kelvor: %s gives no result %d; kelvor explain %s lists its results\n", exportName, *result,
                 exportName);
    if (JsonMode())
      PrintJson(JsonObject()
                    .SetText("command", "explain")
                    .SetText("export", exportName)
                    .SetNumber("result", *result)
                    .SetText("error", "the export gives no such result"));
    return false;
  }
  // Close, which cannot fail.
  if (!JsonMode()) {
    StartBlock();
    std::printf("%s gives no result but 0\n", exportName);
  }
  return true;
}

void ExplainAll() {
  // Grouped by the exports a place belongs to, in the table's order.
  std::vector<std::string_view> groups;
  for (const FailureCodeRow& row : FailureCodeRows()) {
    bool seen = false;
    for (std::string_view group : groups) seen = seen || group == row.exports;
    if (!seen) groups.push_back(row.exports);
  }
  for (std::string_view group : groups) {
    if (!JsonMode()) {
      StartBlock();
      std::printf("== %.*s ==\n", static_cast<int>(group.size()), group.data());
    }
    for (const FailureCodeRow& row : FailureCodeRows())
      if (group == row.exports) PrintPlace(row);
  }
  if (!JsonMode()) {
    StartBlock();
    std::printf("== The results of the exports ==\n");
  }
  for (const ResultMeaning& meaning : ResultMeanings()) PrintMeaning(meaning);
}

// Explains each query in turn: codes, and results as "EXPORT RESULT" (two
// arguments, or one such as "LeSoftwareBasico: 5" or "Open COM2 QT510: 1" as
// kelvor prints them) or a bare "EXPORT" for all its results. Returns the
// exit status: 1 when one of them is unknown.
int Explain(const std::vector<std::string>& queries) {
  int status = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    std::vector<std::string_view> words = Words(queries[i]);
    const char* exportName = words.empty() ? nullptr : ExportNamed(words.front());
    int result = 0;
    bool known = true;
    if (!exportName) {
      known = ExplainOneCode(queries[i]);
    } else if (words.size() > 1 && ResultNumber(words.back(), &result)) {
      known = ExplainExportResult(exportName, &result);
    } else if (words.size() == 1 && i + 1 < queries.size() && ResultNumber(queries[i + 1], &result)) {
      ++i;
      known = ExplainExportResult(exportName, &result);
    } else {
      known = ExplainExportResult(exportName, nullptr);
    }
    if (!known) status = 1;
  }
  std::fflush(stdout);
  return status;
}

struct Options {
  std::vector<std::string> queries;
  bool all = false;
};

CommandRegistration explainCommand(CommandPlace::kExplain, [](CLI::App& app) {
  auto options = std::make_shared<Options>();
  auto* command = app.add_subcommand("explain", "What a failure code or an export's result means, and what to do");
  command->add_option("CODE", options->queries,
                      "a code as the message shows it (87a, \"Erro 58: No such file or directory\", "
                      "\"Erro Leitura abortada\"), or an export and its result (Open 1, \"LeSoftwareBasico: 5\"), "
                      "or an export alone for all its results");
  command->add_flag("--all", options->all, "every code of every place, grouped by export, and every result");
  command->footer(
      "A code names the place that failed; the same code may name places in several exports, and each is shown.\n"
      "Exit status: 0 all known, 1 a code or result the library does not give, 2 a usage error.\n"
      "Example:\n"
      "  kelvor explain 87a \"Erro 58: No such file or directory\"\n"
      "  kelvor explain LeSoftwareBasico 2\n"
      "  kelvor explain --all --json");
  command->callback([options] {
    if (options->all == !options->queries.empty()) {
      std::string error = options->all ? "give either codes or --all, not both"
                                       : "give a code, an export and its result, or --all";
      if (JsonMode())
        PrintJson(JsonObject().SetText("command", "explain").SetText("error", error).SetNumber("status", 2));
      std::fprintf(stderr, "kelvor explain: %s (kelvor explain --help)\n", error.c_str());
      Exit(2);
    }
    if (options->all) {
      ExplainAll();
      std::fflush(stdout);
      return;
    }
    if (int status = Explain(options->queries)) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli::explain
