/*
 * Holds the layout of type-E records as constant tables and answers lookups into them, without
 * reading a file itself. Each known field table is attached to its entry in kRecords, while kRules
 * describes the checks on the file as a whole. A caller turns the three characters that open a
 * record into an index with RecordIndex, applies it to Records(), and fetches a rule's wording and
 * mark through RuleOf. Position carries meaning in both tables, so adding or moving an entry must
 * go together with the header's enum and index constants. The data is constexpr and has static
 * storage, so the returned references and spans stay valid.
 */
#include "type_e_layout.h"

#include <iterator>

namespace kelvor::cli::type_e_layout {
namespace {

// One-letter aliases keep each field on one row, so that the start column can be checked by eye:
// start plus width must give the start of the next row.
constexpr Format N = Format::kNumeric, X = Format::kText, D = Format::kDate, H = Format::kTime;
// The mark in a field row covers its width and format only. A start is computed even in a row
// marked R, so changing one width shifts every start after it and the record's length in kRecords.
constexpr Mark S = Mark::kStated, R = Mark::kReconstructed, Rq = Mark::kDoubtful, C = Mark::kComputed;

// No copy of the act's field tables was found: every width and format below
// is reconstructed (R, or R? where less certain) and every start computed.
constexpr FieldLayout kE01Fields[] = {
    {1, "Tipo do registro", 1, 3, X, R},
    {2, "Número de fabricação", 4, 20, X, R},
    {3, "MF adicional", 24, 1, X, R},
    {4, "Tipo do ECF", 25, 7, X, R},
    {5, "Marca do ECF", 32, 20, X, R},
    {6, "Modelo do ECF", 52, 20, X, R},
    {7, "Versão do SB", 72, 10, X, R},
    {8, "Data de gravação do SB", 82, 8, D, R},
    {9, "Hora de gravação do SB", 90, 6, H, R},
    {10, "Número seqüencial do ECF", 96, 3, N, R},
    {11, "CNPJ do usuário", 99, 14, N, R},
    {12, "Comando de geração do arquivo", 113, 3, X, R},
    {13, "CRZ inicial", 116, 6, N, Rq},
    {14, "CRZ final", 122, 6, N, Rq},
    {15, "Data inicial", 128, 8, D, Rq},
    {16, "Data final", 136, 8, D, Rq},
    {17, "Versão da biblioteca", 144, 8, X, Rq},
    {18, "Versão do Ato COTEPE", 152, 15, X, Rq},
};

// The last field gives the length in kRecords: 271 + 2 - 1 = 272. Unlike E01, the model stands at
// column 25, directly after the MF adicional, because this record has no ECF type or brand.
constexpr FieldLayout kE02Fields[] = {
    {1, "Tipo do registro", 1, 3, X, R},
    {2, "Número de fabricação", 4, 20, X, R},
    {3, "MF adicional", 24, 1, X, R},
    {4, "Modelo do ECF", 25, 20, X, R},
    {5, "CNPJ", 45, 14, N, R},
    {6, "Inscrição Estadual", 59, 14, X, R},
    {7, "Nome do contribuinte", 73, 40, X, R},
    {8, "Endereço", 113, 120, X, R},
    {9, "Data do cadastro", 233, 8, D, R},
    {10, "Hora do cadastro", 241, 6, H, R},
    {11, "CRO", 247, 6, N, R},
    {12, "GT", 253, 18, N, R},
    {13, "Número do usuário", 271, 2, N, R},
};

// Columns 1 to 46 are laid out as in E13, E14, E15 and E21: type, fabrication number, MF
// adicional, model and user number. A change to one of those widths has to be made in all five
// tables.
constexpr FieldLayout kE12Fields[] = {
    {1, "Tipo do registro", 1, 3, X, R},
    {2, "Número de fabricação", 4, 20, X, R},
    {3, "MF adicional", 24, 1, X, R},
    {4, "Modelo do ECF", 25, 20, X, R},
    {5, "Número do usuário", 45, 2, N, R},
    {6, "CRZ", 47, 6, N, R},
    {7, "COO", 53, 6, N, R},
    {8, "CRO", 59, 6, N, R},
    {9, "Data do movimento", 65, 8, D, R},
    {10, "Data de emissão", 73, 8, D, R},
    {11, "Hora de emissão", 81, 6, H, R},
    {12, "Venda bruta diária", 87, 14, N, R},
    {13, "Parâmetro de desconto em ISSQN", 101, 1, X, R},
};

// The CRZ stands at column 47 as in E12, so a detail line and its Redução Z carry the number in
// the same place. The length is 60 + 13 - 1 = 72.
constexpr FieldLayout kE13Fields[] = {
    {1, "Tipo do registro", 1, 3, X, R},
    {2, "Número de fabricação", 4, 20, X, R},
    {3, "MF adicional", 24, 1, X, R},
    {4, "Modelo do ECF", 25, 20, X, R},
    {5, "Número do usuário", 45, 2, N, R},
    {6, "CRZ", 47, 6, N, R},
    {7, "Totalizador parcial", 53, 7, X, R},
    {8, "Valor acumulado", 60, 13, N, R},
};

// Here the CCF, CVC or CBP comes first, at column 47, and the COO second, at 53. E15 and E21 have
// the two the other way round, and since both are six digits wide, a swap would change no length
// and break no format.
constexpr FieldLayout kE14Fields[] = {
    {1, "Tipo do registro", 1, 3, X, R},
    {2, "Número de fabricação", 4, 20, X, R},
    {3, "MF adicional", 24, 1, X, R},
    {4, "Modelo do ECF", 25, 20, X, R},
    {5, "Número do usuário", 45, 2, N, R},
    {6, "CCF, CVC ou CBP", 47, 6, N, R},
    {7, "COO", 53, 6, N, R},
    {8, "Data de início da emissão", 59, 8, D, R},
    {9, "Subtotal do documento", 67, 14, N, R},
    {10, "Desconto sobre subtotal", 81, 13, N, R},
    {11, "Indicador do tipo de desconto", 94, 1, X, R},
    {12, "Acréscimo sobre subtotal", 95, 13, N, R},
    {13, "Indicador do tipo de acréscimo", 108, 1, X, R},
    {14, "Valor total líquido", 109, 14, N, R},
    {15, "Indicador de cancelamento", 123, 1, X, R},
    {16, "Cancelamento de acréscimo no subtotal", 124, 13, N, R},
    {17, "Ordem de aplicação de desconto e acréscimo", 137, 1, X, R},
    {18, "Nome do adquirente", 138, 40, X, R},
    {19, "CPF/CNPJ do adquirente", 178, 14, N, R},
};

// The COO is at column 47 and the CCF, CVC or CBP at 53, the reverse of E14. The last two fields
// are one digit each and hold the decimal places of the quantity and of the unit value; they end
// the record at column 267.
constexpr FieldLayout kE15Fields[] = {
    {1, "Tipo do registro", 1, 3, X, R},
    {2, "Número de fabricação", 4, 20, X, R},
    {3, "MF adicional", 24, 1, X, R},
    {4, "Modelo do ECF", 25, 20, X, R},
    {5, "Número do usuário", 45, 2, N, R},
    {6, "COO", 47, 6, N, R},
    {7, "CCF, CVC ou CBP", 53, 6, N, R},
    {8, "Número do item", 59, 3, N, R},
    {9, "Código do produto ou serviço", 62, 14, X, R},
    {10, "Descrição", 76, 100, X, R},
    {11, "Quantidade", 176, 7, N, R},
    {12, "Unidade", 183, 3, X, R},
    {13, "Valor unitário", 186, 8, N, R},
    {14, "Desconto sobre item", 194, 8, N, R},
    {15, "Acréscimo sobre item", 202, 8, N, R},
    {16, "Valor total líquido", 210, 14, N, R},
    {17, "Totalizador parcial", 224, 7, X, R},
    {18, "Indicador de cancelamento", 231, 1, X, R},
    {19, "Quantidade cancelada", 232, 7, N, R},
    {20, "Valor cancelado", 239, 13, N, R},
    {21, "Cancelamento de acréscimo no item", 252, 13, N, R},
    {22, "Indicador de arredondamento ou truncamento", 265, 1, X, R},
    {23, "Casas decimais da quantidade", 266, 1, N, R},
    {24, "Casas decimais de valor unitário", 267, 1, N, R},
};

// COO and CCF stand in the order of E15, followed by the GNF at column 59. The length is 94 + 13 -
// 1 = 106.
constexpr FieldLayout kE21Fields[] = {
    {1, "Tipo do registro", 1, 3, X, R},
    {2, "Número de fabricação", 4, 20, X, R},
    {3, "MF adicional", 24, 1, X, R},
    {4, "Modelo do ECF", 25, 20, X, R},
    {5, "Número do usuário", 45, 2, N, R},
    {6, "COO", 47, 6, N, R},
    {7, "CCF", 53, 6, N, R},
    {8, "GNF", 59, 6, N, R},
    {9, "Meio de pagamento", 65, 15, X, R},
    {10, "Valor pago", 80, 13, N, R},
    {11, "Indicador de estorno", 93, 1, X, R},
    {12, "Valor estornado", 94, 13, N, R},
};

// The signature's own form ("EAD", 256 upper-case hex digits) is the
// library's and is checked as part of the signature; this is where it stands.
constexpr FieldLayout kEadFields[] = {
    {1, "Tipo do registro", 1, 3, X, R},
    {2, "Assinatura digital", 4, 256, X, R},
};

// An empty span marks a record type whose fields are unknown. It goes with length 0 in kRecords,
// which means "no table" and not "an empty record", so a reader must test for it before comparing
// lengths.
constexpr std::span<const FieldLayout> kNone;

// The names of E01 to E17 are stated; those of E18 to E21 are less certain,
// and the place of the EAD line is reconstructed. A length is the sum of
// reconstructed widths: computed.
constexpr RecordLayout kRecords[kRecordTypes] = {
    {"E01", "Identificação do ECF", S, kE01Fields, 166, C},
    {"E02", "Identificação do atual contribuinte usuário do ECF", S, kE02Fields, 272, C},
    {"E03", "Identificação dos prestadores de serviço cadastrados no ECF", S, kNone, 0, C},
    {"E04", "Relação dos usuários anteriores do ECF", S, kNone, 0, C},
    {"E05", "Relação das codificações de GT", S, kNone, 0, C},
    {"E06", "Relação dos símbolos da moeda", S, kNone, 0, C},
    {"E07", "Relação das alterações de versão do Software Básico do ECF", S, kNone, 0, C},
    {"E08", "Relação dos dispositivos de MFD utilizados", S, kNone, 0, C},
    {"E09", "Relação de intervenções técnicas", S, kNone, 0, C},
    {"E10", "Relação de Fitas-detalhe emitidas", S, kNone, 0, C},
    {"E11", "Posição atual dos contadores e totalizadores", S, kNone, 0, C},
    {"E12", "Relação de Reduções Z", S, kE12Fields, 101, C},
    {"E13", "Detalhe da Redução Z - Totalizadores Parciais", S, kE13Fields, 72, C},
    {"E14", "Cupom Fiscal, Nota Fiscal de Venda a Consumidor ou Bilhete de Passagem", S, kE14Fields, 191, C},
    {"E15", "Detalhe do Cupom Fiscal, Nota Fiscal de Venda a Consumidor ou Bilhete de Passagem", S, kE15Fields,
     267, C},
    {"E16", "Demais documentos emitidos pelo ECF", S, kNone, 0, C},
    {"E17", "Detalhe da Redução Z - Totalizadores Não Fiscais", S, kNone, 0, C},
    {"E18", "Detalhe da Redução Z - Meios de Pagamento e Troco", Rq, kNone, 0, C},
    {"E19", "Comprovante Não Fiscal", Rq, kNone, 0, C},
    {"E20", "Detalhe do Comprovante Não Fiscal", Rq, kNone, 0, C},
    {"E21", "Detalhe do Cupom Fiscal e do Comprovante Não Fiscal - Meio de Pagamento", Rq, kE21Fields, 106, C},
    {"EAD", "Assinatura digital", R, kEadFields, 259, C},
};

// The entries stand in the order of the Rule enum, since RuleOf uses the enum value as the index.
// "record-length" and "field-format" have an empty last member although they are not confirmed:
// their reason depends on the mark of the record or field at fault, and comes from Unconfirmed.
constexpr RuleLayout kRules[] = {
    {"ascii", "every byte of a record is printable ASCII (0x20 to 0x7E)", S, ""},
    {"crlf", "CR LF (0x0D 0x0A) follows every record, and stands nowhere else", S, ""},
    {"record-type", "every record begins with its type, E01 to E21 or EAD", S, ""},
    {"record-length", "each record has the length of its type's fields", C, ""},
    {"one-length", "all records of one type have the same length", C,
     "inferred from the fixed positions: not stated by the act"},
    {"field-format", "each field holds what its format allows", R, ""},
    {"e01-first", "E01 is the first record, and único", S, ""},
    {"e02-second", "E02 is the second record, and único", S, ""},
    {"e11-single", "E11 is a single record", S, ""},
    {"type-order", "E03 to E21 follow in ascending order of their types", C,
     "inferred from the act's table of record types: not stated by the act"},
    {"ead-last", "the EAD line is the last record, and único", R,
     "reconstructed: not confirmed against the act's text"},
    {"signature", "the file is signed: its EAD line verifies against every byte before it", S, ""},
};

// kSigned is the last enumerator, with value 11, so 12 entries are required. This catches a
// missing or surplus entry but not two entries swapped, and it keeps working only while kSigned
// stays last.
static_assert(std::size(kRules) == static_cast<size_t>(Rule::kSigned) + 1, "one entry per rule, in its order");

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a Mark is added. The "?" is reached only by a value outside the enum.
const char* MarkCode(Mark mark) {
  switch (mark) {
    case Mark::kStated: return "S";
    case Mark::kStatedSecondary: return "S2";
    case Mark::kReconstructed: return "R";
    case Mark::kDoubtful: return "R?";
    case Mark::kComputed: return "C";
  }
  return "?";
}

// The extent is part of the type, so the number of record types is known at compile time. Valid
// indices are 0 to 21, those RecordIndex returns when it does not return -1.
std::span<const RecordLayout, kRecordTypes> Records() { return kRecords; }

// Reads the characters by position and needs no terminating NUL, so it can be given the start of a
// record directly. Matching is case-sensitive: "e01" gives -1.
int RecordIndex(const char type[3]) {
  if (type[0] != 'E') return -1;
  // Must come before the digit test, which would reject the 'A'.
  if (type[1] == 'A' && type[2] == 'D') return kEad;
  if (type[1] < '0' || type[1] > '2' || type[2] < '0' || type[2] > '9') return -1;
  int number = (type[1] - '0') * 10 + (type[2] - '0');
  // The digit test still lets through E00 and E22 to E29, which are turned away here. "E14" gives
  // 14 and so index 13; "E21" gives 20, just below kEad.
  return number >= 1 && number <= 21 ? number - 1 : -1;
}

// There is no bounds check: the argument has to be one of the enumerators.
const RuleLayout& RuleOf(Rule rule) { return kRules[static_cast<size_t>(rule)]; }

// Gives "" for exactly the marks that Confirmed accepts, so the two must be changed together if a
// Mark is added.
const char* Unconfirmed(Mark mark) {
  switch (mark) {
    case Mark::kReconstructed: return "reconstructed: not confirmed against the act's table";
    case Mark::kDoubtful: return "reconstructed, with low confidence: not confirmed against the act's table";
    case Mark::kComputed: return "computed from reconstructed widths: not confirmed against the act's table";
    case Mark::kStated:
    case Mark::kStatedSecondary: break;
  }
  return "";
}

}  // namespace kelvor::cli::type_e_layout
