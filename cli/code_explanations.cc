#include "code_explanations.h"

#include "platform/text.h"

namespace kelvor::cli {
namespace explanations {

// Case folded for comparison: ASCII, and the Latin-1 capitals of UTF-8 (the
// accented letters of the reader's messages).
std::string Folded(std::string_view text) {
  // Changes letters in place and keeps the number of bytes, which SameFolded depends on when it
  // compares the sizes first.
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    // Taken as unsigned because plain char may be signed; a byte such as 0xC3 would then be
    // negative and the comparison below would never hold.
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      // In ASCII the small letter lies 32 above the capital: 'E' is 69, 'e' is 101.
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // 0xC3 leads the two-byte letters from U+00C0 to U+00FF, and the second byte tells which one
      // it is. The test on i + 1 above keeps a text that ends in a lone 0xC3 from being read past
      // its end.
      unsigned char next = static_cast<unsigned char>(out[i + 1]);
      // The distance is 32 here as well: "Ç" is C3 87 and becomes C3 A7, "ç". The range ends at
      // 0x9E because 0x9F is "ß", a small letter already, and 0x97 is left out because it is the
      // multiplication sign, which has no small form.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 32);
      // Steps over the second byte, which was dealt with together with its lead byte.
      ++i;
    }
  }
  return out;
}

// Folding does not change the length, so texts of different size can be told apart without folding
// them. Accents still count: "comunicacao" does not match "comunicação", which is two bytes
// longer.
bool SameFolded(std::string_view a, std::string_view b) { return a.size() == b.size() && Folded(a) == Folded(b); }

// The result is a view into the argument and not a copy, so the text behind it must outlive it.
// CodePart, for one, copies the result into a string before its own buffer goes away.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  size_t begin = text.find_first_not_of(kBlanks);
  // An empty text, or one of blanks alone, ends here. Going on would call substr with npos as its
  // start, which throws std::out_of_range.
  if (begin == std::string_view::npos) return {};
  // For "  23a " the first character kept is at 2 and the last at 4, so the length is 4 - 2 + 1 =
  // 3.
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// Whether `text` is valid UTF-8; a box text taken inside the library is
// Windows-1252 instead.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length of the sequence: 0x45 stands alone, 0xC3
    // starts two bytes, 0xE2 three. A byte that cannot lead, such as 0x80 to 0xBF, gives 0 and
    // ends the test.
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence that would run past the end is refused before its bytes are read.
    if (length == 0 || i + length > text.size()) return false;
    // The following bytes must have the form 10xxxxxx. This is what gives Windows-1252 away: there
    // "ção" is E7 E3 6F, where E7 asks for two following bytes, but E3 is not one.
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  // Empty text and plain ASCII also arrive here. ASCII reads the same in both encodings, so it
  // needs no conversion.
  return true;
}

// The code part of what a user or a box gives: the line's caption and kind
// ("Trumoc Kelvor [warning] ") and the system's text after the colon taken
// off. No code holds a colon.
std::string CodePart(std::string_view given) {
  // Brings the input to UTF-8, the encoding of the table. Text typed by a user mostly has it
  // already, while text taken from a box may need the conversion before its accented letters can
  // match.
  std::string text = IsUtf8(given) ? std::string(given) : Cp1252ToUtf8(given);
  // From here on `code` is a view into `text`, which is why the end of the function makes a string
  // of it.
  std::string_view code = Trimmed(text);
  constexpr std::string_view kCaption = "Trumoc Kelvor [";
  // substr cuts off at the end of the text, so an input shorter than the caption simply does not
  // match and is left whole.
  if (code.substr(0, kCaption.size()) == kCaption) {
    // Looks for the bracket and the blank together, and drops both. With "[warning] Erro 55: No
    // space left" after the caption, "Erro 55: No space left" remains. If they are not found,
    // nothing is taken off.
    size_t close = code.find("] ");
    if (close != std::string_view::npos) code.remove_prefix(close + 2);
  }
  // Cuts at the first colon and trims again, so "Erro 55: No space left" becomes "Erro 55".
  // Without a colon, find gives npos and substr keeps everything. An input such as ":" leaves an
  // empty code, which ExplainCode turns away.
  code = Trimmed(code.substr(0, code.find(':')));
  return std::string(code);
}

// The parts of `text` between `separator`s.
std::vector<std::string_view> Parts(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// Whether the list "A, B, C" names `exportName`.
bool ListNames(std::string_view exports, std::string_view exportName) {
  for (std::string_view name : Parts(exports, ","))
    if (SameFolded(Trimmed(name), Trimmed(exportName))) return true;
  return false;
}

bool NamesExport(const FailureCodeRow& row, std::string_view exportName) { return ListNames(row.exports, exportName); }

// The blank after the word at the start of `text`; a quoted name ("Arquivos
// Binários") stays whole, so that it can be copied from the screen.
size_t WordEnd(std::string_view text) {
  // Turned over at each quote mark; a blank counts as the end of a word only while this is false.
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ' ' && !quoted) return i;
  }
  // No blank outside quotes is left, so the whole rest is the last word. For "\"Arquivos MF\" in"
  // the result is 13, the blank behind the closing quote mark, and not the one inside the name.
  return std::string_view::npos;
}

// `lead` and `text`, broken at blanks into lines of at most 100 columns; the
// lines after the first are indented two blanks deeper than `lead`.
std::string Wrapped(std::string_view lead, std::string_view text) {
  // Counts the lead and the indentation too. One word that is longer than this still goes out
  // whole and makes its line longer.
  constexpr size_t kWidth = 100;
  // Counts characters, not bytes: each UTF-8 character has one byte that is not of the form
  // 10xxxxxx. "ção" is five bytes long but counts as three columns.
  auto columns = [](std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  // The lead "  At " has its first letter at 2, so later lines start with 4 blanks. The lead must
  // hold something other than blanks, as the position found is used without a test.
  const std::string more(lead.find_first_not_of(' ') + 2, ' ');
  std::string out(lead);
  size_t used = columns(lead);
  // False until the first word is placed. That word follows the lead directly, without a further
  // blank since the lead ends in its own, and it stays on the first line however long it is.
  bool wordOnLine = false;
  while (!text.empty()) {
    size_t blank = WordEnd(text);
    std::string_view word = text.substr(0, blank);
    // Drops the word and the one blank behind it. After the last word the rest becomes empty,
    // which ends the loop.
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // Two blanks in a row give an empty word between them. Skipping it means that a run of blanks
    // comes out as one.
    if (word.empty()) continue;
    // The 1 is the blank that would go before the word. With 95 columns used, a word of 4 fills
    // the line to exactly 100 and stays, while one of 5 would reach 101 and moves to the next
    // line.
    if (wordOnLine && used + 1 + columns(word) > kWidth) {
      out += '\n';
      out += more;
      // The new line already holds its indentation, which counts as used. No blank is added on
      // this path, because the indentation separates the word.
      used = more.size();
    } else if (wordOnLine) {
      out += ' ';
      ++used;
    }
    out += word;
    used += columns(word);
    wordOnLine = true;
  }
  // Ends in a line break in every case, so ExplainBox can set its paragraphs one after another. An
  // empty text gives the lead alone.
  return out + '\n';
}

}  // namespace explanations

std::string CodeText(const FailureCodeRow& row) { return Cp1252ToUtf8(row.code); }

std::string MessageText(const FailureCodeRow& row) {
  return row.entry.kind == FailureEntry::Kind::kBox ? CodeText(row) : "Erro " + CodeText(row);
}

std::vector<std::string> ResultsOf(const FailureCodeRow& row, std::string_view exportName, int memory) {
  using namespace explanations;
  std::vector<std::string> results;
  if (!NamesExport(row, exportName)) return results;
  for (std::string_view group : Parts(row.gives, "; ")) {
    size_t colon = group.find(": ");
    if (colon != std::string_view::npos) {
      if (!ListNames(group.substr(0, colon), exportName)) continue;
      group.remove_prefix(colon + 2);
    }
    for (std::string_view value : Parts(group, ", ")) {
      constexpr std::string_view kMemory = " (memory ";
      size_t qualified = value.find(kMemory);
      if (qualified != std::string_view::npos && memory >= 0) {
        std::string_view memories = value.substr(qualified + kMemory.size());
        memories = memories.substr(0, memories.find(')'));
        bool holds = false;
        for (std::string_view one : Parts(memories, " and ")) holds = holds || one == std::to_string(memory);
        if (!holds) continue;
      }
      results.emplace_back(value.substr(0, qualified));
    }
  }
  return results;
}

std::vector<const FailureCodeRow*> ExplainCode(std::string_view code) {
  using namespace explanations;
  std::vector<const FailureCodeRow*> found;
  const std::string wanted = CodePart(code);
  if (wanted.empty()) return found;
  for (const FailureCodeRow& row : FailureCodeRows()) {
    std::string shown = MessageText(row);
    if (SameFolded(shown, wanted) || SameFolded(shown, "Erro " + wanted)) found.push_back(&row);
  }
  return found;
}

std::string ExplainBox(std::string_view boxText, std::string_view exportName) {
  using namespace explanations;
  std::vector<const FailureCodeRow*> rows = ExplainCode(boxText);
  std::vector<const FailureCodeRow*> ofExport;
  for (const FailureCodeRow* row : rows)
    if (NamesExport(*row, exportName)) ofExport.push_back(row);
  if (!ofExport.empty()) rows = ofExport;
  std::string out;
  for (const FailureCodeRow* row : rows) {
    out += Wrapped("  At ", std::string(row->step) + ": " + row->failed);
    out += Wrapped("  What to do: ", row->todo);
  }
  return out;
}

// Finds the meaning of a result for one export, or null when the table has no row for the pair, as
// for 0; the caller must test for that. Case and surrounding blanks in the name do not matter: "
// leiturarz " with 5 finds the row of LeituraRZ. The row is not the caller's to free.
const ResultMeaning* ExplainResult(std::string_view exportName, int result) {
  using namespace explanations;
  // The number is compared first, which spares folding the names of the rows that cannot match
  // anyway.
  for (const ResultMeaning& meaning : ResultMeanings())
    if (meaning.result == result && SameFolded(meaning.exportName, Trimmed(exportName))) return &meaning;
  return nullptr;
}

}  // namespace kelvor::cli
