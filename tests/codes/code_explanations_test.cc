// The explanations that kelvor explain prints, held against the table of
// failure codes (which the suite holds against the sources): the same places,
// each found from the message the library shows. What each says the exports
// give is held against what they give in explained_results_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "code_explanations.h"
#include "codes/code_scan.h"
#include "codes/failure_code_table.h"
#include "platform/text.h"

namespace kelvor::testing {
namespace {

using cli::CodeExplanation;
using Place = std::pair<std::string, std::string>;  // code (UTF-8), source

constexpr const char* kExports[] = {
    "Open", "Close", "ImprimeLeituraX", "ImprimeLeituraMemoriaFiscal", "ImprimeFitaDetalhe", "DownloadMemorias",
    "LeSoftwareBasico", "LeBinarioMF", "GeraRegistrosTipoE", "GeraRegistrosTipoE_linha", "GeraEspelhoLMF",
    "GeraEspelhos", "LeituraRZ", "ScanPDF417_CallBackFunc"};

std::string Shown(const Place& place) {
  return "\"" + place.first + "\" (" + place.second + ")";
}

std::vector<std::string> Exports(const CodeExplanation& row) {
  std::vector<std::string> names;
  std::string all = row.exportName;
  for (size_t at = 0; at <= all.size();) {
    size_t comma = all.find(", ", at);
    names.push_back(all.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return names;
}

// Blanks and line breaks taken as one blank, so that wrapped text compares.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

bool Finds(const std::vector<const CodeExplanation*>& rows, const std::string& source) {
  for (const CodeExplanation* row : rows)
    if (row->source == source) return true;
  return false;
}

TEST(CodeExplanationsTest, ExplainEveryPlaceTheLibraryReportsAndNoOther) {
  std::multiset<Place> reported, explained;
  for (const FailureCodeRow& row : kFailureCodes) reported.insert({Cp1252ToUtf8(row.code), row.source});
  for (const CodeExplanation& row : cli::CodeExplanations()) explained.insert({row.code, row.source});
  for (const Place& place : reported)
    EXPECT_EQ(explained.count(place), reported.count(place))
        << Shown(place) << ": reported by the library, explained " << explained.count(place) << " times";
  for (const Place& place : explained)
    EXPECT_TRUE(reported.count(place)) << Shown(place) << ": explained, but the library reports no such place";
}

TEST(CodeExplanationsTest, EveryMessageOfTheSourcesFindsItsPlace) {
  SourceScan scan = ScanSources(KELVOR_SOURCE_DIR, {"src"});
  ASSERT_FALSE(scan.sites.empty());
  for (const CodeSite& site : scan.sites) {
    // The message as the box shows it (Windows-1252 inside the library,
    // UTF-8 on standard error), in the forms a user copies it.
    const std::string shown = site.box ? site.code : "Erro " + site.code;
    const std::string utf8 = Cp1252ToUtf8(shown);
    std::string upper = utf8;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> forms = {utf8, shown, utf8 + ": No such file or directory",
                                      "Trumoc Kelvor [warning] " + utf8 + ": Input/output error\n", "  " + upper + "  "};
    if (utf8.rfind("Erro ", 0) == 0) forms.push_back(utf8.substr(5));
    for (const std::string& form : forms) {
      EXPECT_TRUE(Finds(cli::ExplainCode(form), site.file))
          << site.file << ":" << site.line << ": \"" << form << "\" finds no explanation of that place";
    }
  }
}

TEST(CodeExplanationsTest, EveryRowSaysWhereWhatAndWhatToDo) {
  std::set<std::string> exports(std::begin(kExports), std::end(kExports));
  for (const CodeExplanation& row : cli::CodeExplanations()) {
    SCOPED_TRACE(std::string(row.source) + " \"" + row.code + "\"");
    for (const char* text : {row.step, row.failed, row.todo}) EXPECT_NE(std::string(text), "");
    for (const std::string& name : Exports(row)) {
      EXPECT_TRUE(exports.count(name)) << "no export " << name;
      EXPECT_FALSE(cli::ResultsOf(row, name).empty()) << "no result for " << name << " in \"" << row.result << "\"";
    }
  }
  std::set<std::pair<std::string, int>> seen;
  for (const cli::ResultMeaning& meaning : cli::ResultMeanings()) {
    SCOPED_TRACE(std::string(meaning.exportName) + " " + std::to_string(meaning.result));
    EXPECT_TRUE(exports.count(meaning.exportName));
    EXPECT_NE(meaning.result, 0);
    EXPECT_TRUE(seen.insert({meaning.exportName, meaning.result}).second) << "a second meaning";
    EXPECT_NE(std::string(meaning.meaning), "");
    EXPECT_NE(std::string(meaning.todo), "");
    EXPECT_EQ(cli::ExplainResult(meaning.exportName, meaning.result), &meaning);
  }
}

// The result column is read by ResultsOf and by people: groups of the row's
// own exports, results, and memories only where a type-E generation gives it.
TEST(CodeExplanationsTest, TheResultColumnIsWellFormed) {
  const std::regex value(R"((\d+|r)( \(memory [0-3]( and [0-3])*\))?)");
  auto parts = [](std::string text, const std::string& separator) {
    std::vector<std::string> out;
    for (size_t at; (at = text.find(separator)) != std::string::npos; text.erase(0, at + separator.size()))
      out.push_back(text.substr(0, at));
    out.push_back(text);
    return out;
  };
  for (const CodeExplanation& row : cli::CodeExplanations()) {
    SCOPED_TRACE(std::string(row.source) + " \"" + row.code + "\": " + row.result);
    const std::vector<std::string> own = Exports(row);
    for (const std::string& group : parts(row.result, "; ")) {
      size_t colon = group.find(": ");
      std::vector<std::string> names = colon == std::string::npos ? own : parts(group.substr(0, colon), ", ");
      for (const std::string& name : names)
        EXPECT_NE(std::find(own.begin(), own.end(), name), own.end()) << name << " is none of the row's exports";
      bool typeE = std::all_of(names.begin(), names.end(), [](const std::string& name) {
        return name.rfind("GeraRegistrosTipoE", 0) == 0;
      });
      for (const std::string& one : parts(colon == std::string::npos ? group : group.substr(colon + 2), ", ")) {
        EXPECT_TRUE(std::regex_match(one, value)) << "\"" << one << "\"";
        if (one.find("memory") != std::string::npos) {
          EXPECT_TRUE(typeE) << "a memory of an export that takes none";
        }
      }
    }
  }
  const CodeExplanation* reader = nullptr;
  for (const CodeExplanation& row : cli::CodeExplanations())
    if (std::string(row.code) == "70") reader = &row;
  ASSERT_NE(reader, nullptr);
  using Results = std::vector<std::string>;
  EXPECT_EQ(cli::ResultsOf(*reader, "GeraEspelhoLMF"), Results{"5"});
  EXPECT_EQ(cli::ResultsOf(*reader, "GeraEspelhos", 2), Results{"3"});
  EXPECT_EQ(cli::ResultsOf(*reader, "GeraRegistrosTipoE", 0), Results{"5"});
  EXPECT_EQ(cli::ResultsOf(*reader, "GeraRegistrosTipoE_linha", 2), Results{"3"});
  EXPECT_EQ(cli::ResultsOf(*reader, "GeraRegistrosTipoE"), (Results{"5", "3"}));
  EXPECT_EQ(cli::ResultsOf(*reader, "DownloadMemorias"), Results{});
}

TEST(CodeExplanationsTest, ResultsOfTheExports) {
  struct Case {
    const char* exportName;
    int result;
    bool meant;
  } cases[] = {
      {"Open", 1, true},          {"Open", 4, true},
      {"Open", 5, true},          {"Open", 3, false},
      {"Open", 0, false},         {"Close", 0, false},
      {"LeSoftwareBasico", 2, true}, {" lesoftwarebasico ", 5, true},
      {"LeBinarioMF", 8, false},  {"ImprimeFitaDetalhe", 8, true},
      {"GeraRegistrosTipoE_linha", 5, true}, {"GeraRegistrosTipoE", 7, false},
      {"Abre", 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cli::ExplainResult(c.exportName, c.result) != nullptr, c.meant) << c.exportName << " " << c.result;
}

TEST(CodeExplanationsTest, ABoxIsExplainedByThePlacesOfTheExportThatShowedIt) {
  auto rowOf = [](const char* code, const char* source) {
    for (const CodeExplanation& row : cli::CodeExplanations())
      if (std::string(row.code) == code && std::string(row.source) == source) return &row;
    ADD_FAILURE() << "no row " << code << " of " << source;
    return &cli::CodeExplanations().front();
  };
  const CodeExplanation* mirror8 = rowOf("8", "src/mirrors/mf_mirror.cc");
  const CodeExplanation* typeE8 = rowOf("8", "src/typee/type_e.cc");
  struct Case {
    const char* box;
    const char* exportName;
    std::vector<const CodeExplanation*> shown;
  } cases[] = {
      {"Erro 8: Input/output error", "GeraEspelhoLMF", {mirror8}},
      {"Erro 8", "GeraRegistrosTipoE", {typeE8}},
      {"erro 8", "GeraRegistrosTipoE_linha", {typeE8}},
      {"Erro 8", "seal", {typeE8, mirror8}},
      {"Erro 8", "", {typeE8, mirror8}},
      {"Erro 23a", "GeraRegistrosTipoE", {rowOf("Erro 23a", "src/typee/database_generations.cc")}},
      {"Coloque o ECF em MIT!", "ImprimeFitaDetalhe", {rowOf("Coloque o ECF em MIT!", "src/printer/report_commands.cc")}},
      {"Erro 12345", "Open", {}},
      {"", "DownloadMemorias", {}},
      {"Erro ", "DownloadMemorias", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " in " + c.exportName);
    std::string text = cli::ExplainBox(c.box, c.exportName);
    if (c.shown.empty()) {
      EXPECT_EQ(text, "");
      continue;
    }
    // Every place of the code, said or left out.
    std::string joined = OneLine(text);
    for (const CodeExplanation* row : cli::ExplainCode(c.box)) {
      bool wanted = std::find(c.shown.begin(), c.shown.end(), row) != c.shown.end();
      std::string said = OneLine(std::string(row->step) + ": " + row->failed);
      EXPECT_EQ(joined.find(said) != std::string::npos, wanted) << row->source << " " << row->code;
      if (wanted) {
        EXPECT_NE(joined.find(OneLine(row->todo)), std::string::npos) << row->source << " " << row->code;
      }
    }
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
      EXPECT_LE(line.size(), 110u) << line;  // 100 columns; a few letters take two bytes
      at = end + 1;
    }
  }
}

}  // namespace
}  // namespace kelvor::testing
