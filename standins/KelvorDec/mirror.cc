// The stand-in decoder library's text mirrors of the MF: the fiscal-memory
// reading of an MF image of the shared printer history (standins/history) as
// an auditor reads it, in CR LF lines of printable ASCII: the identity, the
// user, one block per Z reduction and a closing line with their count and
// period. The generic conversion takes the model codes 1, 2 and 9 to 15; each
// of the other four takes the images of its own models only, told by the
// model name the image carries (a name that begins with the model's, as the
// library matches model names). A mirror names the conversion that wrote it.
//
// Faults and the call log as for the decoding calls (KELVOR_DEC_FAULTS,
// KELVOR_DEC_LOG, see decoding.cc): a faulted call writes no mirror.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "decoding.h"
#include "kelvor_outside.h"
#include "mirror_text.h"
#include "printer_history.h"

namespace {

namespace history = kelvor::history;
using history::Ascii;
using history::Date;
using history::Money;
using history::Number;
using history::Time;

std::string Text(const char* text) { return text ? text : ""; }

bool OfModel(std::string_view model, std::initializer_list<std::string_view> models) {
  for (std::string_view name : models)
    if (model.substr(0, name.size()) == name) return true;
  return false;
}

std::string MirrorText(const history::History& printer, std::string_view conversion) {
  const history::User& user = printer.user;
  std::vector<std::string> lines = {
      "LEITURA DA MEMORIA FISCAL",
      "CONVERSAO: " + std::string(conversion),
      Ascii(printer.brand) + " " + Ascii(printer.type) + " " + Ascii(printer.model),
      "FAB: " + Ascii(printer.serial) +
          "  MF ADICIONAL: " + (printer.additionalMf.empty() ? "NENHUMA" : Ascii(printer.additionalMf)),
      "SB: " + Ascii(printer.sbVersion) + " " + Date(printer.sbDate) + " " + Time(printer.sbTime) +
          "  ECF: " + Number(printer.ecfNumber, 3),
      history::kMirrorRule,
      "USUARIO: " + Number(user.number, 2),
      "CNPJ: " + Ascii(user.cnpj) + "  IE: " + Ascii(user.stateRegistration),
      Ascii(user.name),
      Ascii(user.address),
      "CADASTRO: " + Date(user.registeredDate) + " " + Time(user.registeredTime) + "  CRO: " + Number(user.cro, 3),
      "GRANDE TOTAL NO CADASTRO: " + Money(user.grandTotal),
  };
  for (const history::ZReduction& z : printer.reductions) history::AddReductionLines(z, &lines);
  lines.push_back(history::kMirrorRule);
  std::string closing = "TOTAL DE REDUCOES Z: " + std::to_string(printer.reductions.size()) + "  PERIODO: ";
  if (printer.reductions.empty())
    closing += "-";
  else
    closing += Date(printer.reductions.front().movementDate) + " A " + Date(printer.reductions.back().movementDate);
  lines.push_back(closing);
  return history::TextOf(lines);
}

// Writes the whole text or leaves no file behind.
bool WriteMirror(const std::string& nativePath, const std::string& text) {
  FILE* file = std::fopen(nativePath.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) == 0 && ok) return true;
  std::remove(nativePath.c_str());
  return false;
}

// The mirror of `mfImage` into `output`, for the images of `models` (none:
// every image). 1 written, 0 not.
int32_t Convert(std::string_view conversion, std::initializer_list<std::string_view> models, const char* output,
                const char* mfImage) {
  if (!output || !*output || !mfImage || !*mfImage) return 0;
  std::vector<uint8_t> image;
  history::History printer;
  if (!history::ReadFile(history::NativePath(mfImage), &image) ||
      !history::DecodeMfImage(image.data(), image.size(), &printer))
    return 0;
  if (models.size() != 0 && !OfModel(printer.model, models)) return 0;
  return WriteMirror(history::NativePath(output), MirrorText(printer, conversion)) ? 1 : 0;
}

int32_t ConvertModel(const char* entry, std::string_view conversion, std::initializer_list<std::string_view> models,
                     const char* output, const char* mfImage) {
  LogDecoderCall({entry, Text(output), Text(mfImage)});
  if (auto answer = DecoderFault(entry, 1, 0)) return *answer;
  return Convert(conversion, models, output, mfImage);
}

}  // namespace

extern "C" {

int32_t Kelvor_LeituraConversaoMemoriaFiscal(const char* output, const char* mfImage, int32_t modelCode) {
  LogDecoderCall({__func__, Text(output), Text(mfImage), std::to_string(modelCode)});
  if (auto answer = DecoderFault(__func__, 1, 0)) return *answer;
  bool known = modelCode == 1 || modelCode == 2 || (modelCode >= 9 && modelCode <= 15);
  return known ? Convert("GERAL, CODIGO " + std::to_string(modelCode), {}, output, mfImage) : 0;
}

int32_t Kelvor_LeituraConversaoMemoriaFiscal_QT3000(const char* output, const char* mfImage) {
  return ConvertModel(__func__, "QT3000", {"QT3000"}, output, mfImage);
}

int32_t Kelvor_LeituraConversaoMemoriaFiscal_QT270(const char* output, const char* mfImage) {
  return ConvertModel(__func__, "QT270", {"QT270"}, output, mfImage);
}

int32_t Kelvor_LeituraConversaoMemoriaFiscal_QT240R(const char* output, const char* mfImage) {
  return ConvertModel(__func__, "QT240R", {"QT240"}, output, mfImage);  // QT240E too
}

int32_t Kelvor_LeituraConversaoMemoriaFiscal_QT380(const char* output, const char* mfImage) {
  return ConvertModel(__func__, "QT380", {"QT380"}, output, mfImage);
}

}  // extern "C"
