#pragma once

#include "printer/printer_session.h"

namespace kelvor {

// Asks `printer` its identification and creates the new, empty memory dump
// file ".\Arquivos Binários\" + file tag + time stamp + kind name, whose name
// goes into CurrentOutputPath first. False (nothing reported) when the file
// cannot be created: the folder is missing, or a dump of the same printer was
// made within the same second.
bool CreateDumpFile(int kindIndex, PrinterSession& printer);

}  // namespace kelvor
