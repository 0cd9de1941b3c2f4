// Times end-to-end decoding of one large multi-part yEnc post, stored as
// body files the way a fetch stores them (headers, CRLF lines, the doubled
// leading dots already taken away), by quorvel-cli decode and by three other
// decoders on the same files: uudeview (scalar), the npm package yencode
// (SIMD) and sabyenc3 (SIMD), each on one thread, which quorvel-cli is held
// to in a second figure (one processor); then the decoder's inner loops
// alone, in memory, on the same post. Every figure is the median of the runs.
//
//   bench_decode_yenc [--mib N] [--dir DIR] [--cli PATH] [--runs N] [--keep]

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include "decoder/Crc32.h"
#include "decoder/DecodeFiles.h"
#include "decoder/Decoder.h"
#include "decoder/YencKernel.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPartSize = 768000;
constexpr int kLineLength = 128;

std::uint64_t state = 0x9E3779B97F4A7C15ull;
std::uint64_t Next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// yEnc as careful posting programs write it: critical characters escaped,
// and a leading dot too, so the lines read the same before and after the
// transport's dot-stuffing and every decoder gets the same input.
void EncodeLines(const unsigned char* data, std::size_t n, std::string& out) {
  char line[kLineLength + 8];
  std::size_t used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(data[i] + 42);
    bool edge = used == 0 || i + 1 == n;
    if (c == 0 || c == '\n' || c == '\r' || c == '=' || (edge && (c == ' ' || c == '\t')) ||
        (used == 0 && c == '.')) {
      line[used++] = '=';
      c = static_cast<unsigned char>(c + 64);
    }
    line[used++] = static_cast<char>(c);
    if (used >= kLineLength || i + 1 == n) {
      out.append(line, used);
      out += "\r\n";
      used = 0;
    }
  }
}

std::vector<std::string> MakePost(const fs::path& dir, std::size_t size, std::uint32_t& fileCrc,
                                  std::vector<unsigned char>& data) {
  data.resize(size);
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t v = Next();
    std::memcpy(data.data() + i, &v, std::min<std::size_t>(8, size - i));
  }
  fileCrc = ~Crc32Block(0xFFFFFFFFu, data.data(), size);
  std::size_t parts = (size + kPartSize - 1) / kPartSize;
  std::vector<std::string> files;
  std::string text;
  for (std::size_t p = 0; p < parts; ++p) {
    std::size_t begin = p * kPartSize, n = std::min(kPartSize, size - begin);
    char head[512];
    std::snprintf(head, sizeof head,
                  "Path: news!not-for-mail\r\nFrom: poster@example.invalid\r\nNewsgroups: alt.binaries.test\r\n"
                  "Subject: bench - \"bench.bin\" yEnc (%zu/%zu)\r\nMessage-ID: <part%zu@example.invalid>\r\n"
                  "Lines: %zu\r\n\r\n=ybegin part=%zu total=%zu line=%d size=%zu name=bench.bin\r\n"
                  "=ypart begin=%zu end=%zu\r\n",
                  p + 1, parts, p + 1, n / kLineLength + 3, p + 1, parts, kLineLength, size, begin + 1,
                  begin + n);
    text.assign(head);
    EncodeLines(data.data() + begin, n, text);
    std::snprintf(head, sizeof head, "=yend size=%zu part=%zu pcrc32=%08x%s\r\n", n, p + 1,
                  ~Crc32Block(0xFFFFFFFFu, data.data() + begin, n), "");
    text += head;
    char name[32];
    std::snprintf(name, sizeof name, "F%07zu.TXT", p + 1);
    std::ofstream(dir / name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    files.push_back((dir / name).string());
  }
  return files;
}

std::uint32_t FileCrc(const fs::path& path, std::uintmax_t& size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  std::uint32_t crc = 0xFFFFFFFFu;
  size = 0;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto got = static_cast<std::size_t>(in.gcount());
    crc = Crc32Block(crc, buf.data(), got);
    size += got;
  }
  return ~crc;
}

// Runs a command with its output thrown away; the wall time in seconds, or
// a negative value when it failed. Spawned, not forked: a fork would copy
// this process's page tables (the post is in memory), which costs tens of
// milliseconds that no tool should be charged.
double Timed(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  const bool spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return -1;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Peer {
  // `scratch` is emptied before each run; by default the output's directory.
  Peer(std::string n, std::vector<std::string> a, fs::path o, fs::path scratch = {})
      : name(std::move(n)), argv(std::move(a)), output(std::move(o)),
        scratch(scratch.empty() ? output.parent_path() : std::move(scratch)) {}
  std::string name;
  std::vector<std::string> argv;
  fs::path output;
  fs::path scratch;
  std::vector<double> times;
  bool identical = true;
  double Seconds() const { return Median(times); }
};

}  // namespace

// The decoder itself on the body files, in this process: reading, decoding,
// checking and writing the file, without a program's start; seconds per run.
std::vector<double> DecodeInProcess(const std::vector<std::string>& files, const fs::path& dir, int runs,
                                    std::uint32_t crc, std::size_t size, bool& identical) {
  std::vector<double> times;
  identical = true;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(dir);
    ::sync();
    auto start = std::chrono::steady_clock::now();
    {
      BodyFileArticles articles(files, (dir / "").string(), "alt.binaries.test", DecodeSettings());
      Decoder decoder(articles);
      DecodeJob job;
      job.options = kJobAutomatic | kJobQuiet;
      for (std::uint32_t i = 1; i <= files.size(); ++i) job.articles.push_back(i);
      decoder.onLog = [](const std::string&) {};
      decoder.QueueDecodeJob(job);
      decoder.RunToIdle();
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::uintmax_t got = 0;
    identical = identical && FileCrc(dir / "bench.bin", got) == crc && got == size;
  }
  return times;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::size_t mib = 256;
  int runs = 3;
  bool keep = false;
  fs::path exe = fs::absolute(argv[0]);
  fs::path buildDir = exe.parent_path().parent_path();
  fs::path dir = buildDir / "bench-yenc";
  std::string cli = (buildDir / "quorvel-cli").string();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mib" && i + 1 < argc) mib = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--cli" && i + 1 < argc) cli = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--mib N] [--dir DIR] [--cli PATH] [--runs N] [--keep]\n", argv[0]);
      return 2;
    }
  }
  fs::path peers = fs::path(__FILE__).parent_path() / "decode_peers";
  fs::path npmDir = buildDir / "decode-peers-npm";
  fs::remove_all(dir);
  fs::create_directories(dir / "in");

  std::size_t size = mib << 20;
  std::uint32_t crc = 0;
  std::printf("building a %zu MiB post in %zu-byte parts ...\n", mib, kPartSize);
  std::vector<unsigned char> data;
  std::vector<std::string> files = MakePost(dir / "in", size, crc, data);
  std::uintmax_t inputBytes = 0;
  for (const auto& f : files) inputBytes += fs::file_size(f);
  std::printf("%zu body files, %.1f MB of text, file CRC-32 %08x\n", files.size(), inputBytes / 1e6, crc);

  bool haveYencode = std::system(("bash '" + (peers / "setup.sh").string() + "' '" + npmDir.string() + "'").c_str()) == 0;

  std::vector<Peer> list;
  // Ours twice: as it runs, and held to one processor (the processor this
  // benchmark runs on), where it decodes on one thread as the peers do.
  const std::string processor = std::to_string(sched_getcpu());
  for (const bool one : {false, true}) {
    const fs::path data = dir / (one ? "q1" : "q");
    std::vector<std::string> argv{cli, "--data-dir", data.string(), "decode", "--quiet"};
    if (one) argv.insert(argv.begin(), {"taskset", "-c", processor});
    argv.insert(argv.end(), files.begin(), files.end());
    list.emplace_back(one ? "quorvel, one processor" : "quorvel-cli decode", argv,
                      data / "FILES" / "BINARIES" / "bench.bin", data);
  }
  {
    Peer u{"uudeview", {"uudeview", "-i", "-q", "-o", "-p", (dir / "u").string() + "/"}, dir / "u" / "bench.bin"};
    for (const auto& f : files) u.argv.push_back(f);
    list.push_back(u);
  }
  if (haveYencode) {
    Peer y{"yencode (npm, SIMD)", {"node", (peers / "yencode_decode.js").string(), npmDir.string(), (dir / "y").string()},
           dir / "y" / "bench.bin"};
    for (const auto& f : files) y.argv.push_back(f);
    list.push_back(y);
  } else {
    std::printf("yencode could not be installed; skipped\n");
  }
  {
    Peer s{"sabyenc3 (SIMD)", {"/usr/bin/python3", (peers / "sabyenc_decode.py").string(), (dir / "s").string()},
           dir / "s" / "bench.bin"};
    for (const auto& f : files) s.argv.push_back(f);
    list.push_back(s);
  }

  // Warm the page cache once, then alternate the tools run by run.
  for (int r = 0; r < runs; ++r) {
    for (Peer& p : list) {
      fs::remove_all(p.scratch);
      fs::create_directories(p.output.parent_path());
      // Each tool starts with the bodies cached and no one else's writes
      // still going to disk.
      ::sync();
      double t = Timed(p.argv);
      if (t < 0) {
        std::printf("  %s failed\n", p.name.c_str());
        continue;
      }
      std::uintmax_t got = 0;
      p.identical = p.identical && fs::exists(p.output) && FileCrc(p.output, got) == crc && got == size;
      p.times.push_back(t);
    }
  }

  std::printf("\n%-22s %10s %10s %s\n", "decoder", "seconds", "MB/s", "output");
  const double ours = list[0].Seconds(), oursOnOne = list[1].Seconds();
  for (const Peer& p : list) {
    if (p.times.size() != static_cast<std::size_t>(runs)) {
      std::printf("%-22s %10s %10s %s\n", p.name.c_str(), "-", "-", "failed");
      continue;
    }
    std::printf("%-22s %10.3f %10.1f %s\n", p.name.c_str(), p.Seconds(), size / 1e6 / p.Seconds(),
                p.identical ? "byte-identical" : "DIFFERS");
  }
  std::printf("\nMB/s are decoded bytes per second of wall time, the whole process, median of %d runs.\n", runs);
  std::printf("\n%-30s %8s %15s\n", "their seconds / ours", "quorvel", "one processor");
  if (ours > 0 && oursOnOne > 0)
    for (std::size_t i = 2; i < list.size(); ++i)
      if (list[i].Seconds() > 0)
        std::printf("quorvel / %-20s %7.2fx %14.2fx\n", list[i].name.c_str(), list[i].Seconds() / ours,
                    list[i].Seconds() / oursOnOne);

  bool inProcessIdentical = false;
  const double inProcess = Median(DecodeInProcess(files, dir / "p", runs, crc, size, inProcessIdentical));
  std::printf("\nthe decoder in this process, body files to the file: %.3f s, %.1f MB/s, %s\n", inProcess,
              size / 1e6 / inProcess, inProcessIdentical ? "byte-identical" : "DIFFERS");

  // Where the time goes: the inner loops alone, in memory, on the same post.
  // The bodies without their header blocks, one after another.
  std::string text;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text += whole.substr(whole.find("\r\n\r\n") + 4);
  }
  text.append(64, '\0');
  std::vector<unsigned char> out(1 << 20);
  auto seconds = [](auto start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> split, decode, clmul, sliced;
  std::size_t produced = 0, lineCount = 0;
  for (int r = 0; r < runs; ++r) {
    auto t = std::chrono::steady_clock::now();
    lineCount = 0;
    for (std::size_t pos = 0; pos < text.size() - 64;) {
      auto* nl = static_cast<const char*>(std::memchr(text.data() + pos, '\n', text.size() - 64 - pos));
      if (!nl) break;
      pos = static_cast<std::size_t>(nl - text.data()) + 1;
      ++lineCount;
    }
    split.push_back(seconds(t));
    t = std::chrono::steady_clock::now();
    produced = 0;
    for (std::size_t pos = 0; pos < text.size() - 64;) {
      const char* s = text.data() + pos;
      auto* nl = static_cast<const char*>(std::memchr(s, '\n', text.size() - 64 - pos));
      if (!nl) break;
      std::size_t n = static_cast<std::size_t>(nl - s);
      pos += n + 1;
      if (n && s[n - 1] == '\r') --n;
      if (n == 0 || (n > 1 && s[0] == '=' && s[1] == 'y')) continue;
      bool dangling;
      produced += YencDecodeLinePadded(reinterpret_cast<const unsigned char*>(s), n,
                                       out.data() + (produced & ((1 << 19) - 1)), dangling);
    }
    decode.push_back(seconds(t));
    t = std::chrono::steady_clock::now();
    volatile std::uint32_t c1 = Crc32Block(0xFFFFFFFFu, data.data(), data.size());
    clmul.push_back(seconds(t));
    t = std::chrono::steady_clock::now();
    volatile std::uint32_t c2 = Crc32BlockSliced(0xFFFFFFFFu, data.data(), data.size());
    sliced.push_back(seconds(t));
    (void)c1;
    (void)c2;
  }
  const double kernel = size / 1e6 / Median(decode);
  std::printf("\nin memory, median of %d (decoded bytes %s):\n", runs, produced == size ? "all" : "MISSING");
  std::printf("  finding %zu line ends   %8.0f MB/s of text\n", lineCount, text.size() / 1e6 / Median(split));
  std::printf("  lines + yEnc decoding   %8.0f MB/s decoded (the kernel)\n", kernel);
  std::printf("  CRC-32 (carry-less)     %8.0f MB/s\n", size / 1e6 / Median(clmul));
  std::printf("  CRC-32 (slicing by 8)   %8.0f MB/s\n", size / 1e6 / Median(sliced));
  std::printf("\nend to end / kernel in memory (%.0f MB/s):\n", kernel);
  if (ours > 0)
    std::printf("  quorvel-cli decode, the whole process   %.2f\n", size / 1e6 / ours / kernel);
  if (oursOnOne > 0)
    std::printf("  the same on one processor               %.2f\n", size / 1e6 / oursOnOne / kernel);
  std::printf("  the decoder in this process             %.2f\n", size / 1e6 / inProcess / kernel);
  if (!keep) fs::remove_all(dir);
  return ours > 0 && list[0].identical ? 0 : 1;
}
