// kelvor explain, run as the built program: what it answers for codes as a
// user copies them from a message, for an export's result, and its JSON.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "code_explanations.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kelvor::testing {
namespace {

// A JSON value, as far as the command's output needs: objects of strings,
// numbers, booleans, null and arrays of strings.
struct Json {
  // A fresh value is null, so a key that is missing and a key whose value is null look alike by
  // kind; Has tells them apart.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  std::string text;  // a string's UTF-8 bytes; a number or literal as written
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // Needed where only presence matters, as for "error": looking the key up with operator[] gives a
  // null value instead of failing.
  bool Has(const std::string& key) const { return members.count(key) > 0; }
  const Json& operator[](const std::string& key) const {
    static const Json none;
    auto found = members.find(key);
    return found == members.end() ? none : found->second;
  }
};

// A strict reader of one JSON text (RFC 8259); false at the first fault.
class JsonReader {
 public:
  // Only a reference is kept, so the text must outlive the reader; a temporary string would dangle
  // after the constructor's full expression.
  explicit JsonReader(const std::string& text) : text_(text) {}

  // Succeeds only if nothing but blanks follows the one value: "{} " passes and "{} x" does not.
  // Pass a fresh Json, since the parts below add to what the value already holds.
  bool ReadWhole(Json* value) {
    if (!Value(value)) return false;
    Blanks();
    return at_ == text_.size();
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  // Skips blanks before it looks, and consumes the character only when it matches. After a
  // mismatch the blanks stay skipped, which is harmless as they carry no meaning between tokens.
  bool Take(char c) {
    Blanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Compares only the word's own length, so "nullx" matches here and is refused by the caller,
  // which finds an x where it needs a comma, a closing bracket or the end.
  bool Literal(const char* word, Json::Kind kind, Json* value) {
    std::string w = word;
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    value->kind = kind;
    value->text = w;
    return true;
  }
  static void PutUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Reads exactly four hex digits, "00e7" giving 231. The length is checked first so that the loop
  // cannot run past the end, and each character is checked before stoi, which throws on one that
  // is no digit.
  bool Hex4(uint32_t* value) {
    if (at_ + 4 > text_.size()) return false;
    *value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text_[at_++];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      *value = *value * 16 + static_cast<uint32_t>(std::stoi(std::string(1, c), nullptr, 16));
    }
    return true;
  }
  // Appends the decoded string to `out`, which must be empty at the call. On failure `out` keeps
  // what was read up to the fault.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      // JSON wants control characters escaped. The byte is held as unsigned, or the bytes of UTF-8
      // letters such as ç could count as negative and be refused here.
      if (c < 0x20) return false;
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      // The two strings run in parallel: the escape letter's position in the first picks its
      // meaning in the second, so n at index 5 gives the line feed at index 5. Keep their order
      // the same.
      const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
      if (size_t k = simple.find(e); k != std::string::npos) {
        *out += meant[k];
        continue;
      }
      uint32_t cp = 0;
      if (e != 'u' || !Hex4(&cp)) return false;
      if (cp >= 0xD800 && cp < 0xDC00) {
        uint32_t low = 0;
        if (text_.compare(at_, 2, "\\u") != 0) return false;
        at_ += 2;
        if (!Hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else if (cp >= 0xDC00 && cp < 0xE000) {
        // A low surrogate with no high one before it.
        return false;
      }
      PutUtf8(cp, out);
    }
    // The text ended before the closing quote.
    return false;
  }
  // Also the landing place for any character that starts no other value; it then fails for want of
  // a digit.
  bool Number(Json* value) {
    size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // Steps over a run of digits and returns how many there were, so that zero can be told as a
    // fault.
    auto digits = [&] {
      size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    size_t lead = at_;
    // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
    if (digits() == 0 || (text_[lead] == '0' && at_ - lead > 1)) return false;
    // The comma operator steps over the point and then demands a digit, so "1." is refused while a
    // number without a point skips the whole test.
    if (at_ < text_.size() && text_[at_] == '.' && (++at_, digits() == 0)) return false;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) return false;
    }
    value->kind = Json::kNumber;
    // The number stays as spelled, so the tests compare it as text: "1" and "1.0" would differ.
    value->text = text_.substr(start, at_ - start);
    return true;
  }
  bool Value(Json* value) {
    Blanks();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{': {
        ++at_;
        value->kind = Json::kObject;
        // The empty object is settled here because the loop requires a member on each pass; for
        // the same reason a comma right before the closing brace is a fault.
        if (Take('}')) return true;
        do {
          std::string key;
          Json member;
          if (!String(&key) || !Take(':') || !Value(&member)) return false;
          if (!value->members.emplace(key, member).second) return false;  // a key twice
        } while (Take(','));
        return Take('}');
      }
      case '[': {
        ++at_;
        value->kind = Json::kArray;
        if (Take(']')) return true;
        do {
          // The item is added first and filled in place. Its address holds during the nested read,
          // which grows only the item's own lists and not this one.
          value->items.emplace_back();
          if (!Value(&value->items.back())) return false;
        } while (Take(','));
        return Take(']');
      }
      case '"': value->kind = Json::kString; return String(&value->text);
      case 't': return Literal("true", Json::kBool, value);
      case 'f': return Literal("false", Json::kBool, value);
      case 'n': return Literal("null", Json::kNull, value);
      default: return Number(value);
    }
  }

  const std::string& text_;
  // Index of the next unread byte; it only moves forward, as no rule here needs to go back.
  size_t at_ = 0;
};

// Every line of `out` as one JSON object; a line that is none fails the test.
std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> objects;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Json value;
    // An expectation and not an assertion: a bad line is reported but still gets its entry, so
    // positions in the result keep matching lines of the output.
    EXPECT_TRUE(JsonReader(line).ReadWhole(&value)) << "not JSON: " << line;
    EXPECT_EQ(value.kind, Json::kObject) << line;
    EXPECT_EQ(value["command"].text, "explain") << line;
    objects.push_back(value);
  }
  return objects;
}

// Each argument is its own element of argv, so a message with blanks in it, such as "Erro 58: No
// such file or directory", reaches the program as one word.
CommandResult Explain(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{KELVOR_CLI, "explain"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv);
}

TEST(ExplainCommandTest, AnswersCodesAndResultsAsAUserGivesThem) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> out;  // each in the output, in this order
    std::string err = "";
  } cases[] = {
      {{"87a"}, 0, {"Erro 87a in DownloadMemorias, LeBinarioMF\n", "printer block", "src/acquisition/download.cc"}},
      {{"55"}, 0, {"Erro 55 in DownloadMemorias, LeBinarioMF, GeraEspelhoLMF", "What to do: "}},
      {{"Erro Leitura abortada"}, 0, {"Leitura abortada in DownloadMemorias\n", "(its result 50)"}},
      {{"23a"}, 0, {"Erro 23a in GeraRegistrosTipoE, GeraRegistrosTipoE_linha\n", "shown every time"}},
      {{"Erro 58: No such file or directory"}, 0, {"Erro 58 in DownloadMemorias, LeBinarioMF\n"}},
      {{" erro 72 "}, 0, {"Erro 72 in DownloadMemorias\n", "DLL_LeituraMFDBin.so"}},
      {{"Trumoc Kelvor [warning] Erro Erro de comunicação: Input/output error"},
       0,
       {"Erro Erro de comunicação in DownloadMemorias\n", "KELVOR_COM1=/dev/ttyUSB0"}},
      {{"Coloque o ECF em MIT!"}, 0, {"Coloque o ECF em MIT! in ImprimeFitaDetalhe\n", "none: the export gives 0"}},
      // What the exports give, not the value the place hands the step around it.
      {{"70"},
       0,
       {"Erro 70 in GeraEspelhoLMF, GeraEspelhos, GeraRegistrosTipoE, GeraRegistrosTipoE_linha\n",
        "  Result: GeraEspelhoLMF: 5; GeraEspelhos: 3; GeraRegistrosTipoE, GeraRegistrosTipoE_linha: 5",
        "3 (memory 2)\n"}},
      {{"100"}, 0, {"Erro 100 in ", "  Result: 3\n"}},
      {{"8"},
       0,
       {"Erro 8 (1 of 2 places) in GeraRegistrosTipoE, GeraRegistrosTipoE_linha\n", "src/typee/type_e.cc",
        "Erro 8 (2 of 2 places) in GeraEspelhoLMF\n", "src/mirrors/mf_mirror.cc"}},
      {{"Open", "1"}, 0, {"Open 1\n", "KELVOR_COMn"}},
      {{"LeSoftwareBasico", "2"}, 0, {"LeSoftwareBasico 2\n", "made no progress"}},
      {{"LeSoftwareBasico: 5"}, 0, {"LeSoftwareBasico 5\n", "Arquivos SB"}},
      {{"Open COM2 QT510: 1"}, 0, {"Open 1\n"}},
      {{"GeraEspelhos"}, 0, {"GeraEspelhos 3\n", "GeraEspelhos 5\n"}},
      {{"Close"}, 0, {"Close gives no result but 0\n"}},
      {{"87a", "Open", "4"}, 0, {"Erro 87a in", "\n\nOpen 4\n"}},
      {{"Erro 999x"}, 1, {}, "kelvor: the library reports no code \"Erro 999x\"; kelvor explain --all lists them\n"},
      {{"nada", "87a"}, 1, {"Erro 87a in"}, "no code \"nada\""},
      {{"Open", "3"}, 1, {}, "kelvor: Open gives no result 3; kelvor explain Open lists its results\n"},
      {{}, 2, {}, "kelvor explain: give a code"},
      {{"--all", "55"}, 2, {}, "either codes or --all, not both"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " [" + argument + "]";
    SCOPED_TRACE("kelvor explain" + shown);
    CommandResult result = Explain(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    // Moves past each part found, so the next must come after it: "Erro 87a in" and then "Open 4"
    // shows that answers keep the order of the queries. A missing part leaves it in place and the
    // later ones are still looked for.
    size_t at = 0;
    for (const std::string& part : c.out) {
      size_t found = result.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << "no \"" << part << "\" in\n" << result.out;
      if (found != std::string::npos) at = found + part.size();
    }
    // Nothing where nothing is due: no stray output, no message.
    if (c.out.empty()) {
      EXPECT_EQ(result.out, "");
    }
    // An empty `err` is found in any text, so this line proves nothing for rows without a message;
    // the exact comparison after it covers those.
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST(ExplainCommandTest, JsonHasOneObjectPerPlaceResultAndUnknownQuery) {
  // Five queries, as "Open" and "9" make one together. Code 8 has two places, hence six objects,
  // and the two unknown queries make the status 1 although the others are answered.
  CommandResult result = Explain({"--json", "8", "Open 1", "Erro de comunicação", "nada", "Open", "9"});
  EXPECT_EQ(result.status, 1) << result.err;
  std::vector<Json> objects = JsonLines(result.out);
  ASSERT_EQ(objects.size(), 6u) << result.out;
  for (int k : {0, 1}) {
    EXPECT_EQ(objects[k]["code"].text, "8");
    EXPECT_EQ(objects[k]["message"].text, "Erro 8");
    // The result of a place is a JSON string, whereas that of an export, checked further down, is
    // a number.
    EXPECT_EQ(objects[k]["result"].kind, Json::kString);
    EXPECT_EQ(objects[k]["result"].text, "3");
    EXPECT_EQ(objects[k]["exports"].kind, Json::kArray);
    for (const char* key : {"export", "step", "failed", "todo"}) EXPECT_NE(objects[k][key].text, "") << key;
  }
  EXPECT_EQ(objects[0]["source"].text, "src/typee/type_e.cc");
  EXPECT_EQ(objects[1]["source"].text, "src/mirrors/mf_mirror.cc");
  // Asserted, not expected, because the next line indexes the list.
  ASSERT_EQ(objects[1]["exports"].items.size(), 1u);
  EXPECT_EQ(objects[1]["exports"].items[0].text, "GeraEspelhoLMF");

  EXPECT_EQ(objects[2]["export"].text, "Open");
  EXPECT_EQ(objects[2]["result"].kind, Json::kNumber);
  EXPECT_EQ(objects[2]["result"].text, "1");
  EXPECT_NE(objects[2]["meaning"].text, "");
  EXPECT_NE(objects[2]["todo"].text, "");

  EXPECT_EQ(objects[3]["code"].text, "Erro de comunicação");
  EXPECT_EQ(objects[3]["message"].text, "Erro Erro de comunicação");

  EXPECT_EQ(objects[4]["code"].text, "nada");
  EXPECT_TRUE(objects[4].Has("error"));
  EXPECT_EQ(objects[5]["export"].text, "Open");
  EXPECT_EQ(objects[5]["result"].text, "9");
  EXPECT_TRUE(objects[5].Has("error"));

  // A usage error also answers in JSON on the standard output, one object that repeats the exit
  // status.
  CommandResult usage = Explain({"--json"});
  EXPECT_EQ(usage.status, 2);
  std::vector<Json> refused = JsonLines(usage.out);
  ASSERT_EQ(refused.size(), 1u) << usage.out;
  EXPECT_EQ(refused[0]["status"].text, "2");
  EXPECT_NE(refused[0]["error"].text, "");
}

TEST(ExplainCommandTest, AllListsEveryPlaceAndEveryResult) {
  using Place = std::tuple<std::string, std::string, std::string>;
  // Multisets, so that a place listed twice or left out once shows up even when another row has
  // the same code, source and result.
  std::multiset<Place> table, listed;
  for (const FailureCodeRow& row : FailureCodeRows()) table.insert({cli::CodeText(row), row.source, row.gives});
  std::multiset<std::pair<std::string, std::string>> results, listedResults;
  for (const ResultMeaning& meaning : ResultMeanings())
    results.insert({meaning.exportName, std::to_string(meaning.result)});

  CommandResult json = Explain({"--all", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  // Filled from the JSON run and used to build the headers sought in the human listing, so the
  // JSON run has to come first. The source is part of the key because a code such as 8 occurs in
  // more than one.
  std::map<std::pair<std::string, std::string>, std::string> messages;  // by code and source
  for (const Json& object : JsonLines(json.out)) {
    // Only the object of a place has a code; that of an export's result is known by its export and
    // number.
    if (object.Has("code")) {
      listed.insert({object["code"].text, object["source"].text, object["result"].text});
      messages[{object["code"].text, object["source"].text}] = object["message"].text;
    } else {
      listedResults.insert({object["export"].text, object["result"].text});
    }
  }
  EXPECT_EQ(listed, table);
  EXPECT_EQ(listedResults, results);

  // The human listing names each place by its message, under its exports.
  CommandResult text = Explain({"--all"});
  EXPECT_EQ(text.status, 0) << text.err;
  for (const FailureCodeRow& row : FailureCodeRows()) {
    std::string group = std::string("== ") + row.exports + " ==\n";
    // The line feeds on both sides pin the header to a whole line.
    std::string header = "\n" + messages[{cli::CodeText(row), row.source}] + " in " + row.exports + "\n";
    size_t grouped = text.out.find(group);
    EXPECT_NE(grouped, std::string::npos) << group;
    // Searched from the group's heading onward, so a header that stands only before its heading
    // fails. If the heading itself is missing, the search starts at npos and fails as well.
    EXPECT_NE(text.out.find(header, grouped), std::string::npos) << header;
  }
  for (const ResultMeaning& meaning : ResultMeanings()) {
    // The closing line feed keeps "Open 1" from being found in a longer number such as "Open 10".
    std::string header = "\n" + std::string(meaning.exportName) + " " + std::to_string(meaning.result) + "\n";
    EXPECT_NE(text.out.find(header), std::string::npos) << header;
  }
}

// The table is the program's own: a kelvor without the maker's decoder
// library beside it (no ../lib) explains all the same.
TEST(ExplainCommandTest, NeedsNoOutsideLibrary) {
  ScratchDir dir;
  std::filesystem::create_directory("bin");
  std::filesystem::copy_file(KELVOR_CLI, "bin/kelvor");
  // The first list is spelled out as a vector so that the type of the loop's list can be deduced.
  // The variable is a copy because the program's words are inserted at its front.
  for (std::vector<std::string> arguments : {std::vector<std::string>{"87a", "Open", "1"}, {"--all"}}) {
    arguments.insert(arguments.begin(), {"bin/kelvor", "explain"});
    // The empty variable keeps the loader from finding the library through the caller's
    // environment.
    CommandResult result = RunCommand(arguments, {"LD_LIBRARY_PATH="});
    EXPECT_EQ(result.status, 0) << result.err;
    // Holds for both runs, since --all lists 87a too.
    EXPECT_NE(result.out.find("Erro 87a in"), std::string::npos) << result.out;
  }
}

}  // namespace
}  // namespace kelvor::testing
