// The reader of a group's article store: the first two bytes tell how many
// of the remaining bytes are its X<group>.DAT file (group 1); what is left is its .BAK.
// Whatever the files hold, the store loads (asking at most its questions,
// answered with their defaults), every article it keeps can be found and
// read, and after it is closed it opens again with the articles it kept (and
// without a question when the first opening asked none).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "articles/Articles.h"
#include "foundation/Config.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FatalPanicAborts.h"
#include "fuzz/FuzzEnvironment.h"
#include "fuzz/FuzzInput.h"
#include "servers/GroupTable.h"
#include "servers/ServerTable.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kGroup = 1;

void Write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Loads the store and reads every article it holds; returns how many a
// save keeps.
std::size_t LoadAndRead() {
  Articles store(kGroup);
  store.RunToIdle();
  // A store that could not be loaded is not read (its callers ask first).
  if (!store.IsLoaded()) return 0;
  std::size_t found = 0;
  const std::uint32_t next = store.Index().header.nextId;
  for (std::uint32_t id = 1; id < next && id <= 4096; ++id) {
    if (!store.FindArticle(id)) continue;
    ++found;
    std::string text;
    store.SubjectOf(id, text);
    store.BodyPath(id, text);
  }
  FUZZ_CHECK(store.Index().NodeCount() >= found);
  // What a save keeps: every article but those marked to be dropped.
  std::size_t kept = 0;
  const ArticleIndex& index = store.Index();
  for (NodeRef r = index.Head(); r; r = index.Node(r)->next)
    if (!(index.Node(r)->art.flags & (ART_PURGED | ART_DISCARDED))) ++kept;
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzEnvironment env;
  env.Clear();
  FuzzInput in(data, size);
  std::size_t datLength = std::size_t{in.Byte()} << 8 | in.Byte();
  std::string_view rest = in.Rest();
  if (datLength > rest.size()) datLength = rest.size();
  Write(env.Data() / "FILES" / "X0000001.DAT", rest.substr(0, datLength));
  if (datLength < rest.size()) Write(env.Data() / "FILES" / "X0000001.BAK", rest.substr(datLength));

  CConfig config;
  SetTheConfig(&config);
  {
    CServers servers;
    CGroups groups;
    groups.SubscribeFromList(kGroup, "alt.fuzz", "", true);
    std::size_t first = LoadAndRead();
    const bool quiet = env.ui.host.asked.empty();
    env.ui.host.asked.clear();
    std::size_t second = LoadAndRead();
    // A store that opened without a word opens so again.
    if (quiet) FUZZ_CHECK_SAYING(env.ui.host.asked.empty(), env.Asked());
    FUZZ_CHECK_SAYING(second == first, std::to_string(first) + " articles, then " + std::to_string(second) + "\n" +
                                           env.Asked());
  }
  SetTheConfig(nullptr);
  return 0;
}
