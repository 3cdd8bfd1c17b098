#include "printer/model_table.h"

#include <cstring>

namespace kelvor {
namespace {

using enum CommandFamily;

// A model with a detail-tape memory is tried at the long list of rates.
constexpr int32_t kLongRates[] = {38400, 9600, 230400, 115200, 57600, 19200, 4800, 2400, 1200};
constexpr int32_t kShortRates[] = {9600, 4800, 2400, 1200};
constexpr uint8_t kProbe05[3] = {0x0D, 0x1D, 0x05};
constexpr uint8_t kProbeFF[3] = {0x0D, 0x1D, 0xFF};

constexpr ReportCommand kNoCommand = {};
constexpr IdentificationQuery kNoQuery = {};

constexpr ReportCommand kFramedX = {{0x1C, 0x46, 0xEB, 0x30}, 4, 17, 50};
constexpr ReportCommand kFramedFm = {{0x1C, 0x46, 0xE9}, 4, 17, 50, VariantByte::kVariant};
constexpr IdentificationQuery kFramedId = {{0x1C, 'R', 0xC8, '0', '7', '8'}, 6, 27, 5, 20, false};

constexpr ReportCommand kQt3000X = {{0x1B, 0xFA, 0x30}, 3, 13, 1000};
constexpr ReportCommand kQt3000Fm = {{0x1B, 0xFB}, 3, 13, 800, VariantByte::kLetter};
constexpr IdentificationQuery kQt3000Id = {{0x1B, 0xE9}, 2, 57, 16, 8, true};

constexpr ReportCommand kQt270X = {{0x1B, 0xCF, 0x30}, 3, 9, 1000};
constexpr ReportCommand kQt270Fm = {{0x1B, 0xD1}, 3, 9, 800, VariantByte::kLetter};

constexpr ReportCommand kQt240X = {{0x1B, 0xD5, 0x30}, 3, 17, 1000};
constexpr ReportCommand kQt240Fm = {{0x1B, 0xD6, 'X'}, 3, 13, 800};
constexpr IdentificationQuery kQt240Id = {{0x1B, 0xEC}, 2, 45, 2, 12, false};

// The QT380 awaits no reply.
constexpr ReportCommand kQt380X = {{0x1B, 0xCF, 0x30}, 3, 0, 1000};
constexpr ReportCommand kQt380Fm = {{0x1B, 0xD1}, 3, 0, 800, VariantByte::kLetter};

// The identification of the other plain models.
constexpr IdentificationQuery kPlainId = {{0x1B, 0xEC}, 2, 45, 2, 8, true};

}  // namespace

// QT380 and QT260 carry the codes 8 and 7 in this order; no row has code 9.
// The QT240E has no decoder of its own: a dump that names it is read as a
// QT240's (see ModelOfDumpName).
constexpr ModelRow kModelTable[kModelCount] = {
    // name, code, MFD, family, rate probe, rates, X reading, fiscal-memory reading, identification, MF decoder
    {"Nenhum", 0, false, kNone, nullptr, kShortRates, kNoCommand, kNoCommand, kNoQuery, MfDecoder::kNone},
    {"QT510", 1, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
    {"QT510 USB", 1, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
    {"QT3300E", 2, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
    {"QT3000", 3, false, kPlain, kProbe05, kShortRates, kQt3000X, kQt3000Fm, kQt3000Id, MfDecoder::kQT3000},
    {"QT270", 4, false, kPlain, kProbeFF, kShortRates, kQt270X, kQt270Fm, kPlainId, MfDecoder::kQT270},
    {"QT240", 5, false, kPlain, kProbeFF, kShortRates, kQt240X, kQt240Fm, kQt240Id, MfDecoder::kQT240R},
    {"QT240E", 6, false, kPlain, kProbeFF, kShortRates, kQt240X, kQt240Fm, kPlainId, MfDecoder::kNone},
    {"QT380", 8, false, kPlain, kProbe05, kShortRates, kQt380X, kQt380Fm, kPlainId, MfDecoder::kQT380},
    {"QT260", 7, false, kNone, nullptr, kShortRates, kNoCommand, kNoCommand, kNoQuery, MfDecoder::kNone},
    {"QT910 A", 10, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
    {"QT910 B", 11, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
    {"QT910 C", 12, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
    {"ORLA 1", 13, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
    {"ORLA 2", 14, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
    {"ORLA 3", 15, true, kFramed, kProbeFF, kLongRates, kFramedX, kFramedFm, kFramedId, MfDecoder::kByCode},
};

static_assert(kModelTable[0].code == 0 && kModelTable[0].family == kNone &&
                  kModelTable[0].mfDecoder == MfDecoder::kNone,
              "NoModel() is the first row");

namespace {

// Every command and query fits its own bytes, and every identification its
// reply and its caller's buffer: a row cannot make the session read or write
// past either.
constexpr bool CommandFits(const ReportCommand& command) {
  return command.size <= sizeof command.bytes && (command.variantByte == VariantByte::kKept || command.size > 0);
}
constexpr bool RowsFit() {
  for (const ModelRow& row : kModelTable) {
    const IdentificationQuery& query = row.identification;
    if (!CommandFits(row.xReading) || !CommandFits(row.fiscalMemoryReading)) return false;
    if (query.size > sizeof query.bytes) return false;
    if (query.size != 0 && (query.length == 0 || query.length >= kIdentificationSize ||
                            query.offset + query.length > kIdentificationReplySize))
      return false;
  }
  return true;
}
static_assert(RowsFit(), "every row's commands and identification fit their buffers");

}  // namespace

const ModelRow* FindModel(const char* name) {
  if (!name) return nullptr;
  size_t length = std::strlen(name);
  // Table order decides between several matches: "QT3" yields QT3300E, not QT3000. A name longer
  // than the row's fails at the row's NUL.
  for (const ModelRow& row : kModelTable)
    if (std::strncmp(name, row.name, length) == 0) return &row;
  return nullptr;
}

const ModelRow& ModelOfDumpName(const char* text) {
  if (!text) return NoModel();
  for (const ModelRow& row : kModelTable)
    if (std::strncmp(text, row.name, std::strlen(row.name)) == 0) return row;
  return NoModel();
}

}  // namespace kelvor
