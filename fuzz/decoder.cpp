// The decoder over several bodies in one job: the first bytes choose the
// mode, the job's options and the group's output settings; the rest is the
// bodies, cut at lines of "\x01". Whatever the input, decoded files stay
// inside the decode directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoder/DecodeFiles.h"
#include "decoder/Decoder.h"
#include "fuzz/FatalPanicAborts.h"
#include "fuzz/FuzzEnvironment.h"
#include "fuzz/FuzzInput.h"
#include "tests/decoder/DecodeHarness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kModes[] = {kModeNone, kModeBase64,          kModeUU,        kModeXX,  kModeBinary, kModeBinHex,
                          kModeYenc, kModeTable,           kModeText,      kModeQuotedPrintable,
                          kModeApplefile, kModeHtml};
constexpr std::uint32_t kOptions[] = {kJobFileModeOmitted, kJobIgnoreTable, kJobIgnoreBeginEnd, kJobIgnoreHeaders,
                                      kJobQuiet,           kJobPerArticle,  kJobAutomatic};

bool Inside(const fs::path& path, const fs::path& dir) {
  // The test is purely lexical: "." and ".." are folded, but links are not resolved. For dir
  // "/d/out", "/d/out/../x" becomes "../x" and counts as outside, while the directory itself gives
  // "." and counts as inside.
  auto rel = path.lexically_normal().lexically_relative(dir.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzEnvironment env;
  env.Clear();
  FuzzInput in(data, size);
  // Declarators in one declaration are evaluated left to right, so the first four input bytes map
  // to these names in a fixed order.
  std::uint8_t modeByte = in.Byte(), optionByte = in.Byte(), settingsByte = in.Byte(), jobByte = in.Byte();

  DecodeJob job;
  // The remainder keeps the index within the table: 71 % 12 is 11, which picks kModeHtml.
  job.mode = kModes[modeByte % std::size(kModes)];
  job.options = 0;
  // Bit i switches on kOptions[i], so 0x05 sets kJobFileModeOmitted and kJobIgnoreBeginEnd. With
  // seven options, bit 7 has no effect.
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    if (optionByte & (1u << i)) job.options |= kOptions[i];
  if (job.mode == kModeNone) job.options |= kJobAutomatic;
  job.skipLines = jobByte & 3;
  if (jobByte & 0x04) job.stripQuote = "> ";
  if (jobByte & 0x08) job.fileName = "named.bin";
  if (jobByte & 0x10) job.signature = "-- ";
  job.incrementName = (jobByte & 0x20) != 0;
  job.incrementExtension = (jobByte & 0x40) != 0;

  DecodeSettings settings;
  settings.dirMode = settingsByte & 3;
  settings.longNameMode = (settingsByte >> 2) & 3;
  settings.collisionMode = (settingsByte >> 4) & 3;
  // Two bits hold 0 to 3, and the remainder folds 3 back to 0, so the setting stays within 0 to 2.
  settings.afterDecodeMode = (settingsByte >> 6) % 3;
  // These top two bits also take part in the mode choice: 71 (0x47) gives error mode 1 along with
  // kModeHtml.
  settings.errorMode = modeByte >> 6;

  const fs::path bodiesDir = env.Data() / "bodies", outDir = env.Data() / "out", workDir = env.Data() / "work";
  fs::create_directories(bodiesDir);
  fs::create_directories(workDir);
  std::vector<std::string> paths;
  for (std::string_view piece : in.Pieces("\x01")) {
    // The number is taken before the push, so the first body is F1.TXT, in step with the article
    // numbers below, which start at 1.
    fs::path p = bodiesDir / ("F" + std::to_string(paths.size() + 1) + ".TXT");
    // The temporary stream closes at the end of the statement, so the body is flushed to disk
    // before the decoder runs.
    std::ofstream(p, std::ios::binary).write(piece.data(), static_cast<std::streamsize>(piece.size()));
    paths.push_back(p.string());
  }
  decodetest::TestArticles bodies(paths, outDir.string(), "alt.binaries.fuzz", settings);
  bodies.filesDir = workDir.string();
  if (jobByte & 0x80) bodies.partZero.insert(1);
  for (std::uint32_t i = 1; i <= paths.size(); ++i) job.articles.push_back(i);

  {
    // The inner scope destroys the decoder before the directory walk, so the walk also sees
    // whatever its destructor leaves behind.
    Decoder decoder(bodies);
    decoder.onError = [](int, const std::string&) {};
    decoder.onLog = [](const std::string&) {};
    decoder.QueueDecodeJob(job);
    decoder.RunToIdle();
  }

  // Only the bodies, the saved texts and the decode directory may hold files.
  for (const auto& e : fs::recursive_directory_iterator(env.Data())) {
    if (!e.is_regular_file()) continue;
    if (Inside(e.path(), outDir) || Inside(e.path(), bodiesDir) || Inside(e.path(), workDir)) continue;
    std::fprintf(stderr, "decoded file outside the decode directory: %s\n", e.path().c_str());
    std::abort();
  }
  return 0;
}
