/*
 * Builds one decode job from articles the user has put in order and hands it to a decoder.
 * ManualCommand copies id, line count and subject of the articles into a ManualDecodeModel and
 * runs the dialog on it. After OK, Job turns the entries and options into a DecodeJob, and
 * QueueManualDecode marks the articles and queues it. The entry order is the order of the stream.
 */
#include "decoder/ManualDecode.h"

#include <cstdio>

#include "articles/ArticleCommands.h"
#include "articles/EncodedWords.h"
#include "articles/Subject.h"
#include "decoder/DecodeSelected.h"

ManualDecodeModel::ManualDecodeModel(const std::vector<ArticleNode*>& articles, int groupNumber) : group(groupNumber) {
  for (ArticleNode* n : articles)
    entries.push_back({n->art.id, n->art.lines, std::string(SubjectOfArticle(*n))});
  // Only a single article suggests a file name; with several, fileName stays empty.
  if (entries.size() == 1) {
    SubjectParse parse;
    ParseSubject(entries[0].subject, parse);
    if ((parse.flags & PS_NAME) && parse.name[0])
      fileName = std::string(parse.name) + (parse.extension[0] ? std::string(".") + parse.extension : "");
  }
}

std::string ManualDecodeModel::Title() const {
  return entries.size() == 1 ? std::string("Decode 1 Article")
                             : "Decode " + std::to_string(entries.size()) + " Articles";
}

std::string ManualDecodeModel::RowText(std::size_t row) const {
  // Large enough for every 32-bit count: ten digits, the tab and the final zero take 12 bytes.
  char lines[16];
  std::snprintf(lines, sizeof lines, "%5lu\t", static_cast<unsigned long>(entries[row].lines));
  return lines + std::string(CutCharacters(DecodeHeaderText(entries[row].subject), 246));
}

std::size_t ManualDecodeModel::Up(std::size_t row) {
  // The first row, or a row outside the list, comes back unchanged, so row - 1 can't wrap below
  // zero.
  if (row == 0 || row >= entries.size()) return row;
  std::swap(entries[row - 1], entries[row]);
  return row - 1;
}

std::size_t ManualDecodeModel::Down(std::size_t row) {
  if (row + 1 >= entries.size()) return row;
  std::swap(entries[row + 1], entries[row]);
  return row + 1;
}

bool ManualDecodeModel::Remove(std::size_t row) {
  // A row outside the list removes nothing, but the result still tells whether the list is empty.
  if (row < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(row));
  return entries.empty();
}

void ManualDecodeModel::SetIncrementName(bool on) {
  incrementName = on;
  // Switching one box on clears the other; switching it off leaves the other alone.
  if (on) incrementExtension = false;
}

void ManualDecodeModel::SetIncrementExtension(bool on) {
  incrementExtension = on;
  if (on) incrementName = false;
}

const std::vector<std::string>& ManualDecodeModel::EncodingNames() {
  // The positions must equal the DecodeMode values 0 to 6, because Job passes the index on as the
  // mode.
  static const std::vector<std::string> names = {"Auto", "Base 64", "UUDecode", "XXDecode", "Binary", "BinHex", "yEnc"};
  return names;
}

DecodeJob ManualDecodeModel::Job(int group) const {
  DecodeJob job;
  job.group = group;
  for (const Entry& e : entries) job.articles.push_back(e.id);
  job.mode = encoding;
  job.options = encoding == kModeNone ? kJobAutomatic : 0;
  if (ignoreHeaders) job.options |= kJobIgnoreHeaders;
  if (ignoreBeginEnd) job.options |= kJobIgnoreBeginEnd;
  if (ignoreTable) job.options |= kJobIgnoreTable;
  if (fileModeOmitted) job.options |= kJobFileModeOmitted;
  job.skipLines = std::clamp(skip, 0, 255);
  job.stripQuote = stripQuote;
  job.signature = signature;
  job.fileName = fileName;
  job.incrementName = incrementName;
  // Both flags are public and may be set without the setters; the name then wins.
  job.incrementExtension = incrementExtension && !incrementName;
  return job;
}

int QueueManualDecode(Articles& store, const DecodeJob& job, Decoder* decoder) {
  if (job.articles.empty()) return 0;
  for (std::uint32_t id : job.articles) store.SetFlags(id, ART_DECODING, 0);
  (decoder ? *decoder : TheDecoder()).QueueDecodeJob(job);
  return static_cast<int>(job.articles.size());
}

int ManualCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdManualOrSave)) return 0;
  const std::vector<ArticleNode*> bodies = PrepareBodies(store, "decode");
  // Released before the dialog opens, so the claim isn't held while the user decides.
  store.ReleaseCommand(kCmdManualOrSave);
  if (bodies.empty()) return 0;
  ManualDecodeModel dialog(bodies, store.Group());
  if (platform::Ui().Run(dialog) != platform::IdOk || dialog.Entries().empty()) return 0;
  return QueueManualDecode(store, dialog.Job(store.Group()));
}
