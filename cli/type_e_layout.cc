/*
 * Describes the fixed-width text records of ECF files as constant tables, with small functions
 * that read raw bytes against them. A record's first three bytes go through RecordIndex to a row
 * of Records, whose field table gives the places and formats that NoInformation and
 * EmptyTypeRecord work from. The kind of file comes from its name or from the command in E01, and
 * each kind has one set of record types per layout version. Rows are found by position, so the
 * tables must keep the order of the enumerations that index them. Nothing here changes at run
 * time, so calls may come in any order.
 */
#include "type_e_layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace kelvor::cli::type_e_layout {
namespace {

// A field row reads: number, Portuguese name, English meaning, first position counted from 1,
// width, format, then optionally the count of decimals and the number of the field that holds that
// count.
constexpr Format N = Format::kNumeric, X = Format::kText, D = Format::kDate, H = Format::kTime;
// Marks tell how well an entry is sourced. S and S3 need no caveat; for R, Rq, C and None,
// Unconfirmed supplies one.
constexpr Mark S = Mark::kStated, S3 = Mark::kStatedByState, R = Mark::kReconstructed, Rq = Mark::kDoubtful,
               C = Mark::kComputed, None = Mark::kNotFound;
// Stands in the decimals column of CNPJ and CPF fields: their digits are an identifier, not a
// quantity, so leading zeros count and no decimal point applies.
constexpr int8_t Id = kDigitString;

// E01, E02, E12 to E16, E21 and the EAD line: the tables of the state
// regulation of the same layout (S3). E17 to E20: the tables of third-party
// readers of these files only (R?). Starts are computed from the widths.
constexpr FieldLayout kE01Fields[] = {
    {1, "Tipo do registro", "record type, E01", 1, 3, X},
    {2, "Número de fabricação", "serial (fabrication) number of the ECF", 4, 20, X},
    {3, "MF adicional", "letter of an additional fiscal memory, blank if none", 24, 1, X},
    {4, "Tipo do ECF", "ECF type, e.g. ECF-IF", 25, 7, X},
    {5, "Marca", "brand of the ECF", 32, 20, X},
    {6, "Modelo", "model of the ECF", 52, 20, X},
    {7, "Versão do SB", "basic-software version recorded in the fiscal memory", 72, 10, X},
    {8, "Data da gravação do SB", "date that version was recorded", 82, 8, D},
    {9, "Hora da gravação do SB", "time that version was recorded", 90, 6, H},
    {10, "Número seqüencial do ECF", "order number of the ECF in the establishment", 96, 3, N},
    {11, "CNPJ do usuário", "CNPJ of the user establishment", 99, 14, N, Id},
    {12, "Comando de geração", "command that made the file: MF, MFD, TDM, RZ", 113, 3, X},
    {13, "CRZ inicial", "Z-reduction counter at the start of the period", 116, 6, N},
    {14, "CRZ final", "Z-reduction counter at the end of the period", 122, 6, N},
    {15, "Data inicial", "first date of the period", 128, 8, D},
    {16, "Data final", "last date of the period", 136, 8, D},
    {17, "Versão da biblioteca", "version of the library that made the file, NN.NN.NN", 144, 8, X},
    {18, "Versão do Ato/COTEPE", "regulation and layout version", 152, 15, X},
};

// Field 4 is the model here and in E12 to E21, but in E01 it is the ECF type and the model is
// field 6; a comparison of models with E01 must allow for that. Amounts carry no separator: with 2
// decimals, a GT ending in 12345 after zeros means 123.45.
constexpr FieldLayout kE02Fields[] = {
    {1, "Tipo", "record type, E02", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo", "model of the ECF", 25, 20, X},
    {5, "CNPJ", "CNPJ of the current user", 45, 14, N, Id},
    {6, "Inscrição Estadual", "state registration", 59, 14, X},
    {7, "Nome do contribuinte", "legal name of the user", 73, 40, X},
    {8, "Endereço", "address", 113, 120, X},
    {9, "Data do cadastro", "date the user was registered in the ECF", 233, 8, D},
    {10, "Hora do cadastro", "time of that registration", 241, 6, H},
    {11, "CRO", "restart-of-operation counter at the registration", 247, 6, N},
    {12, "GT", "grand total at the registration", 253, 18, N, 2},
    {13, "Número do usuário", "order number of this user in the fiscal memory", 271, 2, N},
};

// E13, E17 and E18 detail this record and repeat its user number and CRZ at the same positions, 45
// and 47. The last field ends at 101, the length given in kRecords; a changed width moves every
// later start and that length.
constexpr FieldLayout kE12Fields[] = {
    {1, "Tipo do registro", "record type, E12", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo do ECF", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "CRZ", "Z-reduction counter", 47, 6, N},
    {7, "COO", "operation counter of the Z reduction", 53, 6, N},
    {8, "CRO", "restart-of-operation counter", 59, 6, N},
    {9, "Data do movimento", "business day the reduction closes", 65, 8, D},
    {10, "Data de emissão", "date the reduction was issued", 73, 8, D},
    {11, "Hora de emissão", "time the reduction was issued", 81, 6, H},
    {12, "Venda bruta diária", "daily gross sales", 87, 14, N, 2},
    {13, "Incidência de Desconto ISSQN", "S or N: whether the ISSQN discount parameter was set", 101, 1, X},
};

// The totalizer code is text and the value a number, so in a record with nothing to report the
// first is blanks and the second zeros.
constexpr FieldLayout kE13Fields[] = {
    {1, "Tipo do registro", "record type, E13", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo do ECF", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "CRZ", "Z-reduction counter", 47, 6, N},
    {7, "Totalizador parcial", "partial totalizer code", 53, 7, X},
    {8, "Valor acumulado", "accumulated value", 60, 13, N, 2},
};

// Fields 11 and 13 decide how fields 10 and 12 read: digits ending in 1000 after zeros are an
// amount of 10.00 under V, but 10.00 per cent under P.
constexpr FieldLayout kE14Fields[] = {
    {1, "Tipo do registro", "record type, E14", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo do ECF", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "CCF, CVC ou CBP", "fiscal coupon, consumer invoice or ticket counter", 47, 6, N},
    {7, "COO", "operation counter", 53, 6, N},
    {8, "Data de início da emissão", "date issuing began", 59, 8, D},
    {9, "Subtotal do documento", "subtotal of the document", 67, 14, N, 2},
    {10, "Desconto sobre subtotal", "discount on the subtotal", 81, 13, N, 2},
    {11, "Indicador do tipo de desconto", "V amount, P percentage", 94, 1, X},
    {12, "Acréscimo sobre subtotal", "surcharge on the subtotal", 95, 13, N, 2},
    {13, "Indicador do tipo de acréscimo", "V amount, P percentage", 108, 1, X},
    {14, "Valor total líquido", "net total", 109, 14, N, 2},
    {15, "Indicador de cancelamento", "S cancelled, N not", 123, 1, X},
    {16, "Cancelamento de acréscimo no subtotal", "cancelled surcharge", 124, 13, N, 2},
    {17, "Ordem de aplicação de desconto e acréscimo", "D discount first, A surcharge first", 137, 1, X},
    {18, "Nome do adquirente", "name of the buyer", 138, 40, X},
    {19, "CPF/CNPJ do adquirente", "CPF or CNPJ of the buyer", 178, 14, N, Id},
};

// Quantity and unit price have no fixed decimals: 0001500 in field 11 is 1.500 when field 23 holds
// 3. Those counts stand in the last two bytes, 266 and 267, so the record must be known to be
// complete before either value can be read. COO comes before the document counter here, the
// reverse of E14.
constexpr FieldLayout kE15Fields[] = {
    {1, "Tipo do registro", "record type, E15", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo do ECF", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "COO", "operation counter", 47, 6, N},
    {7, "CCF, CVC ou CBP", "document counter", 53, 6, N},
    {8, "Número do item", "item number", 59, 3, N},
    {9, "Código do produto ou serviço", "item code", 62, 14, X},
    {10, "Descrição", "description", 76, 100, X},
    {11, "Quantidade", "quantity, decimals in field 23", 176, 7, N, 0, 23},
    {12, "Unidade", "unit of measure", 183, 3, X},
    {13, "Valor unitário", "unit price, decimals in field 24", 186, 8, N, 0, 24},
    {14, "Desconto sobre item", "item discount", 194, 8, N, 2},
    {15, "Acréscimo sobre item", "item surcharge", 202, 8, N, 2},
    {16, "Valor total líquido", "net total of the item", 210, 14, N, 2},
    {17, "Totalizador parcial", "partial totalizer code", 224, 7, X},
    {18, "Indicador de cancelamento", "S cancelled, N not, P partly", 231, 1, X},
    {19, "Quantidade cancelada", "cancelled quantity, decimals in field 23", 232, 7, N, 0, 23},
    {20, "Valor cancelado", "cancelled value", 239, 13, N, 2},
    {21, "Cancelamento de acréscimo no item", "cancelled item surcharge", 252, 13, N, 2},
    {22, "Indicador de arredondamento ou truncamento", "A rounding, T truncation", 265, 1, X},
    {23, "Casas decimais da quantidade", "decimals of the quantity", 266, 1, N},
    {24, "Casas decimais de valor unitário", "decimals of the unit price", 267, 1, N},
};

// CDC is four digits wide where the other counters have six, so CRZ starts at 65 + 4 = 69.
constexpr FieldLayout kE16Fields[] = {
    {1, "Tipo", "record type, E16", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "COO", "operation counter", 47, 6, N},
    {7, "GNF", "general non-fiscal operation counter", 53, 6, N},
    {8, "GRG", "general management-report counter", 59, 6, N},
    {9, "CDC", "credit or debit receipt counter", 65, 4, N},
    {10, "CRZ", "Z-reduction counter", 69, 6, N},
    {11, "Denominação", "kind of document: MF, RZ, LX, CM, RV, CC, CN, NC, RG", 75, 2, X},
    {12, "Data final de emissão", "date issuing ended", 77, 8, D},
    {13, "Hora final de emissão", "time issuing ended", 85, 6, H},
};

constexpr FieldLayout kE17Fields[] = {
    {1, "Tipo", "record type, E17", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "CRZ", "Z-reduction counter", 47, 6, N},
    {7, "Totalizador não fiscal", "non-fiscal totalizer", 53, 15, X},
    {8, "Valor acumulado", "accumulated value", 68, 13, N, 2},
};

// Has the places and widths of E17 throughout; only the meaning of field 7 differs, which is why
// both are 80 bytes long and share the same key numbers.
constexpr FieldLayout kE18Fields[] = {
    {1, "Tipo", "record type, E18", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "CRZ", "Z-reduction counter", 47, 6, N},
    {7, "Meio de pagamento", "payment method, or change", 53, 15, X},
    {8, "Valor acumulado", "accumulated value", 68, 13, N, 2},
};

// Follows E14 position by position to the same length, 191, except that fields 6 and 7 are COO and
// GNF where E14 has the document counter and COO.
constexpr FieldLayout kE19Fields[] = {
    {1, "Tipo", "record type, E19", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "COO", "operation counter", 47, 6, N},
    {7, "GNF", "non-fiscal operation counter", 53, 6, N},
    {8, "Data de início da emissão", "date issuing began", 59, 8, D},
    {9, "Subtotal do documento", "subtotal of the document", 67, 14, N, 2},
    {10, "Desconto sobre subtotal", "discount on the subtotal", 81, 13, N, 2},
    {11, "Indicador do tipo de desconto", "V amount, P percentage", 94, 1, X},
    {12, "Acréscimo sobre subtotal", "surcharge on the subtotal", 95, 13, N, 2},
    {13, "Indicador do tipo de acréscimo", "V amount, P percentage", 108, 1, X},
    {14, "Valor total líquido", "net total", 109, 14, N, 2},
    {15, "Indicador de cancelamento", "S cancelled, N not", 123, 1, X},
    {16, "Cancelamento de acréscimo no subtotal", "cancelled surcharge", 124, 13, N, 2},
    {17, "Ordem de aplicação de desconto e acréscimo", "D discount first, A surcharge first", 137, 1, X},
    {18, "Nome do adquirente", "name of the buyer", 138, 40, X},
    {19, "CPF/CNPJ do adquirente", "CPF or CNPJ of the buyer", 178, 14, N, Id},
};

// The COO in field 6 ties an item to its E19 document. The net total is 13 digits wide here,
// against 14 in E15 and E19.
constexpr FieldLayout kE20Fields[] = {
    {1, "Tipo", "record type, E20", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "COO", "operation counter", 47, 6, N},
    {7, "GNF", "non-fiscal operation counter", 53, 6, N},
    {8, "Número do item", "item number", 59, 3, N},
    {9, "Denominação", "name of the non-fiscal operation", 62, 15, X},
    {10, "Valor", "amount", 77, 13, N, 2},
    {11, "Desconto", "discount", 90, 13, N, 2},
    {12, "Acréscimo", "surcharge", 103, 13, N, 2},
    {13, "Valor total líquido", "net total", 116, 13, N, 2},
    {14, "Indicador de cancelamento", "cancellation flag", 129, 1, X},
    {15, "Cancelamento de acréscimo", "cancelled surcharge", 130, 13, N, 2},
};

// A payment may belong to a fiscal coupon or to a non-fiscal document, so CCF or GNF can be zero;
// COO is the number to group payments by in both cases.
constexpr FieldLayout kE21Fields[] = {
    {1, "Tipo do registro", "record type, E21", 1, 3, X},
    {2, "Número de fabricação", "serial number of the ECF", 4, 20, X},
    {3, "MF adicional", "additional-MF letter", 24, 1, X},
    {4, "Modelo do ECF", "model of the ECF", 25, 20, X},
    {5, "Número do usuário", "order number of the user", 45, 2, N},
    {6, "COO", "operation counter", 47, 6, N},
    {7, "CCF", "fiscal coupon counter, zero if none", 53, 6, N},
    {8, "GNF", "non-fiscal operation counter, zero if none", 59, 6, N},
    {9, "Meio de pagamento", "payment method", 65, 15, X},
    {10, "Valor pago", "amount paid", 80, 13, N, 2},
    {11, "Indicador de estorno", "S reversed, N not, P partly", 93, 1, X},
    {12, "Valor estornado", "reversed amount", 94, 13, N, 2},
};

// The signature's own form ("EAD", 256 upper-case hex digits) is the
// library's and is checked as part of the signature; this is where it stands.
constexpr FieldLayout kEadFields[] = {
    {1, "Tipo do registro", "record type, EAD", 1, 3, X},
    {2, "Assinatura digital", "RSA signature of the MD5 digest of the file before this line, hexadecimal", 4, 256, X},
};

// Sort keys, by field number: fabrication number, model, user number, and
// the type's own. E21's "COO, GNF ou CCF" is read as its COO (field 6); the
// keys of E17 after the model, and all of E18 to E20, are not known and
// follow the tables of E13 and E14/E15.
constexpr uint8_t kE12Keys[] = {2, 4, 5, 6, 8};
// These numbers count fields from 1, as FieldNumbered does, and must exist in the type's own
// table. MF adicional, field 3, is in none of the key lists.
constexpr uint8_t kE13Keys[] = {2, 4, 5, 6, 7};
constexpr uint8_t kE14Keys[] = {2, 4, 5, 6};
// Field 7, not 6, is the document counter in E15. Sorting by it and then by item number keeps the
// items of a document together, in the order in which E14 lists the documents.
constexpr uint8_t kE15Keys[] = {2, 4, 5, 7, 8};
constexpr uint8_t kE16Keys[] = {2, 4, 5, 6};
constexpr uint8_t kE17Keys[] = {2, 4, 5, 6, 7};
constexpr uint8_t kE18Keys[] = {2, 4, 5, 6, 7};
// The last key is field 6 as for E14, but here that field is the COO.
constexpr uint8_t kE19Keys[] = {2, 4, 5, 6};
constexpr uint8_t kE20Keys[] = {2, 4, 5, 6, 8};
// The last key is the payment method, a text field, so several payments of one document stand in
// the order of their names.
constexpr uint8_t kE21Keys[] = {2, 4, 5, 6, 9};

// An empty table, paired with length 0 in kRecords, says that the layout of a type is not known.
// Code that reads fields must test for it first, as EmptyTypeRecord does.
constexpr std::span<const FieldLayout> kNoFields;
constexpr std::span<const uint8_t> kNoKeys;

// The names of E01 to E21 are the act's (S). E03 to E11 have no table: their
// sort keys are named, but stand at no known place. E22 came with layout
// 02.00.00; nothing of it was found.
constexpr RecordLayout kRecords[kRecordTypes] = {
    {"E01", "Identificação do ECF", S, kE01Fields, S3, 166, kNoKeys, S, true},
    {"E02", "Identificação do atual contribuinte usuário do ECF", S, kE02Fields, S3, 272, kNoKeys, S, true},
    {"E03", "Identificação dos prestadores de serviço cadastrados no ECF", S, kNoFields, None, 0, kNoKeys, S, false},
    {"E04", "Relação dos usuários anteriores do ECF", S, kNoFields, None, 0, kNoKeys, S, false},
    {"E05", "Relação das codificações de GT", S, kNoFields, None, 0, kNoKeys, S, false},
    {"E06", "Relação dos símbolos da moeda", S, kNoFields, None, 0, kNoKeys, S, false},
    {"E07", "Relação das alterações de versão do Software Básico do ECF", S, kNoFields, None, 0, kNoKeys, S,
     false},
    {"E08", "Relação dos dispositivos de MFD utilizados", S, kNoFields, None, 0, kNoKeys, S, false},
    {"E09", "Relação de intervenções técnicas", S, kNoFields, None, 0, kNoKeys, S, false},
    {"E10", "Relação de Fitas-detalhe emitidas", S, kNoFields, None, 0, kNoKeys, S, false},
    {"E11", "Posição atual dos contadores e totalizadores", S, kNoFields, None, 0, kNoKeys, S, true},
    {"E12", "Relação de Reduções Z", S, kE12Fields, S3, 101, kE12Keys, S, false},
    {"E13", "Detalhe da Redução Z - Totalizadores Parciais", S, kE13Fields, S3, 72, kE13Keys, S, false},
    {"E14", "Cupom Fiscal, Nota Fiscal de Venda a Consumidor ou Bilhete de Passagem", S, kE14Fields, S3, 191,
     kE14Keys, S, false},
    {"E15", "Detalhe do Cupom Fiscal, Nota Fiscal de Venda a Consumidor ou Bilhete de Passagem", S, kE15Fields, S3,
     267, kE15Keys, S, false},
    {"E16", "Demais documentos emitidos pelo ECF", S, kE16Fields, S3, 90, kE16Keys, S, false},
    {"E17", "Detalhe da Redução Z - Totalizadores Não Fiscais", S, kE17Fields, Rq, 80, kE17Keys, Rq, false},
    {"E18", "Detalhe da Redução Z - Meios de Pagamento e Troco", S, kE18Fields, Rq, 80, kE18Keys, Rq, false},
    {"E19", "Documento Não Fiscal", S, kE19Fields, Rq, 191, kE19Keys, Rq, false},
    {"E20", "Detalhe do Documento Não Fiscal", S, kE20Fields, Rq, 142, kE20Keys, Rq, false},
    {"E21", "Detalhe do Cupom Fiscal e do Documento Não Fiscal - Meio de Pagamento", S, kE21Fields, S3, 106,
     kE21Keys, R, false},
    {"E22", "", None, kNoFields, None, 0, kNoKeys, None, false},
    {"EAD", "Assinatura digital", S3, kEadFields, S3, 259, kNoKeys, S3, true},
};

// Which records each file holds (S), in layout 01.00.00 and 02.00.00.
constexpr FileKindLayout kKinds[kFileKinds] = {
    {FileKind::kMf, "MF", "MF ", "fiscal memory", TypeRange(kE01, kE13), TypeRange(kE01, kE13) | TypeBit(kE22)},
    {FileKind::kMfd, "MFD", "MFD", "detail-tape memory", TypeRange(kE01, kE02) | TypeRange(kE14, kE21),
     TypeRange(kE01, kE02) | TypeRange(kE14, kE21)},
    {FileKind::kTdm, "TDM", "TDM", "both memories", TypeRange(kE01, kE21), TypeRange(kE01, kE22)},
    {FileKind::kRz, "RZ", "RZ ", "Z reduction read from its barcode", TypeRange(kE01, kE02) | TypeRange(kE14, kE16),
     TypeRange(kE01, kE02) | TypeRange(kE14, kE16)},
};

constexpr RuleWeight kWarning = RuleWeight::kWarning, kOpen = RuleWeight::kOpen;

// Rows stand in the order of the Rule enumeration, because RuleOf uses its value as the index. A
// row gives the identifier, the text, the mark and a note, then an optional weight; rows with
// kByMark name in their last string the table whose own mark counts, since that differs from one
// record type to another.
constexpr RuleLayout kRules[] = {
    {"ascii", "every byte of a record is printable ASCII (0x20 to 0x7E)", S, ""},
    {"crlf", "CR LF (0x0D 0x0A) follows every record, and stands nowhere else", S, ""},
    {"record-type", "every record begins with its type, E01 to E22 or EAD", S, ""},
    {"record-length", "each record has the length of its type's fields", C, "", RuleWeight::kByMark,
     "the record's field table"},
    {"one-length", "all records of one type have the same length", C,
     "inferred from the fixed positions: not stated by the act"},
    {"field-format", "each field holds what its format allows; a D or H field with no information is all zeros or "
                     "all blanks",
     R, "", RuleWeight::kByMark, "the record's field table"},
    {"e01-first", "E01 is the first record, and único", S3, ""},
    {"e02-second", "E02 is the second record, and único", S3, ""},
    {"e11-single", "E11 is a single record", S, ""},
    {"type-order", "the records follow in ascending order of their types, E01 to E22, then the EAD line", S3, ""},
    {"ead-last", "the EAD line is the last record, and único", S3, ""},
    {"signature", "the file is signed: its EAD line verifies against every byte before it", S, ""},
    {"kind-name", "the file's name is one of the act's: MFxxxxxx_aaaammdd_hhmmss.TXT, MFD..., TDM... or RZ..., "
                  "which tells the kind of file",
     S, "the file is checked as its E01 says", kWarning},
    {"kind-command", "E01 field 12 holds the code of the command that made the file (MF, MFD, TDM, RZ), the kind its "
                     "name tells",
     R, "reconstructed: the codes are not confirmed against the act's table"},
    {"record-set", "the file holds only the record types of its kind (MF: E01 to E13; MFD: E01, E02, E14 to E21; "
                   "TDM: E01 to E21; RZ: E01, E02, E14 to E16; layout 02.00.00 adds E22 to MF and TDM)",
     S, ""},
    {"required-type", "the file holds a record of every type of its kind: a type with nothing to report still has "
                      "one record of its first four fields",
     S, ""},
    {"empty-type", "the record of a type with nothing to report (its fields after the first four without "
                   "information) is the only record of its type",
     S, ""},
    {"sort-order", "the records of one type follow its sort keys, each ascending, the first key that differs "
                   "deciding",
     S, "", RuleWeight::kByMark, "the type's sort keys"},
    {"identity", "every record's fabrication number, MF adicional and model are E01's", S3, ""},
    {"no-information", "a D or H field with no information is all blanks (the state regulation) or all zeros: the "
                       "act's own rule is open",
     None, "the act's rule is open", kOpen},
};

// The array is declared without a size, so its count comes from the rows and a missing or extra
// one stops the build. Only the count is compared: two swapped rows would compile and RuleOf would
// return the wrong text.
static_assert(std::size(kRules) == static_cast<size_t>(kRuleCount), "one entry per rule, in its order");

}  // namespace

const char* MarkCode(Mark mark) {
  switch (mark) {
    case Mark::kStated: return "S";
    case Mark::kStatedSecondary: return "S2";
    case Mark::kStatedByState: return "S3";
    case Mark::kReconstructed: return "R";
    case Mark::kDoubtful: return "R?";
    case Mark::kComputed: return "C";
    case Mark::kNotFound: return "-";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new mark lacks a case.
  return "?";
}

// Gives the caveat to show beside an entry, or an empty string, not null, when the entry is stated
// by a source. The stated marks are listed as cases so that the switch names every mark.
const char* Unconfirmed(Mark mark) {
  switch (mark) {
    case Mark::kReconstructed: return "reconstructed: not confirmed against the act's table";
    case Mark::kDoubtful: return "reconstructed, with low confidence: not confirmed against the act's table";
    case Mark::kComputed: return "computed from other entries: not stated by the act";
    case Mark::kNotFound: return "not found in the act's text";
    case Mark::kStated:
    case Mark::kStatedSecondary:
    case Mark::kStatedByState: break;
  }
  return "";
}

// The rows are indexed by what RecordIndex returns: E01 is row 0, E22 row 21, and EAD the last.
// The final flag of a row is true for the types that may have one record only: E01, E02, E11 and
// EAD.
std::span<const RecordLayout, kRecordTypes> Records() { return kRecords; }

// Reads exactly three bytes and needs no terminator. "E14" gives 1 * 10 + 4 = 14 and so index 13;
// lower case, "E00" and "E23" give -1, which must be tested before it is used as an index.
int RecordIndex(const char type[3]) {
  if (type[0] != 'E') return -1;
  if (type[1] == 'A' && type[2] == 'D') return kEad;
  if (type[1] < '0' || type[1] > '2' || type[2] < '0' || type[2] > '9') return -1;
  int number = (type[1] - '0') * 10 + (type[2] - '0');
  // The digit test above still lets 00 and 23 to 29 through; this range check refuses them.
  return number >= 1 && number <= 22 ? number - 1 : -1;
}

// Turns a field number into a row by subtracting 1, so each table must be numbered from 1 without
// gaps. Gives null for a number past the end, and for any number when the type has no table.
const FieldLayout* FieldNumbered(const RecordLayout& record, int number) {
  // Zero must be refused here: it would pass the size test, and 0 - 1 would wrap to a huge index.
  if (number < 1 || static_cast<size_t>(number) > record.fields.size()) return nullptr;
  return &record.fields[static_cast<size_t>(number) - 1];
}

// Reads field.width bytes from value, which must point at the field itself and not at the record.
// A number of zero and a time of midnight look the same as no information.
bool NoInformation(const FieldLayout& field, const uint8_t* value) {
  auto all = [&](uint8_t byte) {
    return std::all_of(value, value + field.width, [byte](uint8_t b) { return b == byte; });
  };
  switch (field.format) {
    case Format::kNumeric: return all('0');
    case Format::kText: return all(' ');
    case Format::kDate:
    // Either filler is accepted, but not a mixture: four zeros followed by four blanks is not an
    // empty date.
    case Format::kTime: return all('0') || all(' ');
  }
  return false;
}

namespace {

// Expects ASCII digits already checked by the caller. Meant for short runs, at most four here; the
// 13 and 14 digit amounts of the tables would overflow the int.
int Number(const uint8_t* digits, size_t count) {
  int value = 0;
  for (size_t i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

}  // namespace

// Needs eight digits, aaaammdd. A date of all zeros is not real, because year 0 is refused, so a
// field that may be empty has to go through NoInformation first.
bool RealDate(const uint8_t digits[8]) {
  int year = Number(digits, 4), month = Number(digits + 4, 2), day = Number(digits + 6, 2);
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays. February has 29 there, so 20070229 passes this
  // line and is refused below, as 2007 is not a leap year; 20000229 is accepted, since 2000
  // divides by 400.
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

// Only upper limits are tested, since digits cannot give a negative number. 235959 is the last
// time accepted; 240000 and a leap second such as 235960 are refused.
bool RealTime(const uint8_t digits[6]) {
  return Number(digits, 2) < 24 && Number(digits + 2, 2) < 60 && Number(digits + 4, 2) < 60;
}

// Tells whether a record only reports that its type has nothing to report. For E13 that means 72
// bytes with zeros in 45 to 52, blanks in 53 to 59 and zeros in 60 to 72. The head fields are not
// looked at.
bool EmptyTypeRecord(int type, const uint8_t* record, size_t length) {
  // The first test also stops the -1 of RecordIndex before it can index the table. EAD has only
  // two fields, so skipping the head fields below would run past its end.
  if (type <= kE02 || type >= kRecordTypes || type == kEad) return false;
  const RecordLayout& layout = kRecords[type];
  // The exact length guarantees that every field read below lies inside the record. Types without
  // a field table give false, as their contents cannot be judged.
  if (layout.fields.empty() || length != layout.length) return false;
  for (const FieldLayout& field : layout.fields.subspan(kHeadFields))
    if (!NoInformation(field, record + field.start - 1)) return false;
  return true;
}

std::span<const FileKindLayout, kFileKinds> FileKinds() { return kKinds; }

// Uses the enumeration value as the index, so the rows of kKinds must keep the order of FileKind.
const FileKindLayout& KindLayout(FileKind kind) { return kKinds[static_cast<size_t>(kind)]; }

// Compares all three bytes, and the two-letter commands are stored with a trailing blank, so "MF "
// and "MFD" are not confused. Gives a single bit, or 0 for an unknown command.
uint32_t KindsOfCommand(const uint8_t command[3]) {
  for (const FileKindLayout& kind : kKinds)
    if (std::memcmp(command, kind.command, 3) == 0) return KindBit(kind.kind);
  return 0;
}

namespace {

// True for an empty text as well, so callers pass pieces of a fixed size. Comparing characters
// directly keeps the result independent of the locale.
bool Digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Returns a set of kinds because a name can fit two: "MFD123456_20080131_101500.TXT" begins with
// both "MF" and "MFD" and gives both bits. The name must come without its directory. Date and time
// are checked for digits only, not with RealDate or RealTime.
uint32_t KindsOfName(std::string_view name) {
  // ..._aaaammdd_hhmmss.TXT: 20 characters after the name and its tag.
  constexpr size_t kStamp = 1 + 8 + 1 + 6 + 4;
  // Without this test the subtraction below would wrap for a short name and substr would throw.
  if (name.size() < kStamp) return 0;
  std::string_view stamp = name.substr(name.size() - kStamp);
  std::string extension;
  for (char c : stamp.substr(16)) extension += Upper(c);
  // Within the 20 characters, the underscores are at 0 and 9, the date at 1 to 8, the time at 10
  // to 15 and the extension at 16. Only the extension is compared without regard to case.
  if (stamp[0] != '_' || stamp[9] != '_' || !Digits(stamp.substr(1, 8)) || !Digits(stamp.substr(10, 6)) ||
      extension != ".TXT")
    return 0;
  std::string_view head = name.substr(0, name.size() - kStamp);
  uint32_t kinds = 0;
  for (const FileKindLayout& kind : kKinds) {
    std::string_view prefix = kind.name;
    // When the head is shorter than the prefix this comparison fails, so the second substr never
    // starts past the end. A slash after the prefix means that the prefix matched a directory and
    // not the file name.
    if (head.substr(0, prefix.size()) == prefix &&
        head.substr(prefix.size()).find_first_of("/\\") == std::string_view::npos)
      kinds |= KindBit(kind.kind);
  }
  return kinds;
}

// Takes the version from the end of E01 field 18: "XXXXXX 01.00.00" gives "01.00.00", and the text
// before it is not checked. The result is empty when the form does not fit; otherwise it points
// into the caller's bytes and must not outlive them.
std::string_view LayoutVersion(const uint8_t field18[15]) {
  std::string_view text(reinterpret_cast<const char*>(field18), 15);
  size_t end = text.find_last_not_of(' ');
  // A last character at index 7 or later means at least eight characters, enough for NN.NN.NN;
  // fewer would make end - 7 wrap around.
  if (end == std::string_view::npos || end < 7) return {};
  std::string_view version = text.substr(end - 7, 8);
  bool form = Digits(version.substr(0, 2)) && version[2] == '.' && Digits(version.substr(3, 2)) &&
              version[5] == '.' && Digits(version.substr(6, 2));
  return form ? version : std::string_view();
}

// No range check is made, so the argument must be a real rule and not the kRuleCount that ends the
// count.
const RuleLayout& RuleOf(Rule rule) { return kRules[static_cast<size_t>(rule)]; }

}  // namespace kelvor::cli::type_e_layout
