// The readers of the table files: the first byte chooses the table, the
// next two how many of the remaining bytes are its .DAT file; what is left
// is its .BAK. Whatever the files hold, loading asks at most its questions
// (answered with their defaults), and what a table then saves loads again
// without a question and with the same records.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "articles/KillFile.h"
#include "compose/OutboxStore.h"
#include "foundation/Config.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FatalPanicAborts.h"
#include "fuzz/FuzzEnvironment.h"
#include "fuzz/FuzzInput.h"
#include "servers/AllGroups.h"
#include "servers/GroupTable.h"
#include "servers/ReserveServers.h"
#include "servers/ServerTable.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Loads a table, saves it whole, and loads that again: the second load must
// ask nothing and find what the first one kept.
// A count of -1 is a table that stays unloaded after a failed load (the
// all-groups list), which saves nothing.
template <typename Count>
void RoundTrip(FuzzEnvironment& env, Count count) {
  int first = count(true);
  if (first < 0) return;
  env.ui.host.asked.clear();
  int second = count(false);
  FUZZ_CHECK_SAYING(env.ui.host.asked.empty(), env.Asked());
  FUZZ_CHECK_SAYING(second == first, std::to_string(first) + " records, then " + std::to_string(second) + "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzEnvironment env;
  env.Clear();
  FuzzInput in(data, size);
  const int table = in.Byte() % 7;
  std::size_t datLength = std::size_t{in.Byte()} << 8 | in.Byte();
  std::string_view rest = in.Rest();
  if (datLength > rest.size()) datLength = rest.size();
  std::string_view dat = rest.substr(0, datLength), bak = rest.substr(datLength);

  static const char* const kNames[] = {"CONFIGS", "SERVERS", "GROUPS", "RSRVSRVR", "KILLFILE", "OUTBOX", "ALLGROUP"};
  const fs::path dir = table == 0 ? env.Data() : env.Data() / "FILES";
  Write(dir / (std::string(kNames[table]) + ".DAT"), dat);
  if (!bak.empty()) Write(dir / (std::string(kNames[table]) + ".BAK"), bak);

  if (table == 0) {
    RoundTrip(env, [](bool save) {
      CConfig config;
      if (save) {
        config.MarkChanged();
        config.Save();
      }
      return static_cast<int>(config.Record().MaxSessions);
    });
    return 0;
  }

  // The other tables live in the configuration's files directory.
  {
    CConfig config;
    SetTheConfig(&config);
    switch (table) {
      case 1:
        RoundTrip(env, [](bool save) {
          CServers servers;
          int n = servers.CountServers(true);
          for (int i = 0; i < n; ++i) ServerListLine(*servers.ServerAt(i, true));
          if (save) {
            servers.MarkChanged();
            servers.Save();
          }
          return n;
        });
        break;
      case 2:
        RoundTrip(env, [](bool save) {
          CServers servers;
          CGroups groups;
          int n = groups.GroupCount();
          if (save) {
            groups.MarkChanged();
            groups.Save();
          }
          return n;
        });
        break;
      case 3:
        RoundTrip(env, [](bool save) {
          CReserve reserve;
          reserve.LoadReserve();
          int n = reserve.Count();
          if (save) {
            reserve.MarkChanged();
            reserve.SaveReserve();
          }
          return n;
        });
        break;
      case 4:
        RoundTrip(env, [](bool save) {
          CKillFile kill;
          int n = static_cast<int>(kill.Rules().size());
          if (save) {
            kill.MarkChanged();
            kill.Save();
          }
          return n;
        });
        break;
      case 5: {
        OutboxStore outbox;
        (void)outbox.Items().size();
        break;
      }
      case 6:
        RoundTrip(env, [](bool save) {
          CAllGroups all;
          if (!all.LoadAllGroups()) return -1;
          int n = static_cast<int>(all.Entries().size());
          if (save) {
            all.MarkChanged();
            all.SaveAllGroups();
          }
          return n;
        });
        break;
    }
    SetTheConfig(nullptr);
  }
  return 0;
}
