#pragma once
// What a fuzz target that reads files needs: a Qt application object, a
// scripted UI that answers every question with its default, and a scratch
// data directory, entered once and emptied before each input.
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ScriptedUiHost.h"

class FuzzEnvironment {
public:
  FuzzEnvironment() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    root = pattern;
    // Secrets go to a file store inside the scratch directory, never the
    // user's keyring.
    setenv("QUORVEL_SECRET_STORE", "file", 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    std::filesystem::create_directories(root / "data");
    QDir::setCurrent(QString::fromStdString((root / "data").string()));
  }
  ~FuzzEnvironment() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Empties the data directory and makes FILES in it.
  void Clear() {
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(Data(), ignored))
      std::filesystem::remove_all(e.path(), ignored);
    std::filesystem::create_directories(Data() / "FILES");
    ui.host.asked.clear();
  }
  std::filesystem::path Data() const { return root / "data"; }
  // The questions and boxes since the last Clear, one a line.
  std::string Asked() const {
    std::string out;
    for (const auto& a : ui.host.asked) out += a.caption + ": " + a.text + "\n";
    return out;
  }

  platform::ScopedScriptedUi ui;

private:
  std::unique_ptr<QCoreApplication> app;
  std::filesystem::path root;
};
