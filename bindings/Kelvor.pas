{ Kelvor: the exports of the fiscal-printer library for Delphi and Free Pascal hosts.

  The library is Kelvor.dll on Windows (32-bit or x64, the same bitness as the
  host) and libkelvor.so on Linux. All fourteen exports are cdecl. Texts are
  NUL-terminated Windows-1252 (ANSI) texts: hand AnsiString bytes in that code
  page. Paths are relative to the host's current folder, which holds the
  folders "Arquivos ..." the library writes into (see the README).

  Every export runs on the caller's thread, one call at a time; call Open and
  Close on one thread.

  Texts the library changes in place (PAnsiChar, not const in kelvor.h):
    Open                          PortOrPath: a port name COMn is upper-cased
    ImprimeLeituraMemoriaFiscal   First, Last: dates DDMMYYYY become DDMMYY
    ImprimeFitaDetalhe            First, Last: counters cut to six characters,
                                  dates DDMMYYYY become DDMMYY
  The library only keeps or shortens these texts, so a buffer of the text's
  length plus its NUL is enough. GeraRegistrosTipoE and GeraRegistrosTipoE_linha
  take writable texts too; the library reads their paths (at most 259
  characters, 255 for an MFD dump) and leaves them as they are. The
  class TKelvor has the same fourteen over AnsiString: each hands the library a
  writable copy of the right size and gives back the text as the library left
  it (var parameters).

  In a unit that uses this one, Close hides System's Close of a file: write
  TKelvor.Close or Kelvor.Close for the library's, System.Close for a file's. }
unit Kelvor;

{$ifdef FPC}
  {$mode delphi}
  {$h+}
{$endif}

interface

uses
  SysUtils;

const
{$ifdef MSWINDOWS}
  KelvorLibrary = 'Kelvor.dll';
{$else}
  KelvorLibrary = 'libkelvor.so';
{$endif}

  { The names of the two exports with C++ linkage. On Windows the ones a host
    built with MSVC imports (Kelvor.dll exports mingw's names besides); on
    Linux the Itanium names of libkelvor.so. }
{$if defined(MSWINDOWS) and (defined(CPUX64) or defined(CPUX86_64))}
  GeraRegistrosTipoE_linhaName = '?GeraRegistrosTipoE_linha@@YA?AW4DECODRETURN@@PEAD00000@Z';
  ScanPDF417_CallBackFuncName = '?ScanPDF417_CallBackFunc@@YAHPEAEH@Z';
{$elseif defined(MSWINDOWS)}
  GeraRegistrosTipoE_linhaName = '?GeraRegistrosTipoE_linha@@YA?AW4DECODRETURN@@PAD00000@Z';
  ScanPDF417_CallBackFuncName = '?ScanPDF417_CallBackFunc@@YAHPAEH@Z';
{$else}
  GeraRegistrosTipoE_linhaName = '_Z24GeraRegistrosTipoE_linhaPcS_S_S_S_S_';
  ScanPDF417_CallBackFuncName = '_Z23ScanPDF417_CallBackFuncPhi';
{$ifend}

  { The result codes of the exports (kelvor.h). Which export gives which is
    listed there and in the README. }
  KELVOR_OK = 0;
  KELVOR_NO_CONNECTION = 1;   { no connection to the printer; Open: it did not answer }
  KELVOR_NO_PROGRESS = 2;     { LeSoftwareBasico: the reading made no progress }
  KELVOR_STEP_FAILED = 3;     { a step failed (its message names it) }
  KELVOR_UNKNOWN_MODEL = 4;   { the model name is unknown }
  KELVOR_FILE_FAILED = 5;     { a file failed }
  KELVOR_NO_DETAIL_TAPE = 8;  { the model has no detail-tape memory }

type
  { The result of GeraRegistrosTipoE_linha: a 32-bit enum in C++. }
  DECODRETURN = type Integer;

const
  DECODRETURN_OK = DECODRETURN(0);
  DECODRETURN_STEP_FAILED = DECODRETURN(3);
  DECODRETURN_FILE_FAILED = DECODRETURN(5);

  { The longest paths the type-E exports take, and the buffer a path is
    handed in (Windows' MAX_PATH). }
  KelvorMaxPath = 259;
  KelvorMaxMfdPath = 255;
  KelvorPathBuffer = 260;

{ The fourteen exports as the library declares them. The PAnsiChar arguments
  marked "in place" must point to writable memory. }

{ PortOrPath: in place (a port name is upper-cased). }
function Open(PortOrPath: PAnsiChar; Model: PAnsiChar): Integer; cdecl; external KelvorLibrary name 'Open';
function Close: Integer; cdecl; external KelvorLibrary name 'Close';
function ImprimeLeituraX: Integer; cdecl; external KelvorLibrary name 'ImprimeLeituraX';
{ First, Last: in place (dates DDMMYYYY become DDMMYY). }
function ImprimeLeituraMemoriaFiscal(Kind: PAnsiChar; First: PAnsiChar; Last: PAnsiChar): Integer; cdecl;
  external KelvorLibrary name 'ImprimeLeituraMemoriaFiscal';
{ First, Last: in place (counters cut to six characters, dates become DDMMYY). }
function ImprimeFitaDetalhe(Kind: PAnsiChar; First: PAnsiChar; Last: PAnsiChar): Integer; cdecl;
  external KelvorLibrary name 'ImprimeFitaDetalhe';
function DownloadMemorias(Memory: PAnsiChar; Kind: PAnsiChar; First: PAnsiChar; Last: PAnsiChar): Integer; cdecl;
  external KelvorLibrary name 'DownloadMemorias';
function LeSoftwareBasico: Integer; cdecl; external KelvorLibrary name 'LeSoftwareBasico';
function LeBinarioMF: Integer; cdecl; external KelvorLibrary name 'LeBinarioMF';
{ Writable texts, read only. }
function GeraRegistrosTipoE(MfFile: PAnsiChar; MfdFile: PAnsiChar; Memory: PAnsiChar): Integer; cdecl;
  external KelvorLibrary name 'GeraRegistrosTipoE';
function GeraEspelhoLMF(Path: PAnsiChar): Integer; cdecl; external KelvorLibrary name 'GeraEspelhoLMF';
function GeraEspelhos(Path: PAnsiChar; Kind: PAnsiChar; First: PAnsiChar; Last: PAnsiChar): Integer; cdecl;
  external KelvorLibrary name 'GeraEspelhos';
function LeituraRZ: Integer; cdecl; external KelvorLibrary name 'LeituraRZ';
{ C++ linkage, under the platform's name. Writable texts, read only; Kind,
  First and Last may be nil. }
function GeraRegistrosTipoE_linha(MfFile: PAnsiChar; MfdFile: PAnsiChar; Memory: PAnsiChar; Kind: PAnsiChar;
  First: PAnsiChar; Last: PAnsiChar): DECODRETURN; cdecl; external KelvorLibrary name GeraRegistrosTipoE_linhaName;
{ C++ linkage, under the platform's name. One scanned Z reduction of Length
  bytes. }
function ScanPDF417_CallBackFunc(Data: PByte; Length: Integer): Integer; cdecl;
  external KelvorLibrary name ScanPDF417_CallBackFuncName;

type
  { The same exports over AnsiString (TKelvor.Open, TKelvor.Close ...): each
    text goes to the library in a writable buffer of its own, and the texts
    changed in place come back in their var parameters. A text holding a NUL
    character raises EArgumentException (the library would read only the part
    before it). }
  TKelvor = class
  public
    class function Open(var PortOrPath: AnsiString; const Model: AnsiString): Integer; static;
    class function Close: Integer; static;
    class function ImprimeLeituraX: Integer; static;
    class function ImprimeLeituraMemoriaFiscal(const Kind: AnsiString; var First, Last: AnsiString): Integer; static;
    class function ImprimeFitaDetalhe(const Kind: AnsiString; var First, Last: AnsiString): Integer; static;
    class function DownloadMemorias(const Memory, Kind, First, Last: AnsiString): Integer; static;
    class function LeSoftwareBasico: Integer; static;
    class function LeBinarioMF: Integer; static;
    class function GeraRegistrosTipoE(const MfFile, MfdFile, Memory: AnsiString): Integer; static;
    class function GeraRegistrosTipoE_linha(const MfFile, MfdFile, Memory, Kind, First, Last: AnsiString): DECODRETURN;
      static;
    class function GeraEspelhoLMF(const Path: AnsiString): Integer; static;
    class function GeraEspelhos(const Path, Kind, First, Last: AnsiString): Integer; static;
    class function LeituraRZ: Integer; static;
    class function ScanPDF417_CallBackFunc(const Data: TBytes): Integer; static;
  end;

implementation

type
  { A writable NUL-terminated copy of a text, at least MinSize bytes long. }
  TTextBuffer = array of AnsiChar;

function Buffer(const Text: AnsiString; MinSize: Integer = 0): TTextBuffer;
var
  Size, I: Integer;
begin
  Result := nil;
  for I := 1 to System.Length(Text) do
    if Text[I] = #0 then
      raise EArgumentException.Create('Kelvor: a text handed to the library holds a NUL character');
  Size := System.Length(Text) + 1;
  if Size < MinSize then
    Size := MinSize;
  SetLength(Result, Size);
  FillChar(Result[0], Size, 0);
  if Text <> '' then
    Move(Text[1], Result[0], System.Length(Text));
end;

{ The text up to the first NUL of a buffer, as the library left it. }
function TextOf(const Buf: TTextBuffer): AnsiString;
var
  Size: Integer;
begin
  Result := '';
  Size := 0;
  while (Size < System.Length(Buf)) and (Buf[Size] <> #0) do
    Inc(Size);
  SetLength(Result, Size);
  if Size > 0 then
    Move(Buf[0], Result[1], Size);
end;

class function TKelvor.Open(var PortOrPath: AnsiString; const Model: AnsiString): Integer;
var
  Port, ModelText: TTextBuffer;
begin
  Port := Buffer(PortOrPath);
  ModelText := Buffer(Model);
  Result := Kelvor.Open(@Port[0], @ModelText[0]);
  PortOrPath := TextOf(Port);
end;

class function TKelvor.Close: Integer;
begin
  Result := Kelvor.Close;
end;

class function TKelvor.ImprimeLeituraX: Integer;
begin
  Result := Kelvor.ImprimeLeituraX;
end;

class function TKelvor.ImprimeLeituraMemoriaFiscal(const Kind: AnsiString; var First, Last: AnsiString): Integer;
var
  KindText, FirstText, LastText: TTextBuffer;
begin
  KindText := Buffer(Kind);
  FirstText := Buffer(First);
  LastText := Buffer(Last);
  Result := Kelvor.ImprimeLeituraMemoriaFiscal(@KindText[0], @FirstText[0], @LastText[0]);
  First := TextOf(FirstText);
  Last := TextOf(LastText);
end;

class function TKelvor.ImprimeFitaDetalhe(const Kind: AnsiString; var First, Last: AnsiString): Integer;
var
  KindText, FirstText, LastText: TTextBuffer;
begin
  KindText := Buffer(Kind);
  FirstText := Buffer(First);
  LastText := Buffer(Last);
  Result := Kelvor.ImprimeFitaDetalhe(@KindText[0], @FirstText[0], @LastText[0]);
  First := TextOf(FirstText);
  Last := TextOf(LastText);
end;

class function TKelvor.DownloadMemorias(const Memory, Kind, First, Last: AnsiString): Integer;
var
  MemoryText, KindText, FirstText, LastText: TTextBuffer;
begin
  MemoryText := Buffer(Memory);
  KindText := Buffer(Kind);
  FirstText := Buffer(First);
  LastText := Buffer(Last);
  Result := Kelvor.DownloadMemorias(@MemoryText[0], @KindText[0], @FirstText[0], @LastText[0]);
end;

class function TKelvor.LeSoftwareBasico: Integer;
begin
  Result := Kelvor.LeSoftwareBasico;
end;

class function TKelvor.LeBinarioMF: Integer;
begin
  Result := Kelvor.LeBinarioMF;
end;

class function TKelvor.GeraRegistrosTipoE(const MfFile, MfdFile, Memory: AnsiString): Integer;
var
  Mf, Mfd, MemoryText: TTextBuffer;
begin
  Mf := Buffer(MfFile, KelvorPathBuffer);
  Mfd := Buffer(MfdFile, KelvorPathBuffer);
  MemoryText := Buffer(Memory);
  Result := Kelvor.GeraRegistrosTipoE(@Mf[0], @Mfd[0], @MemoryText[0]);
end;

class function TKelvor.GeraRegistrosTipoE_linha(const MfFile, MfdFile, Memory, Kind, First,
  Last: AnsiString): DECODRETURN;
var
  Mf, Mfd, MemoryText, KindText, FirstText, LastText: TTextBuffer;
begin
  Mf := Buffer(MfFile, KelvorPathBuffer);
  Mfd := Buffer(MfdFile, KelvorPathBuffer);
  MemoryText := Buffer(Memory);
  KindText := Buffer(Kind);
  FirstText := Buffer(First);
  LastText := Buffer(Last);
  Result := Kelvor.GeraRegistrosTipoE_linha(@Mf[0], @Mfd[0], @MemoryText[0], @KindText[0], @FirstText[0],
    @LastText[0]);
end;

class function TKelvor.GeraEspelhoLMF(const Path: AnsiString): Integer;
var
  PathText: TTextBuffer;
begin
  PathText := Buffer(Path);
  Result := Kelvor.GeraEspelhoLMF(@PathText[0]);
end;

class function TKelvor.GeraEspelhos(const Path, Kind, First, Last: AnsiString): Integer;
var
  PathText, KindText, FirstText, LastText: TTextBuffer;
begin
  PathText := Buffer(Path);
  KindText := Buffer(Kind);
  FirstText := Buffer(First);
  LastText := Buffer(Last);
  Result := Kelvor.GeraEspelhos(@PathText[0], @KindText[0], @FirstText[0], @LastText[0]);
end;

class function TKelvor.LeituraRZ: Integer;
begin
  Result := Kelvor.LeituraRZ;
end;

class function TKelvor.ScanPDF417_CallBackFunc(const Data: TBytes): Integer;
var
  Bytes: TBytes;
begin
  { A copy with one spare byte: the library gets a pointer even for no bytes. }
  SetLength(Bytes, System.Length(Data) + 1);
  if System.Length(Data) > 0 then
    Move(Data[0], Bytes[0], System.Length(Data));
  Result := Kelvor.ScanPDF417_CallBackFunc(@Bytes[0], System.Length(Data));
end;

end.
