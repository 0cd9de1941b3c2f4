#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compose/PostFile.h"

class CGroups;
class OutboxStore;

// A composing window keeps a copy of its text in F<N>.DRF (N its file
// number) and removes it when the window closes. A copy still there at the
// next start was left by a run that ended with the window open (a crash, a
// kill, the session going away): it is offered back once.

struct LeftDraft {
  long fileNumber = 0;
  std::string path;
  std::string text;  // LF line ends: header block, empty line, body
  PostAttachment attachment;  // from F<N>.DRA; the text already names it
};

// A draft copy's attachment is not in its text: it is kept beside it in
// F<N>.DRA (its path, encoding and MIME switch). Writing one that is not
// present removes the file.
bool WriteDraftAttachment(const std::string& draftPath, const PostAttachment& attachment);
PostAttachment ReadDraftAttachment(const std::string& draftPath);
// Removes a draft copy and its attachment file.
void RemoveDraftCopy(const std::string& draftPath);

// The F<N>.DRF files of the files directory, lowest number first.
std::vector<LeftDraft> FindLeftDrafts(const std::string& filesDirectory);

// The composing window a draft goes back into: the outbox item it was
// editing (mode 21) when that item still has its file number; else a new
// post to the group it names (mode 11, or 13 when it names no subscribed
// group first); else a new e-mail (mode 19).
struct DraftHome {
  int mode = 0;
  std::int32_t groupNumber = 0;
  std::uint32_t itemId = 0;  // mode 21
};
DraftHome HomeOfDraft(const LeftDraft& draft, const OutboxStore* outbox, CGroups* groups);

// The question asked for one draft, naming its subject.
std::string RecoverDraftQuestion(const LeftDraft& draft);
constexpr const char* kRecoverDraftTitle = "Recover draft";

// Asks once for each left draft: Yes hands it to `open` (which shows it in
// a composing window; the copy stays until that window closes), No removes
// it. A draft with no text is removed without a question. Returns how many
// were opened.
int OfferLeftDrafts(const std::string& filesDirectory, const OutboxStore* outbox, CGroups* groups,
                    const std::function<bool(const LeftDraft&, const DraftHome&)>& open);
