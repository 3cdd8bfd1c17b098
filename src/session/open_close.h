// What Open and Close do: the start and end of the host's work with the library.
#pragma once

namespace kelvor {

// Opens a session on a serial port ("COM" and up to two digits, any case) or
// on a memory-image file (any other text). Serial: builds the printer
// session, finds the model and the line rate, upper-cases the caller's port
// name and sets up the decoder library; the session stays live. File: checks
// that the image can be read. Closes an open session first. Results: 0 open;
// 1 no rate answered, the port cannot be opened, the model has no probe or the
// decoder library refused; 4 the model name matches no row; 5 the image file
// cannot be read (or its path is longer than 255 characters). A model name is
// kept to its first 35 characters.
int OpenSession(char* portOrPath, const char* model);

// Ends the session, releases any printer session still held and deletes the
// type-E work files of the working folder. Always 0.
int CloseSession();

}  // namespace kelvor
