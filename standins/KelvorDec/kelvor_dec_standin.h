/* The stand-in decoder library's own controls, for tests: nothing of the real
 * library's interface. */
#ifndef KELVOR_DEC_STANDIN_H_
#define KELVOR_DEC_STANDIN_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What Kelvor_Trumo_Setup answers from now on (1, accepted, at load; the
 * environment variable KELVOR_DEC_SETUP_ANSWER, read at each call while no
 * answer was set here, gives it for other processes). */
__attribute__((visibility("default"))) void KelvorDecStandIn_SetSetupAnswer(int32_t answer);

/* The calls of Kelvor_Trumo_Setup so far, and the arguments of the latest
 * one (empty texts before the first). */
struct KelvorDecSetupCall {
  int32_t calls;
  char port[32];
  char rate[16];
  char model[64];
};
__attribute__((visibility("default"))) struct KelvorDecSetupCall KelvorDecStandIn_LastSetup(void);
/* Forgets the calls and the answer set. */
__attribute__((visibility("default"))) void KelvorDecStandIn_Reset(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVOR_DEC_STANDIN_H_ */
