// Overview import: generates overview lines like a binaries group's (multi-part
// subjects, long message-ids, references; every 200th post 1000 parts
// under one Date) from three servers with overlapping sets, imports them
// into an empty store with kill rules active, each server's import ending
// with its save, then the next fetch's few new lines and their save. Prints
// the import rate with and without the saves, the bytes the last save wrote
// against a rewrite of the whole store, the reopen time and the memory per
// article; and, as the floor of any parser, the rate of a pass that only
// splits the same lines into fields. Medians of --runs runs per size; with
// --compare BINARY the same runs of another build (the previous commit's)
// and the ratios.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "articles/Articles.h"
#include "articles/KillFile.h"
#include "articles/OverviewReadAhead.h"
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
  bool oneDate;  // every part carries the same Date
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
      const std::uint32_t date = post.date + (post.oneDate ? 0 : static_cast<std::uint32_t>(part / 4));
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

// Bytes this process has handed to write() so far.
long long WrittenBytes() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// The process's processor time: steadier than the clock on a shared machine.
std::int64_t CpuMs() {
  std::timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Times the store's save steps one by one as they are delivered, so that
// a save that begins and ends within one pass of the event loop is still
// told apart from the lines' time.
class SaveClock : public QObject {
public:
  explicit SaveClock(Articles& store) : store(store) { store.installEventFilter(this); }
  ~SaveClock() override { store.removeEventFilter(this); }
  std::int64_t savingUs = 0, lastSaveUs = 0;
  long long lastSaveBytes = 0;

protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (target != &store || inside || !(store.OperationMask() & Articles::kOpSaving)) return false;
    inside = true;
    const auto t0 = std::chrono::steady_clock::now();
    const long long w0 = WrittenBytes();
    static_cast<QObject*>(&store)->event(event);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    savingUs += us;
    lastSaveUs += us;
    lastSaveBytes += WrittenBytes() - w0;
    inside = false;
    return true;
  }

private:
  Articles& store;
  bool inside = false;
};

// The figures of one run at one size.
struct Figures {
  double withSaves = 0, withoutSaves = 0, cpuLinesPerSecond = 0, splitOnly = 0;
  double lastSaveMs = 0, lastSaveBytes = 0, fullBytes = 0, reopenMs = 0, bytesPerArticle = 0, importBytesPerArticle = 0;
  double sameDateLines = 0, lines = 0, articles = 0;
};

const char* const kFigureNames[] = {"with_saves_lines_per_s", "without_saves_lines_per_s", "cpu_lines_per_s",
                                    "split_only_lines_per_s", "last_save_ms", "last_save_bytes", "full_rewrite_bytes",
                                    "reopen_ms", "bytes_per_article_reopened", "bytes_per_article_imported"};
std::vector<double> Values(const Figures& f) {
  return {f.withSaves, f.withoutSaves, f.cpuLinesPerSecond, f.splitOnly, f.lastSaveMs, f.lastSaveBytes,
          f.fullBytes, f.reopenMs, f.bytesPerArticle, f.importBytesPerArticle};
}

// Imports the lines of `total` distinct parts' worth from three servers
// and the next fetch's new lines, each import ending with its save.
Figures RunOnce(std::size_t total, bool verbose) {
  Figures fig;
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkpath("FILES");

  // The posts: 10 to 60 parts each, a few seconds apart; every 200th
  // 1000 parts under one Date.
  std::vector<Post> posts;
  std::mt19937 rng(1);
  // Recent enough that nothing expires when the store is opened again.
  std::uint32_t date = static_cast<std::uint32_t>(platform::Now()) - 5 * 86400;
  std::size_t parts = 0, sameDate = 0;
  // Three servers: A carries the first 45% of the parts, B 40% to 85%, C
  // 80% to 99.5%, so about one line in eleven repeats what another server
  // sent; the last 0.5% is the next fetch from A.
  const std::size_t unique = total * 10 / 11;
  while (parts < unique) {
    Post post;
    post.name = std::string(kWords[rng() % 10]) + "-" + std::to_string(posts.size());
    post.oneDate = posts.size() % 200 == 199;
    post.parts = post.oneDate ? 1000 : 10 + static_cast<int>(rng() % 51);
    post.poster = static_cast<int>(rng() % 4);
    post.date = date;
    date += 1 + rng() % 5;
    parts += static_cast<std::size_t>(post.parts);
    if (post.oneDate) sameDate += 1000;
    posts.push_back(post);
  }
  const std::size_t a1 = unique * 45 / 100, b0 = unique * 40 / 100, b1 = unique * 85 / 100, c0 = unique * 80 / 100,
                    c1 = unique * 995 / 1000;
  const std::string files[4] = {"FILES/F0000101.TMP", "FILES/F0000102.TMP", "FILES/F0000103.TMP",
                                "FILES/F0000104.TMP"};
  // Each server's work file is written just before its import (which
  // removes it), so the disk holds one of them at a time; writing it is
  // kept out of every figure.
  const std::size_t ranges[4][2] = {{0, a1}, {b0, b1}, {c0, c1}, {c1, unique}};
  const int salts[4] = {1, 2, 3, 1};
  const std::size_t lineCount = a1 + (b1 - b0) + (c1 - c0) + (unique - c1);
  fig.lines = static_cast<double>(lineCount);
  fig.sameDateLines = static_cast<double>(sameDate);
  long long inputBytes = 0;
  std::int64_t splitMs = 0;
  std::size_t fields = 0, splitLines = 0;
  // Writes the work file of import `i` and runs the floor over it: only
  // splitting its lines into fields.
  auto prepare = [&](int i) {
    WriteServerFile(files[i], posts, ranges[i][0], ranges[i][1], salts[i]);
    inputBytes += FileSize(files[i]);
    const std::int64_t s0 = platform::MonotonicMs();
    splitLines += SplitOnly(files[i], fields);
    splitMs += platform::MonotonicMs() - s0;
  };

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
  std::int64_t importMs = 0, importCpuMs = 0;
  const std::uint32_t keys[4] = {0x40000000, 0x20000000, 0x10000000, 0x40000000};
  std::int64_t lastSaveUs = 0;
  long long lastSaveBytes = 0;
  auto saves = std::make_unique<SaveClock>(*store);
  for (int i = 0; i < 4; ++i) {
    prepare(i);
    const std::int64_t i0 = platform::MonotonicMs(), cpu0 = CpuMs();
    store->ImportOverview(keys[i], 101 + static_cast<std::uint32_t>(i), 1, 0);
    saves->lastSaveUs = 0;
    saves->lastSaveBytes = 0;
    while (!store->IsIdle()) platform::PumpMessages();
    lastSaveUs = saves->lastSaveUs;
    lastSaveBytes = saves->lastSaveBytes;
    importMs += platform::MonotonicMs() - i0;
    importCpuMs += CpuMs() - cpu0;
  }
  fig.splitOnly = splitLines * 1000.0 / (splitMs ? splitMs : 1);
  if (verbose)
    std::printf("generated %zu overview lines (%zu distinct articles, %zu in 1000-part posts of one Date) from 3 "
                "servers, %lld bytes\n",
                lineCount, unique, sameDate, inputBytes);
  const long rssImported = ResidentKb();
  const int articles = store->Index().total;
  fig.articles = articles;
  const std::int64_t savingMs = saves->savingUs / 1000;
  saves.reset();
  const std::int64_t linesMs = importMs - savingMs;
  fig.withSaves = lineCount * 1000.0 / (importMs ? importMs : 1);
  fig.withoutSaves = lineCount * 1000.0 / (linesMs > 0 ? linesMs : 1);
  fig.cpuLinesPerSecond = lineCount * 1000.0 / (importCpuMs ? importCpuMs : 1);
  fig.lastSaveMs = lastSaveUs / 1000.0;
  fig.lastSaveBytes = static_cast<double>(lastSaveBytes);
  fig.importBytesPerArticle = (rssImported - rssBefore) * 1024.0 / (articles ? articles : 1);
  if (verbose) {
    std::printf("import: %zu lines into %d articles in %lld ms = %.0f lines/s, the four saves that end the imports "
                "included (saves %lld ms); the lines parsed on %u threads beside the store's\n",
                lineCount, articles, static_cast<long long>(importMs), fig.withSaves, static_cast<long long>(savingMs),
                OverviewReadAhead::Available());
    std::printf("last save (the next fetch's %zu lines): %.1f ms, %lld bytes written\n", unique - c1,
                fig.lastSaveMs, lastSaveBytes);
  }

  // The rewrite replaces the backup anyway; it goes first, so that a large
  // run's disk holds two generations during the rewrite, not three.
  DeleteFileIfPresent(store->Index().BackupPath());
  std::int64_t t0 = platform::MonotonicMs();
  const long long w0 = WrittenBytes();
  store->Index().header.flags |= HDR_REWRITE;
  store->SaveIfNeeded();
  store->RunToIdle();
  fig.fullBytes = static_cast<double>(WrittenBytes() - w0);
  if (verbose) {
    std::printf("full rewrite: %lld ms for %lld bytes\n", static_cast<long long>(platform::MonotonicMs() - t0),
                static_cast<long long>(fig.fullBytes));
    std::printf("records digest: %016llx\n", static_cast<unsigned long long>(RecordsDigest("FILES/X0000007.DAT")));
  }
  store->Close();
  store.reset();

  const long rssClosed = ResidentKb();
  t0 = platform::MonotonicMs();
  store = std::make_unique<Articles>(7, &kill);
  store->RunToIdle();
  fig.reopenMs = static_cast<double>(platform::MonotonicMs() - t0);
  const long rssOpen = ResidentKb();
  fig.bytesPerArticle = (rssOpen - std::min(rssClosed, rssBefore)) * 1024.0 / (store->Index().total ? store->Index().total : 1);
  if (verbose)
    std::printf("reopen: %d articles in %.0f ms, %.0f bytes per article resident\n", store->Index().total,
                fig.reopenMs, fig.bytesPerArticle);
  store.reset();
  QDir::setCurrent(QDir::tempPath());
  return fig;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<std::size_t> ParseSizes(const char* text) {
  std::vector<std::size_t> sizes;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) sizes.push_back(static_cast<std::size_t>(std::strtoull(item.c_str(), nullptr, 10)));
  return sizes;
}

// The "result" lines another build of this benchmark prints for one size.
std::map<std::string, double> PeerFigures(const QString& binary, std::size_t size, int runs) {
  std::map<std::string, double> out;
  QProcess p;
  p.start(binary, {"--sizes", QString::number(size), "--runs", QString::number(runs)});
  if (!p.waitForFinished(-1)) return out;
  std::stringstream in(p.readAllStandardOutput().toStdString());
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("result ", 0) != 0) continue;
    std::stringstream fields(line.substr(7));
    std::string field;
    while (fields >> field) {
      const std::size_t eq = field.find('=');
      if (eq != std::string::npos) out[field.substr(0, eq)] = std::strtod(field.c_str() + eq + 1, nullptr);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::size_t> sizes = {1000000};
  int runs = 3;
  QString peer;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) sizes = ParseSizes(argv[++i]);
    else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--compare" && i + 1 < argc) peer = argv[++i];
    else if (std::isdigit(static_cast<unsigned char>(arg[0]))) sizes = ParseSizes(argv[i]);
    else {
      std::fprintf(stderr, "usage: bench_overview_import [--sizes N,N,...] [--runs R] [--compare BINARY]\n");
      return 2;
    }
  }
  platform::ScopedScriptedUi ui;
  // A fixed clock makes the stored records the same from run to run, so
  // that their digest tells whether a change altered what is written.
  platform::SetNowForTest(1767225600);
  for (std::size_t size : sizes) {
    std::printf("== %zu lines, %d runs\n", size, runs);
    std::vector<Figures> all;
    for (int r = 0; r < runs; ++r) all.push_back(RunOnce(size, r == 0));
    std::vector<double> medians;
    for (std::size_t k = 0; k < std::size(kFigureNames); ++k) {
      std::vector<double> v;
      for (const Figures& f : all) v.push_back(Values(f)[k]);
      medians.push_back(Median(v));
    }
    std::printf("medians: %.0f lines/s with saves, %.0f without, %.0f per processor second; split only %.0f lines/s\n",
                medians[0], medians[1], medians[2], medians[3]);
    std::printf("medians: last save %.1f ms, %.0f bytes = %.2f %% of a full rewrite (%.0f bytes); reopen %.0f ms; "
                "%.0f bytes per article reopened, %.0f after the import\n",
                medians[4], medians[5], 100.0 * medians[5] / (medians[6] > 0 ? medians[6] : 1), medians[6], medians[7],
                medians[8], medians[9]);
    std::printf("result lines=%zu", size);
    for (std::size_t k = 0; k < medians.size(); ++k) std::printf(" %s=%.1f", kFigureNames[k], medians[k]);
    std::printf("\n");
    std::fflush(stdout);
    if (peer.isEmpty()) continue;
    const std::map<std::string, double> theirs = PeerFigures(peer, size, runs);
    if (theirs.empty()) {
      std::printf("compare: %s gave no figures\n", peer.toLocal8Bit().constData());
      continue;
    }
    std::printf("compare with %s (medians of %d runs each, this build / that build):\n", peer.toLocal8Bit().constData(), runs);
    for (std::size_t k = 0; k < medians.size(); ++k) {
      auto it = theirs.find(kFigureNames[k]);
      if (it == theirs.end()) continue;
      std::printf("  %-28s %14.0f %14.0f  ratio %.3f\n", kFigureNames[k], medians[k], it->second,
                  it->second ? medians[k] / it->second : 0.0);
    }
    std::fflush(stdout);
  }
  return 0;
}
