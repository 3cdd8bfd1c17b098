/* The stand-in decoder library's own controls, for tests: nothing of the real
 * library's interface. */
#ifndef KELVOR_DEC_STANDIN_H_
#define KELVOR_DEC_STANDIN_H_

#include <stdint.h>

#include "kelvor_outside.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What Kelvor_Trumo_Setup answers from now on (1, accepted, at load; the
 * environment variable KELVOR_DEC_SETUP_ANSWER, read at each call while no
 * answer was set here, gives it for other processes). */
KELVOR_OUTSIDE_API void KelvorDecStandIn_SetSetupAnswer(int32_t answer);

/* The calls of Kelvor_Trumo_Setup so far, and the arguments of the latest
 * one (empty texts before the first). */
struct KelvorDecSetupCall {
  int32_t calls;
  char port[32];
  char rate[16];
  char model[64];
};
KELVOR_OUTSIDE_API struct KelvorDecSetupCall KelvorDecStandIn_LastSetup(void);
/* Memory readings. With a script, successive Kelvor_MFD_LeituraMFStatus calls
 * answer its statuses in turn (the last one repeats), and the reading's image
 * is written into the work folder (mf.bin, or SwSB.bin) when the status first
 * reaches the reading's end value (99 for the MF, 100 for the SB). A count of
 * 0 removes the script.
 *
 * Without a script, a reading is read from the printer: a thread of the
 * stand-in's own opens the port of the latest Kelvor_Trumo_Setup at its rate
 * (on Linux KELVOR_<PORT>, else COMn is /dev/ttySn-1; on Windows \\.\COMn),
 * takes it exclusively (a port still held elsewhere makes the reading fail;
 * on Windows as far as the system keeps a port to one opener), sends the
 * memory-transfer command (1C 'R' D0, 'M' or 'S', check byte) and writes the
 * image it receives into the work folder. The status is 0 until the first image byte,
 * then 1 to 98 by the share received, the end value once the file is
 * complete and the port closed again, -1 when the reading failed (no port,
 * no answer within the line time-out, a bad frame or check byte, a hang-up)
 * or was stopped. Kelvor_MFD_FinalizaThread stops the thread and waits for
 * it; a new start, a reset and the end of the process do too. */
KELVOR_OUTSIDE_API void KelvorDecStandIn_ScriptStatus(const int32_t* statuses, int32_t count);
/* How long a line reading waits for the printer's next byte, in real
 * milliseconds, for readings started from now on; 0 or less: the environment
 * variable KELVOR_DEC_LINE_TIMEOUT_MS, read at each start, or else 5000. */
KELVOR_OUTSIDE_API void KelvorDecStandIn_SetLineTimeout(int32_t ms);
/* The bytes a scripted reading writes: sb 0 for the MF image, 1 for the SB
 * image. Without them a few made-up bytes are written. */
KELVOR_OUTSIDE_API void KelvorDecStandIn_SetImage(int32_t sb, const uint8_t* bytes, int32_t size);
struct KelvorDecReadingCalls {
  int32_t startMf;
  int32_t startSb;
  int32_t status;
  int32_t stop;
};
/* How often each reading entry point was called. */
KELVOR_OUTSIDE_API struct KelvorDecReadingCalls KelvorDecStandIn_ReadingCalls(void);

/* What the unpacking of a Z reduction writes as its mfd2.bin from now on,
 * instead of the payload's own second part (its mfd1.bin is written as
 * usual), so that a test can hand the library any field 64; null restores
 * the payload's own. */
KELVOR_OUTSIDE_API void KelvorDecStandIn_SetUnpackedPart2(const uint8_t* bytes, int32_t size);

/* Stops a line reading and forgets the calls, the answer set, the script,
 * the images, the line time-out, the interval of the latest MF decoding and
 * the unpacked second part set.
 * (The decoding calls are steered by the environment variables
 * KELVOR_DEC_FAULTS and KELVOR_DEC_LOG, described in decoding.cc.) */
KELVOR_OUTSIDE_API void KelvorDecStandIn_Reset(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVOR_DEC_STANDIN_H_ */
