// The list of all groups as its window uses it: a full ALLGROUP.DAT of a
// big server (half a million groups by default) is loaded into the dialog's
// model, the rows a window shows are asked for, and a name is typed into
// the filter one character at a time. Prints the medians of five runs; the
// window itself asks only for the rows on screen, so these are its costs.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "platform/ScriptedUiHost.h"
#include "servers/AllGroups.h"
#include "servers/GroupTable.h"
#include "servers/ServerTable.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Names like a real server's: hierarchies, sub-groups and numbered series.
void WriteList(const std::string& path, int groups, std::uint32_t carried, std::uint32_t checked) {
  static const char* const tops[] = {"alt", "comp", "rec", "sci", "soc", "news", "misc", "talk", "de", "fr"};
  static const char* const mids[] = {"binaries", "lang", "os", "games", "music", "pictures", "sport", "test"};
  std::string out;
  Put(out, kAllGroupsSignature, 4);
  Put(out, 256, 4);
  Put(out, 0, 4);
  for (int i = 0; i < groups; ++i) {
    const std::string name = std::string(tops[i % 10]) + "." + mids[(i / 10) % 8] + ".series" + std::to_string(i / 80) +
                             ".part" + std::to_string(i % 80);
    Put(out, static_cast<std::uint32_t>(name.size()), 2);
    Put(out, static_cast<std::uint32_t>(kFirstListedGroupNumber + i), 4);
    Put(out, carried, 4);
    Put(out, checked, 4);
    Put(out, 0, 4);
    out += name;
    out += '\0';
  }
  out.append(19, '\0');
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int groups = argc > 1 ? std::atoi(argv[1]) : 500000;
  platform::ScopedScriptedUi ui;
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkpath("FILES");
  CConfig config;
  SetTheConfig(&config);
  CopyField(config.Record().FilesDir, std::string("FILES"));
  CServers servers;
  std::uint32_t keys = 0;
  for (const char* name : {"news.a.example", "news.b.example", "news.c.example"}) {
    SERVER s = NewServerRecord(0, servers.CountServers(true) == 0);
    CopyField(s.Name, std::string(name));
    const int slot = servers.AddServer(s);
    if (slot >= 0) keys |= servers.ServerAt(slot, true)->Key;
  }
  CGroups table;
  WriteList("FILES/ALLGROUP.DAT", groups, keys & 0x60000000u, keys);

  const std::string typed = "alt.binaries.series42";
  std::vector<double> open, rows, keystroke, whole, cleared;
  std::size_t found = 0;
  for (int run = 0; run < 5; ++run) {
    auto t = Clock::now();
    CAllGroups list;
    AllGroupsDialogModel model(list);
    open.push_back(Ms(t));
    // A window's worth of rows, as the view paints them.
    t = Clock::now();
    std::size_t bytes = 0;
    for (int row = 0; row < 40; ++row) bytes += model.Line(row).size();
    rows.push_back(Ms(t));
    t = Clock::now();
    std::vector<double> keys_;
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      const auto k = Clock::now();
      model.SetFilter(typed.substr(0, n));
      keys_.push_back(Ms(k));
    }
    whole.push_back(Ms(t));
    keystroke.push_back(*std::max_element(keys_.begin(), keys_.end()));
    found = static_cast<std::size_t>(model.Rows());
    t = Clock::now();
    model.SetFilter("");
    cleared.push_back(Ms(t));
    if (bytes == 0 || model.Rows() != groups) std::printf("unexpected rows\n");
  }
  std::printf("all groups: %d groups, medians of 5 runs\n", groups);
  std::printf("  load the file and open the model   %8.1f ms\n", Median(open));
  std::printf("  the 40 rows of a window             %8.3f ms\n", Median(rows));
  std::printf("  slowest keystroke in the filter     %8.1f ms  (\"%s\" typed, %zu groups left)\n", Median(keystroke),
              typed.c_str(), found);
  std::printf("  the whole name typed                %8.1f ms\n", Median(whole));
  std::printf("  filter cleared                      %8.3f ms\n", Median(cleared));
  SetTheConfig(nullptr);
  return 0;
}
