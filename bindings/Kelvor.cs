// Kelvor: the exports of the fiscal-printer library for .NET hosts (Mono on
// Linux, .NET Framework or .NET on Windows).
//
// The library is Kelvor.dll on Windows (32-bit or x64: the same bitness as the
// process) and libkelvor.so on Linux. DllImport names it "kelvor": Windows
// appends ".dll" (file names there ignore case), Mono on Linux tries
// "libkelvor.so" among its probes (so does .NET on Linux). All fourteen exports
// are cdecl. Texts are NUL-terminated Windows-1252 (ANSI) texts: the wrappers
// encode them themselves, because Mono on Linux marshals a string as UTF-8
// whatever CharSet says, and its Encoding.GetEncoding(1252) needs I18N
// assemblies that a plain Mono runtime lacks. Paths are relative to the
// process's current folder, which holds the folders "Arquivos ..." the library
// writes into (see the README).
//
// Every export runs on the caller's thread, one call at a time; call Open and
// Close on one thread.
//
// Texts the library changes in place (char*, not const, in kelvor.h):
//   Open                          portOrPath: a port name COMn is upper-cased
//   ImprimeLeituraMemoriaFiscal   first, last: dates DDMMYYYY become DDMMYY
//   ImprimeFitaDetalhe            first, last: counters cut to six characters,
//                                 dates DDMMYYYY become DDMMYY
// The library only keeps or shortens these texts: a buffer of the text's
// bytes and its NUL is enough. The wrappers take them as ref strings and give
// back what the library left. GeraRegistrosTipoE and GeraRegistrosTipoE_linha
// take writable texts too; the library reads their paths (at most 259
// characters, 255 for an MFD dump) and leaves them as they are.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace KelvorBindings {

public static class Kelvor {
  public const string LibraryName = "kelvor";

  // The result codes of the exports (kelvor.h). Which export gives which is
  // listed there and in the README.
  public const int Ok = 0;
  public const int NoConnection = 1;  // no connection to the printer; Open: it did not answer
  public const int NoProgress = 2;    // LeSoftwareBasico: the reading made no progress
  public const int StepFailed = 3;    // a step failed (its message names it)
  public const int UnknownModel = 4;  // the model name is unknown
  public const int FileFailed = 5;    // a file failed
  public const int NoDetailTape = 8;  // the model has no detail-tape memory

  // The longest paths the type-E exports take, and the buffer a path is handed
  // in (Windows' MAX_PATH).
  public const int MaxPath = 259;
  public const int MaxMfdPath = 255;
  public const int PathBuffer = 260;

  // Which names the two exports with C++ linkage have in the library loaded.
  public enum Platform { Windows32, Windows64, Linux }

  public static readonly Platform Current = Environment.OSVersion.Platform == PlatformID.Win32NT
                                                ? (IntPtr.Size == 8 ? Platform.Windows64 : Platform.Windows32)
                                                : Platform.Linux;

  // Windows: the names a host built with MSVC imports (Kelvor.dll exports
  // mingw's names besides); Linux: the Itanium names of libkelvor.so.
  public static string GeraRegistrosTipoE_linhaEntryPoint {
    get {
      switch (Current) {
        case Platform.Windows32: return Windows32Names.GeraRegistrosTipoE_linha;
        case Platform.Windows64: return Windows64Names.GeraRegistrosTipoE_linha;
        default: return LinuxNames.GeraRegistrosTipoE_linha;
      }
    }
  }

  public static string ScanPDF417_CallBackFuncEntryPoint {
    get {
      switch (Current) {
        case Platform.Windows32: return Windows32Names.ScanPDF417_CallBackFunc;
        case Platform.Windows64: return Windows64Names.ScanPDF417_CallBackFunc;
        default: return LinuxNames.ScanPDF417_CallBackFunc;
      }
    }
  }

  // The exports as the library declares them, over NUL-terminated
  // Windows-1252 byte arrays (Ansi.Encode makes them). The arrays marked in
  // place come back changed.
  public static class Native {
    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int Open([In, Out] byte[] portOrPath /* in place */, byte[] model);

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int Close();

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int ImprimeLeituraX();

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int ImprimeLeituraMemoriaFiscal(byte[] kind, [In, Out] byte[] first /* in place */,
                                                         [In, Out] byte[] last /* in place */);

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int ImprimeFitaDetalhe(byte[] kind, [In, Out] byte[] first /* in place */,
                                                [In, Out] byte[] last /* in place */);

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int DownloadMemorias(byte[] memory, byte[] kind, byte[] first, byte[] last);

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int LeSoftwareBasico();

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int LeBinarioMF();

    // Writable texts, read only.
    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int GeraRegistrosTipoE([In, Out] byte[] mfFile, [In, Out] byte[] mfdFile,
                                                [In, Out] byte[] memory);

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int GeraEspelhoLMF(byte[] path);

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int GeraEspelhos(byte[] path, byte[] kind, byte[] first, byte[] last);

    [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int LeituraRZ();

    // C++ linkage, under the platform's name. Writable texts, read only; kind,
    // first and last may be null.
    public static DecodReturn GeraRegistrosTipoE_linha(byte[] mfFile, byte[] mfdFile, byte[] memory, byte[] kind,
                                                       byte[] first, byte[] last) {
      switch (Current) {
        case Platform.Windows32: return Windows32Names.TypeELine(mfFile, mfdFile, memory, kind, first, last);
        case Platform.Windows64: return Windows64Names.TypeELine(mfFile, mfdFile, memory, kind, first, last);
        default: return LinuxNames.TypeELine(mfFile, mfdFile, memory, kind, first, last);
      }
    }

    // C++ linkage, under the platform's name. One scanned Z reduction of
    // length bytes.
    public static int ScanPDF417_CallBackFunc(byte[] data, int length) {
      switch (Current) {
        case Platform.Windows32: return Windows32Names.Callback(data, length);
        case Platform.Windows64: return Windows64Names.Callback(data, length);
        default: return LinuxNames.Callback(data, length);
      }
    }
  }

  // The result of GeraRegistrosTipoE_linha: a 32-bit enum in C++.
  public enum DecodReturn : int { Ok = 0, StepFailed = 3, FileFailed = 5 }

  // DllImport's EntryPoint is a constant: one class per platform.
  static class Windows32Names {
    public const string GeraRegistrosTipoE_linha = "?GeraRegistrosTipoE_linha@@YA?AW4DECODRETURN@@PAD00000@Z";
    public const string ScanPDF417_CallBackFunc = "?ScanPDF417_CallBackFunc@@YAHPAEH@Z";

    [DllImport(LibraryName, EntryPoint = GeraRegistrosTipoE_linha, CallingConvention = CallingConvention.Cdecl,
               CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern DecodReturn TypeELine([In, Out] byte[] mfFile, [In, Out] byte[] mfdFile,
                                               [In, Out] byte[] memory, [In, Out] byte[] kind,
                                               [In, Out] byte[] first, [In, Out] byte[] last);

    [DllImport(LibraryName, EntryPoint = ScanPDF417_CallBackFunc, CallingConvention = CallingConvention.Cdecl,
               CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int Callback([In, Out] byte[] data, int length);
  }

  static class Windows64Names {
    public const string GeraRegistrosTipoE_linha = "?GeraRegistrosTipoE_linha@@YA?AW4DECODRETURN@@PEAD00000@Z";
    public const string ScanPDF417_CallBackFunc = "?ScanPDF417_CallBackFunc@@YAHPEAEH@Z";

    [DllImport(LibraryName, EntryPoint = GeraRegistrosTipoE_linha, CallingConvention = CallingConvention.Cdecl,
               CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern DecodReturn TypeELine([In, Out] byte[] mfFile, [In, Out] byte[] mfdFile,
                                               [In, Out] byte[] memory, [In, Out] byte[] kind,
                                               [In, Out] byte[] first, [In, Out] byte[] last);

    [DllImport(LibraryName, EntryPoint = ScanPDF417_CallBackFunc, CallingConvention = CallingConvention.Cdecl,
               CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int Callback([In, Out] byte[] data, int length);
  }

  static class LinuxNames {
    public const string GeraRegistrosTipoE_linha = "_Z24GeraRegistrosTipoE_linhaPcS_S_S_S_S_";
    public const string ScanPDF417_CallBackFunc = "_Z23ScanPDF417_CallBackFuncPhi";

    [DllImport(LibraryName, EntryPoint = GeraRegistrosTipoE_linha, CallingConvention = CallingConvention.Cdecl,
               CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern DecodReturn TypeELine([In, Out] byte[] mfFile, [In, Out] byte[] mfdFile,
                                               [In, Out] byte[] memory, [In, Out] byte[] kind,
                                               [In, Out] byte[] first, [In, Out] byte[] last);

    [DllImport(LibraryName, EntryPoint = ScanPDF417_CallBackFunc, CallingConvention = CallingConvention.Cdecl,
               CharSet = CharSet.Ansi, ExactSpelling = true)]
    public static extern int Callback([In, Out] byte[] data, int length);
  }

  // The exports over strings: each text goes to the library as Windows-1252
  // in a writable buffer of its own; the texts changed in place come back in
  // their ref parameters. A text holding a NUL character is refused with
  // ArgumentException (the library would read only the part before it).

  public static int Open(ref string portOrPath, string model) {
    byte[] port = Ansi.Encode(portOrPath);
    int result = Native.Open(port, Ansi.Encode(model));
    portOrPath = Ansi.Decode(port);
    return result;
  }

  public static int Close() { return Native.Close(); }

  public static int ImprimeLeituraX() { return Native.ImprimeLeituraX(); }

  public static int ImprimeLeituraMemoriaFiscal(string kind, ref string first, ref string last) {
    byte[] firstText = Ansi.Encode(first), lastText = Ansi.Encode(last);
    int result = Native.ImprimeLeituraMemoriaFiscal(Ansi.Encode(kind), firstText, lastText);
    first = Ansi.Decode(firstText);
    last = Ansi.Decode(lastText);
    return result;
  }

  public static int ImprimeFitaDetalhe(string kind, ref string first, ref string last) {
    byte[] firstText = Ansi.Encode(first), lastText = Ansi.Encode(last);
    int result = Native.ImprimeFitaDetalhe(Ansi.Encode(kind), firstText, lastText);
    first = Ansi.Decode(firstText);
    last = Ansi.Decode(lastText);
    return result;
  }

  public static int DownloadMemorias(string memory, string kind, string first, string last) {
    return Native.DownloadMemorias(Ansi.Encode(memory), Ansi.Encode(kind), Ansi.Encode(first), Ansi.Encode(last));
  }

  public static int LeSoftwareBasico() { return Native.LeSoftwareBasico(); }

  public static int LeBinarioMF() { return Native.LeBinarioMF(); }

  public static int GeraRegistrosTipoE(string mfFile, string mfdFile, string memory) {
    return Native.GeraRegistrosTipoE(Ansi.Encode(mfFile, PathBuffer), Ansi.Encode(mfdFile, PathBuffer),
                                     Ansi.Encode(memory));
  }

  // kind, first and last may be null.
  public static DecodReturn GeraRegistrosTipoE_linha(string mfFile, string mfdFile, string memory, string kind,
                                                     string first, string last) {
    return Native.GeraRegistrosTipoE_linha(Ansi.Encode(mfFile, PathBuffer), Ansi.Encode(mfdFile, PathBuffer),
                                           Ansi.Encode(memory), Ansi.EncodeOrNull(kind), Ansi.EncodeOrNull(first),
                                           Ansi.EncodeOrNull(last));
  }

  public static int GeraEspelhoLMF(string path) { return Native.GeraEspelhoLMF(Ansi.Encode(path)); }

  public static int GeraEspelhos(string path, string kind, string first, string last) {
    return Native.GeraEspelhos(Ansi.Encode(path), Ansi.Encode(kind), Ansi.Encode(first), Ansi.Encode(last));
  }

  public static int LeituraRZ() { return Native.LeituraRZ(); }

  public static int ScanPDF417_CallBackFunc(byte[] data) {
    if (data == null) throw new ArgumentNullException("data");
    // A copy with one spare byte: the library gets a pointer even for no bytes.
    byte[] copy = new byte[data.Length + 1];
    Array.Copy(data, copy, data.Length);
    return Native.ScanPDF417_CallBackFunc(copy, data.Length);
  }

  // Windows-1252 without the runtime's code pages.
  public static class Ansi {
    // The characters of bytes 0x80 to 0x9F; the five that Windows-1252 leaves
    // undefined stand for themselves (U+0081 and so on), as Windows reads them.
    const string High = "\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F" +
                        "\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178";

    // The text's bytes and a NUL, in a buffer of at least minSize bytes. A
    // character Windows-1252 lacks becomes '?'. null is taken as "".
    public static byte[] Encode(string text, int minSize = 0) {
      if (text == null) text = "";
      if (text.IndexOf('\0') >= 0) throw new ArgumentException("a text handed to the library holds a NUL character");
      byte[] bytes = new byte[Math.Max(text.Length + 1, minSize)];
      for (int i = 0; i < text.Length; ++i) {
        char c = text[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
          bytes[i] = (byte)c;
        } else {
          int at = High.IndexOf(c);
          bytes[i] = at >= 0 ? (byte)(0x80 + at) : (byte)'?';
        }
      }
      return bytes;
    }

    public static byte[] EncodeOrNull(string text) { return text == null ? null : Encode(text); }

    // The text up to the first NUL.
    public static string Decode(byte[] bytes) {
      var text = new StringBuilder();
      foreach (byte b in bytes) {
        if (b == 0) break;
        text.Append(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : (char)b);
      }
      return text.ToString();
    }
  }
}

}  // namespace KelvorBindings
