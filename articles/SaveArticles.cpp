/*
 * Saves the selected articles into one text file, from choosing them to closing the output.
 * SaveCommand gathers the articles, seeds a SaveArticlesModel from the first subject and the
 * configuration, and shows it again until Accept yields a path or ends the command. The choices
 * travel as SaveOptions, unpacked from the configuration record and packed back into it.
 * WriteSavedArticles then copies each body line by line, filtering the headers and applying ROT-13
 * only to what follows them.
 */
#include "articles/SaveArticles.h"

#include <cstdio>
#include <cstring>

#include "articles/ArticleCommands.h"
#include "articles/Articles.h"
#include "articles/Rot13.h"
#include "articles/Subject.h"
#include "articles/TextMatch.h"
#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"

namespace {

constexpr int kConfirmEnterFileName = 0x4100B1;  // "Enter Output FileName"
constexpr int kConfirmOverwrite = 0x300B0;       // "File already exists"

bool AddressHeader(const char* line, std::size_t n) {
  for (const char* h : {"to", "from", "cc", "subject", "date"})
    if (StartsWithNoCase(line, n, h)) return true;
  return false;
}

}  // namespace

SaveOptions SaveOptions::FromConfig(const CONFIG& config) {
  SaveOptions o;
  o.headers = static_cast<int>(config.SaveArticleFlags & 0xF);
  o.separator = (config.SaveArticleFlags & kSaveSeparatorBit) != 0;
  o.rot13 = (config.SaveArticleFlags & kSaveRot13Bit) != 0;
  // The stored text may fill its array without a terminating NUL, so the length is bounded by the
  // array size.
  o.separatorText.assign(config.SaveSeparator, strnlen(config.SaveSeparator, sizeof config.SaveSeparator));
  return o;
}

void SaveOptions::ToConfig(CONFIG& config) const {
  // Only the bits owned by these options are cleared; the rest of SaveArticleFlags must survive.
  std::uint32_t f = config.SaveArticleFlags & ~(0xFu | kSaveSeparatorBit | kSaveRot13Bit);
  f |= static_cast<std::uint32_t>(headers) & 0xF;
  if (separator) f |= kSaveSeparatorBit;
  if (rot13) f |= kSaveRot13Bit;
  config.SaveArticleFlags = f;
  // Zeroing first leaves nothing of a longer earlier separator behind the new one.
  std::memset(config.SaveSeparator, 0, sizeof config.SaveSeparator);
  std::memcpy(config.SaveSeparator, separatorText.data(), std::min(separatorText.size(), kSaveSeparatorMax));
}

namespace {

// One whole line of any length; false at the end of the file.
bool ReadWholeLine(CFileIO& file, std::string& line) {
  line.clear();
  char piece[4096];
  int complete = 0;
  bool any = false;
  // A line longer than the buffer arrives in pieces, joined until `complete` is set. If the file
  // ends before that, the pieces read so far still count as a line.
  while (file.ReadLongLine(piece, complete, sizeof piece)) {
    any = true;
    line += piece;
    if (complete) break;
  }
  return any;
}

}  // namespace

int WriteSavedArticles(const std::string& path, const std::vector<std::string>& bodies,
                       const SaveOptions& options) {
  CFileIO out;
  if (out.Open(path, CreateWrite) != 0) {
    out.ShowError();
    return 0;
  }
  int written = 0;
  std::string line;
  for (const std::string& bodyPath : bodies) {
    CFileIO body;
    if (body.Open(bodyPath, ReadShared) != 0) {
      body.ShowError();
      break;
    }
    // Written after the body has opened, so one that fails to open leaves no stray separator
    // behind. A single body gets none.
    if (options.separator && bodies.size() > 1) out.WriteLine(options.separatorText);
    bool inHeaders = true;
    while (ReadWholeLine(body, line)) {
      const std::size_t n = line.size();
      if (inHeaders) {
        // A line of at most one character ends the headers. Address mode keeps it as the gap
        // before the body, while kSaveNoHeaders drops it with the rest.
        bool last = n <= 1;
        if (options.headers == kSaveAllHeaders ||
            (options.headers == kSaveAddressHeaders && (last || AddressHeader(line.data(), n))))
          out.WriteLine(line);
        if (last) inHeaders = false;
        continue;
      }
      if (options.rot13) Rot13(line);
      out.WriteLine(line);
    }
    body.Close();
    ++written;
  }
  if (out.Close() != 0) out.ShowError();
  if (written == 0) DeleteFileIfPresent(path);
  return written;
}

SaveArticlesModel::SaveArticlesModel(int articleCount, const std::string& firstSubject, const CONFIG& config)
    : options(SaveOptions::FromConfig(config)), count(articleCount) {
  SubjectParse parse;
  ParseSubject(firstSubject, parse);
  // "pic.jpg (03/12)" gives "pic.TXT"; a subject without a known file extension gives
  // "DEFAULT.TXT".
  fileName = std::string((parse.flags & PS_NAME) ? parse.name : "DEFAULT") + ".TXT";
}

std::string SaveArticlesModel::Title() const {
  return count == 1 ? std::string("Save 1 Article") : "Save " + std::to_string(count) + " Articles";
}

int SaveArticlesModel::Accept(CConfig& configuration, std::string& path) {
  CONFIG& config = configuration.Record();
  if (fileName.empty()) {
    CConfirm::Ask(kConfirmEnterFileName);
    return 0;
  }
  path = MakeDataPath(config.SavedFilesDir, fileName);
  if (FileExists(path)) {
    int answer = CConfirm::Ask(kConfirmOverwrite);
    if (answer == 0) return 0;
    if (answer < 0) return -1;
  }
  // Reached only once the name is accepted, so backing out earlier leaves the stored choices as
  // they were.
  options.ToConfig(config);
  configuration.MarkChanged();
  configuration.Save();
  return 1;
}

int SaveCommand(Articles& store) {
  CConfig* config = TheConfig();
  if (!config || !store.ClaimCommand(kCmdManualOrSave)) return 0;
  const std::vector<ArticleNode*> chosen = PrepareBodies(store, "save");
  store.ReleaseCommand(kCmdManualOrSave);
  if (chosen.empty()) return 0;
  SaveArticlesModel dialog(static_cast<int>(chosen.size()), std::string(SubjectOfArticle(*chosen.front())),
                           config->Record());
  std::string path;
  for (;;) {
    if (platform::Ui().Run(dialog) != platform::IdOk) return 0;
    const int accepted = dialog.Accept(*config, path);
    if (accepted < 0) return 0;
    if (accepted > 0) break;
  }
  std::vector<std::string> bodies;
  for (ArticleNode* n : chosen)
    if (n->art.file) bodies.push_back(store.Index().BodyPath(n->art.file));
  return WriteSavedArticles(path, bodies, dialog.options);
}
