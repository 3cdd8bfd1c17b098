// --json on the session commands: one JSON object per export called (Open's
// own first), and nothing else on standard output, judged by Python's JSON
// parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/session_fixture.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

using namespace testing;

// Runs session commands with --json and checks both the exit status and the printed objects. A
// test fills a table of these cases and hands it to Run, which puts --json in front of the
// arguments, runs the program and has Python evaluate the check over the list o. Commands on a
// printer or an image give Open's object first, so their own export is o[1]; commands on plain
// files have theirs at o[0]. The simulated printer and the scratch folder last for a whole test,
// so what one case leaves there is present for the next.
struct JsonCase {
  std::vector<std::string> args;  // after --json
  int status;
  std::string check;  // a Python expression on o, the list of objects
  std::vector<std::string> environment = {};
};

class SessionJsonTest : public SessionCommandTest {
 protected:
  // The expectations are not fatal, so a failing case does not stop the later ones, and the trace
  // names its arguments. A check that indexes an object that was not printed raises an error in
  // Python, which counts as a failure too.
  void Run(const std::vector<JsonCase>& cases) {
    for (const JsonCase& c : cases) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), "--json");
      SCOPED_TRACE(Shown(args));
      CommandResult result = Kelvor(args, c.environment);
      EXPECT_EQ(result.status, c.status) << result.out << result.err;
      EXPECT_TRUE(JsonSays(result.out, c.check)) << result.err;
    }
  }
  SimPort port{SimAt("QT510", 38400)};  // COM7
};

const std::vector<std::string> kPrinter = {"--port", "COM7", "--model", "QT510"};

// Puts the port and model before the command: {"download", "2"} becomes --port COM7 --model QT510
// download 2.
std::vector<std::string> OnPrinter(std::vector<std::string> args) {
  args.insert(args.begin(), kPrinter.begin(), kPrinter.end());
  return args;
}

TEST_F(SessionJsonTest, PrinterCommands) {
  SettingsFiles key(TestKey(1024));
  Run({
      {OnPrinter({"x-reading"}), 0,
       "[x['export'] for x in o] == ['Open', 'ImprimeLeituraX'] and o[0] == {'command': 'x-reading', 'export': "
       "'Open', 'port': 'COM7', 'device': o[0]['device'], 'model': 'QT510', 'result': 0, 'line_rate': 38400, "
       "'messages': [], 'warnings': []} and o[1] == {'command': 'x-reading', 'export': 'ImprimeLeituraX', 'result': "
       "0, 'files': [], 'left': [], 'messages': [], 'warnings': []}"},
      {OnPrinter({"fiscal-memory-reading", "C", "1", "25"}), 0,
       "o[1]['export'] == 'ImprimeLeituraMemoriaFiscal' and o[1]['result'] == 0"},
      {OnPrinter({"identification"}), 0,
       "o[1]['export'] == 'QueryModelName' and o[1]['model'] == 'QT510' and "
       "o[1]['identification'].endswith('0510A1')"},
      {OnPrinter({"download", "2"}), 0,
       "o[1]['export'] == 'DownloadMemorias' and [f.rsplit('.', 1)[1] for f in o[1]['files']] == ['MF', 'MFD'] and "
       "o[1]['warnings'] == [] and 'explanation' not in o[1]"},
      {OnPrinter({"mf-image"}), 0,
       "o[1]['export'] == 'LeBinarioMF' and o[1]['files'][0].startswith('./Arquivos MF/MF')"},
      {OnPrinter({"basic-software"}), 0,
       "o[1]['export'] == 'LeSoftwareBasico' and o[1]['files'][0].startswith('./Arquivos SB/SB')"},
      // Failures: Open's, and a refusal before it.
      {{"--port", "COM2", "--model", "QT510", "x-reading"}, 1,
       "len(o) == 1 and o[0]['result'] == 1 and 'line_rate' not in o[0] and o[0]['device'] == '/nonexistent/tty' and "
       "any('does not exist' in line for line in o[0]['explanation'])",
       {"KELVOR_COM2=/nonexistent/tty"}},
      {OnPrinter({"download", "5"}), 2,
       "o == [{'command': 'download', 'error': o[0]['error'], 'status': 2}] and o[0]['error'].startswith('MEMORY')"},
      {OnPrinter({"download"}), 2, "o[0]['command'] == 'download' and o[0]['status'] == 2"},
  });
  UseNoSigningKey();
  Run({{OnPrinter({"download", "0"}), 0,
        "len(o[1]['files']) == 1 and len(o[1]['warnings']) == 1 and "
        "o[1]['warnings'][0].startswith(o[1]['files'][0] + ' is not sealed')"}});
}

// The print-out waits seven seconds for the printer, as the library must; a
// printer not in its MIT mode ends it at once with the error box, and still 0.
TEST_F(SessionJsonTest, DetailTape) {
  Run({{OnPrinter({"detail-tape", "0"}), 0,
        "o[1]['export'] == 'ImprimeFitaDetalhe' and o[1]['result'] == 0 and o[1]['messages'] == []"}});
  // The fault is set between two calls of Run because a table cannot change the simulator midway.
  // Open must still succeed under it, as the check reads the second object.
  port.sim().SetFault(sim::Fault::kNotInMit);
  Run({{OnPrinter({"detail-tape", "2", "01122026", "24122026"}), 0,
        "o[1]['result'] == 0 and o[1]['messages'] == [{'kind': 'error', 'text': 'Coloque o ECF em MIT!'}]"}});
}

TEST_F(SessionJsonTest, FileCommands) {
  SettingsFiles key(TestKey(1024));
  LayDbDecoder();
  WriteMfDump(kMfDump, "QT510");
  WriteMfdDump(kMfdDump);
  history::History h = PrinterHistory();
  WriteBytes("payload.bin", history::EncodeZPayload(h, h.reductions.back()));
  WriteBytes("garbage.bin", Bytes("no reduction"));
  const std::string produced = "len(o) == 1 and o[0]['result'] == 0 and len(o[0]['files']) == ";
  Run({
      {{"type-e", "0", "--mf", kMfDump}, 0,
       produced + "1 and o[0]['export'] == 'GeraRegistrosTipoE' and "
                  "o[0]['files'][0].startswith('./Arquivos TXT Formatados/MF0510A1_')"},
      {{"type-e", "1", "--mfd", kMfdDump, "--interval", "1", "1", "5"}, 0,
       produced + "1 and o[0]['export'] == 'GeraRegistrosTipoE_linha'"},
      {{"mf-mirror", kMfDump}, 0, produced + "1 and o[0]['export'] == 'GeraEspelhoLMF'"},
      {{"mfd-mirror", kMfdDump}, 0, produced + "1 and o[0]['export'] == 'GeraEspelhos'"},
      {{"z-payload", "payload.bin"}, 0, produced + "2 and o[0]['export'] == 'ScanPDF417_CallBackFunc'"},
      {{"scan"}, 3,
       "o[0]['export'] == 'LeituraRZ' and o[0]['result'] == 3 and o[0]['files'] == [] and "
       "o[0]['explanation'][0].startswith('kelvor: LeituraRZ gave 3')",
       {"KELVOR_SCAN_IMAGES=" + dir.path() + "/none"}},
      {{"z-payload", "garbage.bin"}, 5,
       "o[0]['result'] == 5 and o[0]['messages'] == [{'kind': 'warning', 'text': o[0]['messages'][0]['text']}] and "
       "o[0]['messages'][0]['text'].startswith('Erro 79') and len(o[0]['explanation']) >= 2"},
      {{"--image", kMfDump, "mf-mirror", kMfDump}, 0,
       "[x['export'] for x in o] == ['Open', 'GeraEspelhoLMF'] and o[0]['image'] == '" + kMfDump + "'"},
      {{"models"}, 0,
       "len(o) == 1 and len(o[0]['models']) == 16 and o[0]['models'][2] == {'name': 'QT510 USB', 'code': 1, "
       "'commands': 'framed', 'has_mfd': True} and o[0]['models'][9]['commands'] == 'none'"},
  });
}

}  // namespace
}  // namespace kelvor
