#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiHost.h"

struct CONFIG;
class CConfig;

// "Save": the texts of articles written into one text file, with a choice of
// headers, an optional separator line before each article and ROT-13.

enum SaveHeaderChoice { kSaveAllHeaders = 0, kSaveAddressHeaders = 1, kSaveNoHeaders = 2 };
constexpr std::uint32_t kSaveSeparatorBit = 1u << 22;
constexpr std::uint32_t kSaveRot13Bit = 1u << 23;
constexpr std::size_t kSaveSeparatorMax = 31;

struct SaveOptions {
  int headers = kSaveAllHeaders;
  bool separator = false;
  std::string separatorText;
  bool rot13 = false;

  static SaveOptions FromConfig(const CONFIG& config);
  // Stores the choices back (the separator cut to 31 characters).
  void ToConfig(CONFIG& config) const;
};

// Writes each body file in turn, whole lines, the body through ROT-13 when
// asked. A body that cannot be opened shows its file
// error and ends the saving. When nothing was written the output file is
// deleted. Returns the number of articles written.
int WriteSavedArticles(const std::string& path, const std::vector<std::string>& bodies,
                       const SaveOptions& options);

class Articles;
// The "Save" command: the selected articles that have bodies (after the
// fetch question), the dialog, then the file. Returns the articles written.
int SaveCommand(Articles& store);

// The "Save Articles" dialog without widgets.
class SaveArticlesModel : public platform::DialogModel {
public:
  // `firstSubject`: the subject of the first article, for the default name.
  SaveArticlesModel(int articleCount, const std::string& firstSubject, const CONFIG& config);
  std::string DialogName() const override { return "Save Articles"; }
  std::string Title() const;

  // OK: 1 the file may be written at `path` (the choices are stored into
  // the configuration, which is saved); 0 the dialog stays open; -1 it
  // closes without saving.
  int Accept(CConfig& config, std::string& path);

  std::string fileName;
  SaveOptions options;

private:
  int count;
};
