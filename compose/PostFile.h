#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compose/PostOutbox.h"

// The post file F<N>.OUT a composed article becomes: "IHAVE <id>", the
// header lines of the editor (a generated exact "Lines:" replacing any typed
// one), the MIME headers the content needs, the "[ E-Mailed and Posted ]"
// notice, the body, the signature at the end of the text and the
// attachment. Written as F<N>.TMP and renamed into place, then handed to
// the outbox.

enum class AttachEncoding { Text = 0, Uu = 1, Xx = 2, Base64 = 3, Yenc = 5 };

struct PostAttachment {
  bool present = false;
  std::string path;
  AttachEncoding encoding = AttachEncoding::Uu;
  bool mime = false;  // forced on for Base 64
};

// Where a multi-part post's text goes ("Text part" of the configuration).
enum class TextPartMode { AsPartZero = 0, InFirstPart = 1, Left = 2 };

struct PostFileRequest {
  std::string text;            // the editor's text, LF line ends
  std::string filesDirectory;  // as stored (relative to the data directory or absolute)
  long fileNumber = 0;
  std::string messageId;       // the window's id, used when the text has no Message-ID line
  bool linesHeader = true;     // the group's "Lines:" switch
  bool editsOutboxItem = false;  // no signature: the text has it already
  std::string signaturePath;   // empty: none
  PostAttachment attachment;
  int wrapColumn = 0;          // 0: lines as typed; else format=flowed at that column
  std::uint32_t yencPartSize = 0;  // bytes per part of a yEnc attachment (0: the default)
  TextPartMode textPartMode = TextPartMode::InFirstPart;  // for a post of several parts
  // New file numbers for the further parts of a multi-part yEnc post.
  std::function<long()> allocateFileNumber;
  OutboxEntry entry;           // flags and destinations from the checks; id when editing
};

struct PostFileResult {
  bool ok = false;
  std::vector<std::string> paths;  // the post files written (one per part)
  std::vector<OutboxEntry> entries;
  std::vector<std::uint32_t> itemIds;  // from the outbox, one per file
  std::string error;  // why it failed, one line
};

constexpr std::uint32_t kDefaultYencPartSize = 768000;

// Writes the post file(s) and hands each to the outbox (AddItem, or
// ReplaceItem when the entry has an id); with outbox null only the files are
// written. Failures are shown (file errors through the file layer).
PostFileResult WritePostFile(const PostFileRequest& request, PostOutbox* outbox, bool sendNow);

// The multipart boundary of this program (without the leading "--"), made
// unique per post by a random part.
std::string MakeBoundary();
