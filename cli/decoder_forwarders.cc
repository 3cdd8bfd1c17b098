#include "decoder_entry_points.h"

// The entry points the core calls, each forwarded to the loaded library.
extern "C" {
#define KELVOR_DECODER_FORWARD(name, parameters, arguments) \
  int32_t name parameters { return kelvor::cli::decoder::Needed().name arguments; }
KELVOR_DECODER_ENTRY_POINTS(KELVOR_DECODER_FORWARD)
#undef KELVOR_DECODER_FORWARD
}
