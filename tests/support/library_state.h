// The library-wide values that calls leave behind them, put back between
// tests.
#pragma once

namespace kelvor::testing {

// Puts the library back as a host finds it loaded, with nothing called yet:
// the live printer session released (its link closed), the memory readings'
// and the detail-tape print-out's observers gone, the session, download and
// type-E values empty, the database decoder unloaded, the decoder library
// stand-in's calls, answers, script and images forgotten (the library's
// imported library, which keeps its own state), the calling thread's COM
// count back at 0, and the failure box able to show again with no code
// reported. A fixture calls it before and after each test, after it has
// closed what the test opened through the exports (Close).
void ResetLibraryState();

}  // namespace kelvor::testing
