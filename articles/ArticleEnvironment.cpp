/*
 * Looks up configuration and group data for the article code, giving empty or zero values when the
 * configuration or group table is absent.
 */
#include "articles/ArticleEnvironment.h"

#include <cstring>

#include "foundation/Config.h"
#include "foundation/SessionLog.h"

namespace {

// A function-local static, so the sink exists before its first use, even during static
// initialization.
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

}  // namespace

std::string ArticleFilesDir() { return TheConfig() ? TheConfig()->FilesDirectory() : std::string(); }

std::uint32_t ArticleRunStamp() { return TheConfig() ? TheConfig()->Record().StartTime : 0; }

GROUP ArticleGroupProperties(std::int32_t number) {
  GROUP g;
  std::memset(&g, 0, sizeof g);
  if (CGroups* groups = TheGroups()) {
    if (groups->FindGroup(number)) {
      // An empty result leaves the zero record; the number is set below either way.
      if (auto copy = groups->EffectiveProperties(number, false)) g = *copy;
    }
  }
  g.Number = number;
  return g;
}

std::string ArticleGroupName(std::int32_t number) {
  CGroups* groups = TheGroups();
  GROUP* g = groups ? groups->FindGroup(number) : nullptr;
  return g ? FieldText(g->Name) : std::string();
}

void ArticleLog(std::string_view text) {
  if (SessionLogSink* log = GetSessionLogSink())
    log->AppendSessionLine(text);
  else if (Sink())
    Sink()(text);
}

void SetArticleLogSink(std::function<void(std::string_view)> sink) { Sink() = std::move(sink); }
