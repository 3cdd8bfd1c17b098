// KelvorExample: a .NET host of the Kelvor library.
//
//   mono KelvorExample.exe PORT MODEL
//
// PORT is the printer's port as Open takes it (com1: the library upper-cases
// it in place), MODEL its model name (QT510). The current folder holds the
// folders "Arquivos ..." and the database decoder with its templates. The
// example reads the fiscal memory by dates, downloads it into a dump file,
// closes, and writes the dump's type-E file twice: with GeraRegistrosTipoE and
// with GeraRegistrosTipoE_linha (the export of C++ linkage, under the name of
// this platform). One line per call, "NAME result N"; the exit status is the
// number of calls that did not do what they should.
//
// Built with the binding: mcs -out:KelvorExample.exe Kelvor.cs KelvorExample.cs
using System;
using System.IO;
using System.Linq;
using System.Threading;
using KelvorBindings;

static class KelvorExample {
  static int unexpected;

  static void Check(string name, int result, int expected) {
    Console.WriteLine("{0} result {1}", name, result);
    if (result != expected) {
      Console.WriteLine("  expected {0}", expected);
      ++unexpected;
    }
  }

  static void CheckText(string name, string text, string expected) {
    Console.WriteLine("{0} text {1}", name, text);
    if (text != expected) {
      Console.WriteLine("  expected {0}", expected);
      ++unexpected;
    }
  }

  // Type-E files are named after the second they are made in: the next one
  // waits for a new second, and a fifth of a second more, since the library's
  // clock (the system's coarse one, on Linux time()) can trail this one by a
  // timer tick.
  static void NextSecond() {
    string start = DateTime.Now.ToString("HHmmss");
    while (DateTime.Now.ToString("HHmmss") == start) Thread.Sleep(20);
    Thread.Sleep(200);
  }

  static int Main(string[] args) {
    if (args.Length != 2) {
      Console.WriteLine("usage: KelvorExample PORT MODEL");
      return 100;
    }
    string port = args[0], model = args[1], expected = port.ToUpperInvariant();
    Console.WriteLine("GeraRegistrosTipoE_linha entry point {0}", Kelvor.GeraRegistrosTipoE_linhaEntryPoint);
    Console.WriteLine("ScanPDF417_CallBackFunc entry point {0}", Kelvor.ScanPDF417_CallBackFuncEntryPoint);

    Check("Open", Kelvor.Open(ref port, model), Kelvor.Ok);
    CheckText("Open port", port, expected);
    string first = "01112026", last = "30112026";
    Check("ImprimeLeituraMemoriaFiscal", Kelvor.ImprimeLeituraMemoriaFiscal("d", ref first, ref last), Kelvor.Ok);
    CheckText("ImprimeLeituraMemoriaFiscal first", first, "011126");
    CheckText("ImprimeLeituraMemoriaFiscal last", last, "301126");
    // The fiscal memory, the whole of it.
    Check("DownloadMemorias", Kelvor.DownloadMemorias("0", "", "", ""), Kelvor.Ok);
    Check("Close", Kelvor.Close(), Kelvor.Ok);

    // The folder's name on disk is UTF-8 on Linux and UTF-16 on Windows; the
    // library is handed its Windows-1252 name.
    const string dumps = "Arquivos Bin\u00e1rios";
    string newest = Directory.Exists(dumps)
                        ? Directory.GetFiles(dumps, "*.MF").OrderBy(File.GetLastWriteTimeUtc).LastOrDefault()
                        : null;
    if (newest == null) {
      Console.WriteLine("no MF dump in {0}", dumps);
      return 100;
    }
    string dump = ".\\" + dumps + "\\" + Path.GetFileName(newest);
    // No dump named: the generation refuses its arguments. The export itself,
    // with NUL-terminated Windows-1252 texts of the host's own and no interval.
    Check("GeraRegistrosTipoE_linha without a dump",
          (int)Kelvor.Native.GeraRegistrosTipoE_linha(new byte[1], new byte[1], Kelvor.Ansi.Encode("0"), null, null, null),
          (int)Kelvor.DecodReturn.StepFailed);
    Check("GeraRegistrosTipoE", Kelvor.GeraRegistrosTipoE(dump, "", "0"), Kelvor.Ok);
    NextSecond();
    Check("GeraRegistrosTipoE_linha", (int)Kelvor.GeraRegistrosTipoE_linha(dump, "", "0", "", "", ""),
          (int)Kelvor.DecodReturn.Ok);

    Console.WriteLine("{0} unexpected result(s)", unexpected);
    return Math.Min(unexpected, 99);
  }
}
