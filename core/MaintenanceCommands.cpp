// Before any Qt header: the server table has a member named like Qt's "slots".
#include "servers/ServerTable.h"

#include "core/MaintenanceCommands.h"

#include "articles/Article.h"
#include "articles/Articles.h"
#include "articles/KillFile.h"
#include "comm/NntpTasks.h"
#include "decoder/Decoder.h"
#include "decoder/DecodeSelected.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/TextFormat.h"
#include "servers/GroupTable.h"
#include "servers/ReserveServers.h"

namespace {

// A stored rule is its fixed fields followed by at most this many bytes of its texts.
constexpr std::size_t kKillRuleTextRoom = 512;

std::string FilesDir() { return TheConfig() ? TheConfig()->FilesDirectory() : std::string("FILES"); }

std::string WorkFile(long number, const char* extension) {
  return MakeNumberedFileName(FilesDir(), number, extension, 'F');
}

// Empty when the file is there, so callers return any other text as their own error.
std::string Missing(const std::string& path) {
  return FileExists(path) ? std::string() : "There is no file " + path;
}

// Also false when no group table exists, which lets callers use the table once this returned true.
bool GroupExists(long number) {
  CGroups* groups = TheGroups();
  return groups && groups->FindGroup(static_cast<std::int32_t>(number)) != nullptr;
}

}  // namespace

// Takes the key of the first server not marked deleted. With three servers of which the first is
// deleted, it is the second's; with none left, or no server table, serverKey keeps its 0.
CheatsModel::CheatsModel() {
  if (CServers* servers = TheServers())
    for (int i = 0; i < servers->CountServers(false); ++i)
      if (const SERVER* s = servers->ServerAt(i, false); s && !(s->Flags & kServerDeleted)) {
        serverKey = s->Key;
        break;
      }
}

// The group number names the work file here; fileNumber plays no part. The file is checked before
// the sink, so a missing file is what the user hears of first.
std::string CheatsModel::Group() const {
  const std::string path = WorkFile(groupNumber, "TXT");
  if (std::string why = Missing(path); !why.empty()) return why;
  GroupListSink* sink = GetGroupListSink();
  if (!sink) return "The list of all groups is not open";
  sink->ImportServerList(serverKey, static_cast<std::uint32_t>(groupNumber));
  return {};
}

// The sink call gives no result, so file, group and sink are checked beforehand; an empty text
// means the file was handed over, not that headers came out of it.
std::string CheatsModel::Headers() const {
  if (std::string why = Missing(WorkFile(fileNumber, "TMP")); !why.empty()) return why;
  if (!GroupExists(groupNumber)) return FormatText("There is no group %ld", groupNumber);
  ArticleSink* sink = GetArticleSink();
  if (!sink) return "The article stores are not open";
  sink->ImportOverview(static_cast<std::int32_t>(groupNumber), serverKey, static_cast<std::uint32_t>(fileNumber), 1, 0, 0, 0);
  return {};
}

std::string CheatsModel::Article() const {
  if (std::string why = Missing(WorkFile(fileNumber, "TMP")); !why.empty()) return why;
  if (!GroupExists(groupNumber)) return FormatText("There is no group %ld", groupNumber);
  ArticleSink* sink = GetArticleSink();
  if (!sink) return "The article stores are not open";
  sink->ImportArticle(static_cast<std::int32_t>(groupNumber), static_cast<std::uint32_t>(fileNumber), serverKey);
  return {};
}

std::string CheatsModel::NntpList() const {
  const std::string path = WorkFile(fileNumber, "TXT");
  if (std::string why = Missing(path); !why.empty()) return why;
  // The present reserve is loaded before the candidates are imported; both calls give non-zero on
  // failure, and a failed load stops the import.
  CReserve reserve;
  if (reserve.LoadReserve() != 0) return "The reserve servers cannot be read";
  if (reserve.ImportCandidates(path) != 0) return "The server list could not be imported";
  return {};
}

std::string CheatsModel::TickleArticles() const {
  CGroups* groups = TheGroups();
  if (!GroupExists(groupNumber)) return FormatText("There is no group %ld", groupNumber);
  const auto number = static_cast<std::int32_t>(groupNumber);
  // Once the store is acquired there is no early return before ReleaseStore, so it is given back.
  ArticleStore* store = groups->AcquireStore(number, true, false);
  if (!store) return FormatText("The articles of group %ld cannot be opened", groupNumber);
  // A store of another type gets no message, yet it is released and the result is still empty.
  if (auto* articles = dynamic_cast<Articles*>(store)) articles->Post(Articles::kStepMessage);
  groups->ReleaseStore(number);
  return {};
}

// Needs no file or group, so it has no failure to report.
std::string CheatsModel::TickleDecoder() const {
  TheDecoder().Post(Decoder::kStepMessage);
  return {};
}

// The casts are needed because sizeof gives a std::size_t while %d reads an int. KILLRULE is its
// fixed part plus 512, so a fixed part of 40 bytes would print 552.
std::vector<std::string> RecordSizeLines() {
  return {
      FormatText("int1u = %d", static_cast<int>(sizeof(std::uint8_t))),
      FormatText("int2u = %d", static_cast<int>(sizeof(std::uint16_t))),
      FormatText("int4u = %d", static_cast<int>(sizeof(std::uint32_t))),
      FormatText("CONFIG = %d", static_cast<int>(sizeof(CONFIG))),
      FormatText("SERVHDR = %d", static_cast<int>(sizeof(SERVHDR))),
      FormatText("SERVER = %d", static_cast<int>(sizeof(SERVER))),
      FormatText("RSRVHDR = %d", static_cast<int>(sizeof(RSRVHDR))),
      FormatText("GROUPHDR = %d", static_cast<int>(sizeof(GROUPHDR))),
      FormatText("GROUP = %d", static_cast<int>(sizeof(GROUP))),
      FormatText("KILLHDR = %d", static_cast<int>(sizeof(KILLHDR))),
      FormatText("KILLRULE = %d", static_cast<int>(sizeof(KILLRULE) + kKillRuleTextRoom)),
      FormatText("ARTICLEHDR = %d", static_cast<int>(sizeof(ARTICLEHDR))),
      FormatText("ARTICLE = %d", static_cast<int>(sizeof(ARTICLE))),
  };
}
