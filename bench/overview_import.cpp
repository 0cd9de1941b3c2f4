// Overview import: generates overview lines like a binaries group's (multi-part
// subjects, long message-ids, references) from three servers with
// overlapping sets, imports one million of them into an empty store with
// kill rules active, saves, closes and reopens the store. Prints the import
// rate, the reopen time and the memory per article, and, as the floor of any
// parser, the rate of a pass that only splits the same lines into fields.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "articles/Articles.h"
#include "articles/KillFile.h"
#include "foundation/FileIO.h"
#include "platform/Clock.h"
#include "platform/ScriptedUiHost.h"

namespace {

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

const char* const kPosters[] = {"Yenc-PP-GUI <yenc@powerpost.org>", "poster@example.com (Binary Poster)",
                                "anon <a1b2c3d4@news.example.net>", "Uploader <up@binaries.example.org>"};
const char* const kWords[] = {"holiday", "archive", "backup", "linux-iso", "music-collection", "photos",
                              "documents", "video", "install", "dataset"};

struct Post {
  std::string name;
  int parts;
  int poster;
  std::uint32_t date;
};

// The overview lines of one server: the article numbers of `first` to
// `last` (indices into the whole sequence of parts).
void WriteServerFile(const std::string& path, const std::vector<Post>& posts, std::size_t first,
                     std::size_t last, int serverSalt) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  std::size_t index = 0;
  std::mt19937 rng(static_cast<unsigned>(serverSalt));
  for (std::size_t p = 0; p < posts.size() && index < last; ++p) {
    const Post& post = posts[p];
    for (int part = 1; part <= post.parts && index < last; ++part, ++index) {
      if (index < first) continue;
      char buf[1024];
      const int lines = 3000 + static_cast<int>(index % 97);
      // Propagation makes the servers' dates differ a little; the same
      // message keeps its own Date header everywhere.
      const std::uint32_t date = post.date + static_cast<std::uint32_t>(part / 4);
      std::time_t t = date;
      std::tm tm;
      gmtime_r(&t, &tm);
      char when[64];
      std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S +0000", &tm);
      int n = std::snprintf(
          buf, sizeof buf,
          "%zu\t[%03zu/%03zu] - \"%s.part%02d.rar\" yEnc (%d/%d)\t%s\t%s\t<part%dof%d.%08zX%04X@powerpost2000AA.local>"
          "\t%s\t%d\t%d\tXref: news%d.example.com alt.binaries.test:%zu\n",
          index + 1 + static_cast<std::size_t>(serverSalt) * 7, p % 1000, posts.size() % 1000, post.name.c_str(),
          (part - 1) / 10 + 1, part, post.parts, kPosters[post.poster], when, part, post.parts, p,
          static_cast<unsigned>(rng() & 0xFFFF) * 0 + static_cast<unsigned>(p & 0xFFFF),
          part == 1 ? "" : "<part1of10.0000AAAA@powerpost2000AA.local>", lines * 130, lines, serverSalt,
          index + 1);
      line.assign(buf, static_cast<std::size_t>(n));
      out << line;
    }
  }
}

// Splits every line into its tab-separated fields; returns the lines seen.
std::size_t SplitOnly(const std::string& path, std::size_t& fields) {
  LineReader reader;
  if (reader.Open(path)) return 0;
  std::string_view line;
  std::size_t lines = 0;
  while (reader.Next(line)) {
    ++lines;
    const char* p = line.data();
    const char* end = p + line.size();
    for (;;) {
      ++fields;
      const void* tab = std::memchr(p, '\t', static_cast<std::size_t>(end - p));
      if (!tab) break;
      p = static_cast<const char*>(tab) + 1;
    }
  }
  return lines;
}

KillRule Rule(std::uint32_t group, const char* subject, const char* from, int criteria, int action) {
  KillRule r;
  r.fields.group = group;
  r.fields.flags = KILL_ENABLED | (*subject ? KILL_SUBJECT : 0) | (*from ? KILL_FROM : 0);
  r.fields.criteria = static_cast<std::uint32_t>(criteria);
  r.fields.action = static_cast<std::uint32_t>(action);
  r.fields.retain = RetainForever;
  r.fields.applyTo = ApplyNew;
  r.SetTexts(subject, from);
  return r;
}

// FNV-1a over the file past its header block (whose run stamp differs
// from run to run).
std::uint64_t RecordsDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(1024);
  std::uint64_t h = 14695981039346656037ull;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) h = (h ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
    if (!in) break;
  }
  return h;
}

// The process's processor time: steadier than the clock on a shared machine.
std::int64_t CpuMs() {
  std::timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::size_t total = 1000000;
  if (argc > 1) total = static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10));
  platform::ScopedScriptedUi ui;
  // A fixed clock makes the stored records the same from run to run, so
  // that their digest tells whether a change altered what is written.
  platform::SetNowForTest(1767225600);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkpath("FILES");

  // The posts: 10 to 60 parts each, a few seconds apart.
  std::vector<Post> posts;
  std::mt19937 rng(1);
  // Recent enough that nothing expires when the store is opened again.
  std::uint32_t date = static_cast<std::uint32_t>(platform::Now()) - 5 * 86400;
  std::size_t parts = 0;
  // Three servers: A carries the first 45% of the parts, B 40% to 85%, C
  // the last 20%, so about one line in eleven repeats what another server
  // sent and the store ends up near a million articles.
  const std::size_t unique = total * 10 / 11;
  while (parts < unique) {
    Post post;
    post.name = std::string(kWords[rng() % 10]) + "-" + std::to_string(posts.size());
    post.parts = 10 + static_cast<int>(rng() % 51);
    post.poster = static_cast<int>(rng() % 4);
    post.date = date;
    date += 1 + rng() % 5;
    parts += static_cast<std::size_t>(post.parts);
    posts.push_back(post);
  }
  const std::size_t a1 = unique * 45 / 100, b0 = unique * 40 / 100, b1 = unique * 85 / 100, c0 = unique * 80 / 100;
  const std::string files[3] = {"FILES/F0000101.TMP", "FILES/F0000102.TMP", "FILES/F0000103.TMP"};
  WriteServerFile(files[0], posts, 0, a1, 1);
  WriteServerFile(files[1], posts, b0, b1, 2);
  WriteServerFile(files[2], posts, c0, unique, 3);
  const std::size_t lineCount = a1 + (b1 - b0) + (unique - c0);
  std::printf("generated %zu overview lines (%zu distinct articles) from 3 servers, %lld bytes\n", lineCount,
              unique,
              static_cast<long long>(FileSize(files[0]) + FileSize(files[1]) + FileSize(files[2])));

  // The floor: only splitting the lines into fields.
  std::int64_t t0 = platform::MonotonicMs();
  std::size_t fields = 0, splitLines = 0;
  for (const std::string& f : files) splitLines += SplitOnly(f, fields);
  std::int64_t splitMs = platform::MonotonicMs() - t0;
  std::printf("split only: %zu lines, %zu fields in %lld ms = %.0f lines/s\n", splitLines, fields,
              static_cast<long long>(splitMs), splitLines * 1000.0 / (splitMs ? splitMs : 1));

  std::string filesDir = "FILES";
  CKillFile kill(&filesDir);
  kill.AddRule(Rule(0, "SPAM", "", CritContains, KillKill));
  kill.AddRule(Rule(0, "", "spammer@", CritBegins, KillKill));
  kill.AddRule(Rule(0, "password", "", CritContains, KillDelete));
  kill.AddRule(Rule(0, "", "bad@bad.example.com", CritExact, KillKill));
  kill.AddRule(Rule(7, "linux-iso", "", CritContains, KillMark));
  kill.AddRule(Rule(7, "\"music-collection", "", CritContains, KillMark));
  kill.AddRule(Rule(7, "[999/", "", CritBegins, KillDelete));
  kill.AddRule(Rule(7, "", "Uploader <up@", CritBegins, KillMark));

  const long rssBefore = ResidentKb();
  auto store = std::make_unique<Articles>(7, &kill);
  store->RunToIdle();
  t0 = platform::MonotonicMs();
  const std::int64_t cpu0 = CpuMs();
  const std::uint32_t keys[3] = {0x40000000, 0x20000000, 0x10000000};
  // The store's own steps, driven from here so that the time of the save
  // that ends every import can be told apart from the lines' time.
  std::int64_t savingMs = 0;
  for (int i = 0; i < 3; ++i) {
    store->ImportOverview(keys[i], 101 + static_cast<std::uint32_t>(i), 1, 0);
    while (!store->IsIdle()) {
      const bool saving = (store->OperationMask() & Articles::kOpSaving) != 0;
      const std::int64_t s0 = platform::MonotonicMs();
      platform::PumpMessages();
      if (saving) savingMs += platform::MonotonicMs() - s0;
    }
  }
  const std::int64_t importMs = platform::MonotonicMs() - t0;
  const std::int64_t importCpuMs = CpuMs() - cpu0;
  const int articles = store->Index().total;
  const std::int64_t linesMs = importMs - savingMs;
  std::printf("import: %zu lines into %d articles in %lld ms = %.0f lines/s, the three saves that end the "
              "imports included\n",
              lineCount, articles, static_cast<long long>(importMs), lineCount * 1000.0 / (importMs ? importMs : 1));
  std::printf("import without its saves: %lld ms = %.0f lines/s (saves took %lld ms)\n",
              static_cast<long long>(linesMs), lineCount * 1000.0 / (linesMs > 0 ? linesMs : 1),
              static_cast<long long>(savingMs));
  std::printf("import processor time: %lld ms = %.0f lines/s\n", static_cast<long long>(importCpuMs),
              lineCount * 1000.0 / (importCpuMs ? importCpuMs : 1));

  t0 = platform::MonotonicMs();
  store->Index().header.flags |= HDR_REWRITE;
  store->SaveIfNeeded();
  store->RunToIdle();
  std::printf("save: %lld ms for %lld bytes\n", static_cast<long long>(platform::MonotonicMs() - t0),
              static_cast<long long>(FileSize("FILES/X0000007.DAT")));
  std::printf("records digest: %016llx\n", static_cast<unsigned long long>(RecordsDigest("FILES/X0000007.DAT")));
  t0 = platform::MonotonicMs();
  store->Close();
  store.reset();
  std::printf("close: %lld ms\n", static_cast<long long>(platform::MonotonicMs() - t0));

  const long rssClosed = ResidentKb();
  t0 = platform::MonotonicMs();
  store = std::make_unique<Articles>(7, &kill);
  store->RunToIdle();
  const std::int64_t reopenMs = platform::MonotonicMs() - t0;
  const long rssOpen = ResidentKb();
  std::printf("reopen: %d articles in %lld ms\n", store->Index().total, static_cast<long long>(reopenMs));
  std::printf("memory: %.0f bytes per article resident (%ld kB before the store, %ld kB with it open)\n",
              (rssOpen - std::min(rssClosed, rssBefore)) * 1024.0 / (store->Index().total ? store->Index().total : 1),
              rssBefore, rssOpen);
  store.reset();
  QDir::setCurrent(QDir::tempPath());
  return 0;
}
