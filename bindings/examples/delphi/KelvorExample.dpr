{ KelvorExample: a Delphi (or Free Pascal) host of the Kelvor library.

    KelvorExample PORT MODEL

  PORT is the printer's port as Open takes it (com1: the library upper-cases
  it in place), MODEL its model name (QT510). The current folder holds the
  folders "Arquivos ..." and the database decoder with its templates. The
  example reads the fiscal memory by dates, downloads it into a dump file,
  closes, and writes the dump's type-E file twice: with GeraRegistrosTipoE and
  with GeraRegistrosTipoE_linha (the export of C++ linkage). One line per call,
  "NAME result N"; the exit status is the number of calls that did not do what
  they should. }
program KelvorExample;

{$ifdef FPC}
  {$mode delphi}
  {$h+}
{$endif}
{$ifdef MSWINDOWS}
  {$apptype console}
{$endif}

uses
  SysUtils,
  { bindings/Kelvor.pas: on the unit search path (fpc -Fu../..; in Delphi the
    project's search path, or the unit added to the project). }
  Kelvor;

var
  Unexpected: Integer = 0;

procedure Check(const Name: string; Result, Expected: Integer);
begin
  WriteLn(Name, ' result ', Result);
  if Result <> Expected then
  begin
    WriteLn('  expected ', Expected);
    Inc(Unexpected);
  end;
end;

procedure CheckText(const Name: string; const Text, Expected: AnsiString);
begin
  WriteLn(Name, ' text ', Text);
  if Text <> Expected then
  begin
    WriteLn('  expected ', Expected);
    Inc(Unexpected);
  end;
end;

{ The name of the newest *.MF dump in the dump folder (the names end in the
  date and time they were made: the greatest is the newest), found by a
  pattern: the folder's name on disk is UTF-8 on Linux and ANSI on Windows,
  while the library is always handed its Windows-1252 name. }
function NewestDump: string;
var
  Folder, Dump: TSearchRec;
begin
  Result := '';
  if FindFirst('Arquivos Bin*', faDirectory, Folder) <> 0 then
    Exit;
  if FindFirst(Folder.Name + PathDelim + '*.MF', faAnyFile, Dump) = 0 then
  begin
    repeat
      if CompareStr(Dump.Name, Result) > 0 then
        Result := Dump.Name;
    until FindNext(Dump) <> 0;
    FindClose(Dump);
  end;
  FindClose(Folder);
end;

{ Type-E files are named after the second they are made in: the next one waits
  for a new second, and a fifth of a second more, since the library's clock (the
  system's coarse one, on Linux time()) can trail this one by a timer tick. }
procedure NextSecond;
var
  Start: string;
begin
  Start := FormatDateTime('hhnnss', Now);
  while FormatDateTime('hhnnss', Now) = Start do
    Sleep(20);
  Sleep(200);
end;

var
  Port, Expected, First, Last, Dump: AnsiString;
  Model: AnsiString;
  NoFile: array[0..0] of AnsiChar;
  MemoryMf: array[0..1] of AnsiChar;
begin
  if ParamCount <> 2 then
  begin
    WriteLn('usage: KelvorExample PORT MODEL');
    Halt(100);
  end;
  Port := AnsiString(ParamStr(1));
  Model := AnsiString(ParamStr(2));
  Expected := AnsiString(UpperCase(string(Port)));

  Check('Open', TKelvor.Open(Port, Model), KELVOR_OK);
  CheckText('Open port', Port, Expected);
  First := '01112026';
  Last := '30112026';
  Check('ImprimeLeituraMemoriaFiscal', TKelvor.ImprimeLeituraMemoriaFiscal('d', First, Last), KELVOR_OK);
  CheckText('ImprimeLeituraMemoriaFiscal first', First, '011126');
  CheckText('ImprimeLeituraMemoriaFiscal last', Last, '301126');
  { The fiscal memory, the whole of it. }
  Check('DownloadMemorias', TKelvor.DownloadMemorias('0', '', '', ''), KELVOR_OK);
  Check('Close', TKelvor.Close, KELVOR_OK);

  Dump := AnsiString(NewestDump);
  if Dump = '' then
  begin
    WriteLn('no MF dump in Arquivos Binarios');
    Halt(100);
  end;
  { Windows-1252: the a with an acute accent is byte E1. }
  Dump := '.\Arquivos Bin'#$E1'rios\' + Dump;
  { No dump named: the generation refuses its arguments. The export itself,
    with writable texts of the host's own and no interval. }
  NoFile[0] := #0;
  MemoryMf[0] := '0';
  MemoryMf[1] := #0;
  Check('GeraRegistrosTipoE_linha without a dump', GeraRegistrosTipoE_linha(@NoFile[0], @NoFile[0], @MemoryMf[0],
    nil, nil, nil), DECODRETURN_STEP_FAILED);
  Check('GeraRegistrosTipoE', TKelvor.GeraRegistrosTipoE(Dump, '', '0'), KELVOR_OK);
  NextSecond;
  Check('GeraRegistrosTipoE_linha', TKelvor.GeraRegistrosTipoE_linha(Dump, '', '0', '', '', ''), DECODRETURN_OK);

  WriteLn(Unexpected, ' unexpected result(s)');
  if Unexpected > 99 then
    Unexpected := 99;
  Halt(Unexpected);
end.
