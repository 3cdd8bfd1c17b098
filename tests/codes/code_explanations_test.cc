// The explanations that kelvor explain prints from the registry of failure
// codes: every place found from the message the library shows for it, and
// every row and result meaning whole. What each row says the exports give is
// held against what they give in explained_results_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/failure_code_table.h"
#include "code_explanations.h"
#include "base/report_failure.h"
#include "platform/text.h"
#include "support/test_env.h"

namespace kelvor::testing {
namespace {

// The names a row or a result meaning may use. The list is written out here and not drawn from the
// registry, so a misspelled export there fails a test; an export new to the registry has to be
// added here as well.
constexpr const char* kExports[] = {
    "Open", "Close", "ImprimeLeituraX", "ImprimeLeituraMemoriaFiscal", "ImprimeFitaDetalhe", "DownloadMemorias",
    "LeSoftwareBasico", "LeBinarioMF", "GeraRegistrosTipoE", "GeraRegistrosTipoE_linha", "GeraEspelhoLMF",
    "GeraEspelhos", "LeituraRZ", "ScanPDF417_CallBackFunc"};

// Splits the row's list at each comma and blank: "Open, Close" is cut at 4, goes on at 6 and gives
// two names. An empty list, or one ending in a separator, yields an empty name, which is in no
// list of exports and so fails the check instead of passing unnoticed.
std::vector<std::string> Exports(const FailureCodeRow& row) {
  std::vector<std::string> names;
  std::string all = row.exports;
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
    // Blanks at the start are dropped and a run of them shrinks to its first, but one at the end
    // stays: "  a\n  b \n" becomes "a b ".
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// Compares addresses, not contents, because two places may share a code, as the two rows for "Erro
// 8" do. The lookup must therefore return pointers into the registry itself, not to copies.
bool Finds(const std::vector<const FailureCodeRow*>& rows, const FailureCodeRow& row) {
  return std::find(rows.begin(), rows.end(), &row) != rows.end();
}

// The message the library shows for the row's place, as its box has it.
std::string ShownMessage(const FailureCodeRow& row) {
  TestEnv env;
  ResetFailureShownForTests();
  // Clears an error left by an earlier call, so that the message cannot depend on it; the test
  // adds system error texts itself.
  SetLastError(0);
  // The index is a value of a different enum for each kind, so the kind has to choose the cast. A
  // passed-on code also takes a number, for which any will do here: 3.
  switch (row.entry.kind) {
    case FailureEntry::Kind::kCode: ReportFailure(static_cast<FailureCode>(row.entry.index)); break;
    case FailureEntry::Kind::kPassedOn: ReportFailure(static_cast<PassedOnCode>(row.entry.index), 3); break;
    case FailureEntry::Kind::kBox: ShowErrorBox(static_cast<ErrorBox>(row.entry.index)); break;
  }
  ResetFailureShownForTests();
  std::vector<CapturedMessage> messages = env.Messages();
  // No message, or more than one, gives an empty string, which the caller's assertion reports with
  // the row's name.
  return messages.size() == 1 ? messages[0].text : "";
}

TEST(CodeExplanationsTest, EveryMessageTheLibraryShowsFindsItsPlace) {
  for (const FailureCodeRow& row : FailureCodeRows()) {
    // The message as the box shows it (Windows-1252 inside the library,
    // UTF-8 on standard error), in the forms a user copies it.
    const std::string shown = ShownMessage(row);
    ASSERT_NE(shown, "") << row.source << " \"" << cli::CodeText(row) << "\" shows no message";
    const std::string utf8 = Cp1252ToUtf8(shown);
    std::string upper = utf8;
    // toupper is undefined for negative values, which the bytes of accented letters can have as
    // plain char, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> forms = {utf8, shown, utf8 + ": No such file or directory",
                                      "Trumoc Kelvor [warning] " + utf8 + ": Input/output error\n", "  " + upper + "  "};
    // A user may type the bare code: "Erro 70" is also tried as "70". rfind with position 0 can
    // match only at the start, so it serves as a prefix test.
    if (utf8.rfind("Erro ", 0) == 0) forms.push_back(utf8.substr(5));
    for (const std::string& form : forms) {
      EXPECT_TRUE(Finds(cli::ExplainCode(form), row))
          << row.source << ": \"" << form << "\" finds no explanation of that place";
    }
  }
}

TEST(CodeExplanationsTest, EveryRowSaysWhereWhatAndWhatToDo) {
  std::set<std::string> exports(std::begin(kExports), std::end(kExports));
  for (const FailureCodeRow& row : FailureCodeRows()) {
    SCOPED_TRACE(std::string(row.source) + " \"" + cli::CodeText(row) + "\"");
    for (const char* text : {row.step, row.failed, row.todo}) EXPECT_NE(std::string(text), "");
    for (const std::string& name : Exports(row)) {
      EXPECT_TRUE(exports.count(name)) << "no export " << name;
      // Ties two columns together: each export the row names must also have a result in its result
      // column.
      EXPECT_FALSE(cli::ResultsOf(row, name).empty()) << "no result for " << name << " in \"" << row.gives << "\"";
    }
  }
  std::set<std::pair<std::string, int>> seen;
  for (const ResultMeaning& meaning : ResultMeanings()) {
    SCOPED_TRACE(std::string(meaning.exportName) + " " + std::to_string(meaning.result));
    EXPECT_TRUE(exports.count(meaning.exportName));
    // Zero is success and has no meaning to explain.
    EXPECT_NE(meaning.result, 0);
    EXPECT_TRUE(seen.insert({meaning.exportName, meaning.result}).second) << "a second meaning";
    EXPECT_NE(std::string(meaning.meaning), "");
    EXPECT_NE(std::string(meaning.todo), "");
    // The lookup must return this very entry of the table, not merely one with the same text.
    EXPECT_EQ(cli::ExplainResult(meaning.exportName, meaning.result), &meaning);
  }
}

// The result column is read by ResultsOf and by people: groups of the row's
// own exports, results, and memories only where a type-E generation gives it.
TEST(CodeExplanationsTest, TheResultColumnIsWellFormed) {
  // Takes a number or the letter r, with the memories after it if there are any: "5 (memory 0 and
  // 1)" matches, "5 (memory 4)" does not.
  const std::regex value(R"((\d+|r)( \(memory [0-3]( and [0-3])*\))?)");
  // Takes its text by value because it eats it from the front. What remains after the last
  // separator is added too, so there is always at least one part, even for empty text.
  auto parts = [](std::string text, const std::string& separator) {
    std::vector<std::string> out;
    for (size_t at; (at = text.find(separator)) != std::string::npos; text.erase(0, at + separator.size()))
      out.push_back(text.substr(0, at));
    out.push_back(text);
    return out;
  };
  for (const FailureCodeRow& row : FailureCodeRows()) {
    SCOPED_TRACE(std::string(row.source) + " \"" + cli::CodeText(row) + "\": " + row.gives);
    const std::vector<std::string> own = Exports(row);
    for (const std::string& group : parts(row.gives, "; ")) {
      size_t colon = group.find(": ");
      // A group reads "names: results"; without a colon its results hold for all the row's
      // exports.
      std::vector<std::string> names = colon == std::string::npos ? own : parts(group.substr(0, colon), ", ");
      for (const std::string& name : names)
        EXPECT_NE(std::find(own.begin(), own.end(), name), own.end()) << name << " is none of the row's exports";
      // The prefix covers GeraRegistrosTipoE and GeraRegistrosTipoE_linha. One other export in the
      // group is enough to rule out a memory there.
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
  // Code 70 gives different results by export and by memory, which makes it a good probe for
  // ResultsOf: memory 0 gives 5, memory 2 gives 3, no memory gives both in the column's order, and
  // an export outside the row gives none.
  const FailureCodeRow* reader = &RowOf(FailureCode::kRecordTargetNotCreated);
  ASSERT_EQ(std::string(reader->code), "70");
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
    // Whether an entry is expected at all; its text is not compared. The name is matched without
    // regard to case or outer blanks, as " lesoftwarebasico " shows.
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
  // Both places show "Erro 8", so only the export can tell them apart. A name that settles
  // nothing, such as "seal" or an empty one, must bring up both.
  const FailureCodeRow* mirror8 = &RowOf(FailureCode::kMfMirrorConversionFailed);
  const FailureCodeRow* typeE8 = &RowOf(FailureCode::kMfRunDecodingFailed);
  struct Case {
    const char* box;
    const char* exportName;
    // The places whose text must appear; any other place found for the same box must be absent. An
    // empty list means that there is no explanation at all.
    std::vector<const FailureCodeRow*> shown;
  } cases[] = {
      {"Erro 8: Input/output error", "GeraEspelhoLMF", {mirror8}},
      {"Erro 8", "GeraRegistrosTipoE", {typeE8}},
      {"erro 8", "GeraRegistrosTipoE_linha", {typeE8}},
      {"Erro 8", "seal", {typeE8, mirror8}},
      {"Erro 8", "", {typeE8, mirror8}},
      {"Erro 23a", "GeraRegistrosTipoE", {&RowOf(ErrorBox::kMfdRunComError)}},
      {"Coloque o ECF em MIT!", "ImprimeFitaDetalhe", {&RowOf(ErrorBox::kDetailTapeOutOfTechnicalMode)}},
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
    for (const FailureCodeRow* row : cli::ExplainCode(c.box)) {
      bool wanted = std::find(c.shown.begin(), c.shown.end(), row) != c.shown.end();
      // The explanation is wrapped and indented, so both sides are brought to one line before the
      // search.
      std::string said = OneLine(std::string(row->step) + ": " + row->failed);
      EXPECT_EQ(joined.find(said) != std::string::npos, wanted) << row->source << " " << cli::CodeText(*row);
      if (wanted) {
        EXPECT_NE(joined.find(OneLine(row->todo)), std::string::npos) << row->source << " " << cli::CodeText(*row);
      }
    }
    // Stops the case here if there is no text, since back() on an empty string is undefined.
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
