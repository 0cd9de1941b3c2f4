// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "cli/DecodeReport.h"

#include <cstdio>

#include "decoder/Decoder.h"

namespace cli {

void ReportDecoding(Decoder& decoder, int& errors) {
  decoder.Output().onFileClosed = [](const std::string& path, std::int64_t size, std::uint32_t crc) {
    std::printf("%s\t%lld\t%08x\n", path.c_str(), static_cast<long long>(size), crc);
  };
  decoder.onError = [&errors](int code, const std::string&) {
    ++errors;
    std::printf("error %d\t%s\n", code, LineDecoder::ErrorText(code) + 1);
  };
  decoder.onLog = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  decoder.Output().onOutputFailed = [&errors](const std::string& path, const std::string& reason) {
    ++errors;
    std::printf("failed\t%s\t%s\n", path.c_str(), reason.c_str());
  };
}

}  // namespace cli
