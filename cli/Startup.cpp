/*
 * Loads the configuration once and hands the same object to later callers. The static pointer owns
 * it; a failed attempt leaves it empty, so the next call tries again.
 */
#include "cli/Startup.h"

#include <memory>

#include "foundation/Config.h"

namespace cli {

CConfig* OpenConfiguration(std::string& reason) {
  static std::unique_ptr<CConfig> config;
  if (config) return config.get();
  auto loaded = std::make_unique<CConfig>();
  if (loaded->LoadFailed()) {
    reason = loaded->LoadProblem() + "; restore CONFIGS.BAK (--yes) or move CONFIGS.DAT away";
    return nullptr;
  }
  // A nonzero result from Save means failure.
  if (loaded->Save()) {
    reason = "cannot save CONFIGS.DAT in the data directory";
    return nullptr;
  }
  config = std::move(loaded);
  SetTheConfig(config.get());
  return config.get();
}

}  // namespace cli
