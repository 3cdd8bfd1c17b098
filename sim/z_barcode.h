// The Z reduction as the printer prints it: its packed bytes in one PDF417
// symbol, written as a PNG image for the scanner stand-in to read.
#ifndef KELVOR_SIM_Z_BARCODE_H_
#define KELVOR_SIM_Z_BARCODE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::sim {

// Writes `payload` (any bytes; under 1000 of them always fit) as one PDF417
// symbol in binary mode, without ECI, into the PNG file `pngPath`, whose name
// must end in ".png" (any case) and be shorter than 256 bytes. A reader
// given the image gets the bytes back exactly. False with a reason in
// `*error` (when given) when the bytes do not fit one symbol or the file
// cannot be written.
bool PrintPdf417Png(const std::vector<uint8_t>& payload, const std::string& pngPath, std::string* error);

}  // namespace kelvor::sim

#endif  // KELVOR_SIM_Z_BARCODE_H_
