#pragma once

class Decoder;

namespace cli {

// Prints each decoded file as it is closed (path, size, CRC-32) and each
// error as it is reported, counting the errors.
void ReportDecoding(Decoder& decoder, int& errors);

}  // namespace cli
