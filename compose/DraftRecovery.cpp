/*
 * Brings back composing texts left on disk. OfferLeftDrafts drives it: FindLeftDrafts reads the
 * numbered copies with their attachment files, the user is asked about those that hold something,
 * and an accepted draft goes to the caller's callback with the mode and group HomeOfDraft worked
 * out. No state is held between calls except the files, so a draft whose file stays is found
 * again. WriteDraftAttachment and ReadDraftAttachment share one line format and must change
 * together.
 */
#include "compose/DraftRecovery.h"

#include <QDir>

#include <algorithm>

#include "articles/EncodedWords.h"
#include "compose/NewArticle.h"
#include "compose/OutboxStore.h"
#include "compose/TextLines.h"
#include "foundation/FileIO.h"
#include "foundation/RecordText.h"
#include "platform/UiHost.h"
#include "servers/GroupTable.h"

namespace {

// "F" and seven digits: the number, or 0 for any other name.
long DraftNumber(const QString& name) {
  // Twelve characters are F, seven digits and the extension: "F0000042.DRF" gives 42. toLong also
  // takes a sign, so "F-000001.DRF" gives -1; the caller drops anything not above zero.
  if (name.size() != 12 || name[0].toUpper() != 'F' || !name.endsWith(".DRF", Qt::CaseInsensitive)) return 0;
  bool ok = false;
  const long number = name.mid(1, 7).toLong(&ok);
  return ok ? number : 0;
}

// Open and Read return 0 on success. An empty file counts as read and gives an empty text.
bool ReadText(const std::string& path, std::string& text) {
  CFileIO file;
  if (file.Open(path, ReadShared)) return false;
  text.assign(static_cast<std::size_t>(std::max<std::int64_t>(file.GetSize(), 0)), '\0');
  return text.empty() || file.Read(text.data(), text.size()) == 0;
}

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// Swaps the last three characters, so the path must end in a three-letter extension. The case
// follows the last letter ("x.drf" gives "x.dra"), which matters where file names are
// case-sensitive.
std::string AttachmentPath(const std::string& draftPath) {
  return draftPath.substr(0, draftPath.size() - 3) + (draftPath.back() == 'f' ? "dra" : "DRA");
}

// The encodings by the names the attachment file keeps.
constexpr struct {
  // These names are stored on disk: after renaming one, attachment files already written with it
  // no longer load as present.
  AttachEncoding encoding;
  const char* name;
} kEncodingNames[] = {{AttachEncoding::Text, "text"}, {AttachEncoding::Uu, "uu"}, {AttachEncoding::Xx, "xx"},
                      {AttachEncoding::Base64, "base64"}, {AttachEncoding::Yenc, "yenc"}};

// The first line with this name and a blank after it wins; the value is the rest of the line, so a
// path may contain blanks.
std::string LineValue(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& l : lines)
    if (l.size() > name.size() && l.compare(0, name.size(), name) == 0 && l[name.size()] == ' ')
      return l.substr(name.size() + 1);
  return {};
}


}  // namespace

bool WriteDraftAttachment(const std::string& draftPath, const PostAttachment& attachment) {
  const std::string path = AttachmentPath(draftPath);
  // A path with a line end cannot be kept in a line; it is not kept at all.
  if (!attachment.present || attachment.path.find_first_of("\r\n") != std::string::npos) {
    DeleteFileIfPresent(path);
    // True when there was nothing to keep, false when an attachment was refused for its path.
    return !attachment.present;
  }
  std::string text = "path " + attachment.path + "\n";
  for (const auto& e : kEncodingNames)
    if (e.encoding == attachment.encoding) text += std::string("encoding ") + e.name + "\n";
  text += attachment.mime ? "mime yes\n" : "mime no\n";
  CFileIO file;
  return file.Open(path, CreateWrite) == 0 && file.Write(text.data(), text.size()) == 0 && file.Close() == 0;
}

PostAttachment ReadDraftAttachment(const std::string& draftPath) {
  PostAttachment a;
  std::string text;
  if (!ReadText(AttachmentPath(draftPath), text)) return a;
  const std::vector<std::string> lines = SplitLines(text);
  const std::string encoding = LineValue(lines, "encoding");
  a.path = LineValue(lines, "path");
  // An unknown or absent encoding name leaves the attachment not present, even if a path was read.
  for (const auto& e : kEncodingNames)
    if (encoding == e.name) {
      a.encoding = e.encoding;
      a.present = !a.path.empty();
    }
  // Base64 turns MIME on whatever the mime line says.
  a.mime = LineValue(lines, "mime") == "yes" || a.encoding == AttachEncoding::Base64;
  return a;
}

void RemoveDraftCopy(const std::string& draftPath) {
  DeleteFileIfPresent(draftPath);
  DeleteFileIfPresent(AttachmentPath(draftPath));
}

std::vector<LeftDraft> FindLeftDrafts(const std::string& filesDirectory) {
  std::vector<LeftDraft> drafts;
  const std::string directory = MakeDataPath(filesDirectory, "");
  const QDir dir(QString::fromStdString(LocalPath(directory)));
  for (const QString& name : dir.entryList({"*.drf"}, QDir::Files | QDir::Hidden, QDir::Name)) {
    const long number = DraftNumber(name);
    if (number <= 0) continue;
    LeftDraft d;
    d.fileNumber = number;
    d.path = MakeDataPath(filesDirectory, name.toStdString());
    // A copy that cannot be read is passed over and stays on disk.
    if (!ReadText(d.path, d.text)) continue;
    d.attachment = ReadDraftAttachment(d.path);
    drafts.push_back(std::move(d));
  }
  // Directory order goes by name, where "F0000009.DRF" can come before "f0000002.drf"; sorting by
  // number makes the case irrelevant.
  std::sort(drafts.begin(), drafts.end(), [](const LeftDraft& a, const LeftDraft& b) { return a.fileNumber < b.fileNumber; });
  return drafts;
}

DraftHome HomeOfDraft(const LeftDraft& draft, const OutboxStore* outbox, CGroups* groups) {
  DraftHome home;
  // The outbox is searched first, because a draft of an existing item names newsgroups too and
  // would otherwise open as a new post.
  if (outbox)
    for (const OutboxItem& item : outbox->Items())
      if (!item.Deleted() && static_cast<long>(item.rec.FileNumber) == draft.fileNumber) {
        home.mode = kModeEditOutboxItem;
        home.itemId = item.Id();
        return home;
      }
  const std::vector<std::string> lines = SplitLines(draft.text);
  const std::string newsgroups = SourceHeader(lines, "Newsgroups");
  if (newsgroups.find_first_not_of(" \t") == std::string::npos) {
    home.mode = kModeNewEmail;
    return home;
  }
  home.mode = kModePostToChosenGroups;
  // Only the first group counts: "alt.a, alt.b" gives "alt.a". Without a comma, find returns npos
  // and the whole value is taken.
  std::string first = newsgroups.substr(0, newsgroups.find(','));
  first.erase(0, first.find_first_not_of(" \t"));
  first.erase(first.find_last_not_of(" \t") + 1);
  if (groups)
    for (int slot = 1; slot <= groups->GroupCount(); ++slot)
      if (const GROUP* g = groups->GroupAt(slot); g && FieldText(g->Name) == first) {
        home.mode = kModePostToGroup;
        home.groupNumber = g->Number;
        break;
      }
  return home;
}

std::string RecoverDraftQuestion(const LeftDraft& draft) {
  const std::vector<std::string> lines = SplitLines(draft.text);
  std::string subject = DecodeHeaderText(SourceHeader(lines, "Subject"));
  if (subject.empty()) subject = "(no subject)";
  const bool mail = SourceHeader(lines, "Newsgroups").empty();
  return std::string("Quorvel ended while ") + (mail ? "an e-mail" : "a post") + " was being written:\n\n    " +
         subject + "\n\nDo you want to recover it? No deletes it.";
}

int OfferLeftDrafts(const std::string& filesDirectory, const OutboxStore* outbox, CGroups* groups,
                    const std::function<bool(const LeftDraft&, const DraftHome&)>& open) {
  int opened = 0;
  // The list is complete before the first question, so deleting files inside the loop does not
  // disturb it.
  for (const LeftDraft& draft : FindLeftDrafts(filesDirectory)) {
    // An attachment alone is enough to ask about.
    if (Blank(draft.text) && !draft.attachment.present) {
      RemoveDraftCopy(draft.path);
      continue;
    }
    const int answer = platform::ShowMessage(RecoverDraftQuestion(draft), kRecoverDraftTitle, platform::Buttons::YesNo,
                                             platform::Icon::Question);
    // Any answer but Yes deletes the copy and its attachment file.
    if (answer != platform::IdYes) {
      RemoveDraftCopy(draft.path);
      continue;
    }
    // A window that could not be opened leaves the copy for the next start.
    if (open(draft, HomeOfDraft(draft, outbox, groups))) ++opened;
  }
  return opened;
}
