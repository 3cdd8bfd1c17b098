/*
 * Undoes, step by step, what library calls leave in shared state; the COM count is stepped towards
 * zero from whichever side it stands on.
 */
#include "support/library_state.h"

#include "acquisition/memory_reading.h"
#include "base/acquisition_values.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "base/typee_values.h"
#include "kelvor_dec_standin.h"
#include "platform/env.h"
#include "printer/printer_session.h"
#include "printer/report_commands.h"
#include "typee/db_decoder.h"

namespace kelvor::testing {

void ResetLibraryState() {
  ReleasePrinterSession();
  SetReadingObserver({});
  SetPrintOutObserver({});
  // Assigning a fresh value resets every field, including fields added later.
  Session() = SessionValues{};
  Acquisition() = AcquisitionValues{};
  TypeE() = TypeEValues{};
  ResetDbDecoderForTests();
  KelvorDecStandIn_Reset();
  while (ComInitCount() > 0) ComUninitialize();
  while (ComInitCount() < 0) ComInitialize();
  ResetFailureShownForTests();
}

}  // namespace kelvor::testing
