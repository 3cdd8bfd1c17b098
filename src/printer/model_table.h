// The printer models the library knows, one row each. A row holds all that
// differs between models: the code the maker's decoders know the model by,
// whether it has a detail-tape memory (MFD), the family of its commands, how
// its session finds the line rate, its command bytes with the replies they
// await, and the decoder of its fiscal-memory image. A new model is a new row.
#pragma once

#include <cstdint>
#include <span>

namespace kelvor {

enum class CommandFamily {
  kFramed,  // 1C commands followed by a check byte
  kPlain,   // 1B commands as they are
  kNone,    // no printer command
};

// What the last byte of a fiscal-memory reading's command becomes: kept as
// the row gives it, the variant ('2' or '3'), or the variant's letter ('X' for
// '2', 'x' for any other).
enum class VariantByte : uint8_t { kKept, kVariant, kLetter };

// A report command, its first byte included: the range texts, if any, follow
// it; then the session polls every 30 ms, at most `polls` times and at least
// once, until `need` reply bytes have come.
struct ReportCommand {
  uint8_t bytes[4];
  uint32_t size;  // 0: the model has no such command
  uint32_t need;
  uint32_t polls;
  VariantByte variantByte = VariantByte::kKept;
};

// The identification query, sent as the family sends its commands. Its reply
// is awaited for `need` bytes; the identification is the `length` characters
// at `offset`, without its last one when that is a blank and
// `dropTrailingBlank` says so.
// The most an identification fills of its caller's buffer, its NUL included.
inline constexpr uint32_t kIdentificationSize = 32;
// The reply area an identification is taken from.
inline constexpr uint32_t kIdentificationReplySize = 100;

struct IdentificationQuery {
  uint8_t bytes[6];
  uint32_t size;  // 0: the model has no such query
  uint32_t need;
  uint32_t offset;
  uint32_t length;
  bool dropTrailingBlank;
};

// The decoder library's entry that reads the model's fiscal-memory image, for
// its mirror and its type-E records.
enum class MfDecoder {
  kNone,
  kByCode,  // the entry of several models, told the model code
  kQT3000,
  kQT270,
  kQT240R,
  kQT380,
};

struct ModelRow {
  const char* name;
  int32_t code;
  bool hasMfd;
  CommandFamily family;
  // The 3 bytes sent at each rate to find the printer's; nullptr: the model
  // has none, and the rate detection leaves the link at the first rate.
  const uint8_t* rateProbe;
  std::span<const int32_t> lineRates;  // tried in this order
  ReportCommand xReading;
  ReportCommand fiscalMemoryReading;
  IdentificationQuery identification;
  MfDecoder mfDecoder;
};

inline constexpr int kModelCount = 16;
extern const ModelRow kModelTable[kModelCount];

// The first row, "Nenhum": no model. A session has it before it looks up a
// name, and a dump file whose model name is none of the table's names gets it.
inline const ModelRow& NoModel() { return kModelTable[0]; }

// The model given to Open: the first row, in table order, whose name begins
// with `name` (compared case-sensitively over the length of `name`); nullptr
// when none does. So the empty name finds "Nenhum" and "QT510" finds "QT510"
// before "QT510 USB".
const ModelRow* FindModel(const char* name);

// The model of a model name read from a dump file: the first row, in table
// order, whose name `text` begins with (compared case-sensitively over the
// length of the row's name), so that "QT510 USB" finds "QT510" and "QT240E"
// finds "QT240"; NoModel() when none does.
const ModelRow& ModelOfDumpName(const char* text);

}  // namespace kelvor
