#pragma once
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/UiHost.h"

namespace filetest {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
  TempDir() {
    char name[] = "/tmp/quorvel-fileio-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline unsigned PermissionBits(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Writes beyond `bytes` fail with EFBIG while the object lives (a full disk
// as far as the writer can tell).
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved);
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
  }

private:
  rlimit saved {};
  void (*previousHandler)(int) = nullptr;
};

// Records every box request whole (buttons, icon, default) and answers from
// a queue, else with the request's default.
class RecordingUi : public platform::UiHost {
public:
  RecordingUi() : previous(&platform::Ui()) { platform::SetUiHost(this); }
  ~RecordingUi() override { platform::SetUiHost(previous); }

  int MessageBox(const platform::MessageBoxRequest& request) override {
    boxes.push_back(request);
    if (!answers.empty()) {
      int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return request.defaultAnswer ? request.defaultAnswer : platform::IdOk;
  }
  platform::ConfirmReply Confirm(const platform::ConfirmRequest&) override { return {}; }
  int Run(platform::DialogModel&) override { return platform::IdCancel; }

  std::vector<platform::MessageBoxRequest> boxes;
  std::deque<int> answers;

private:
  platform::UiHost* previous;
};

}  // namespace filetest
