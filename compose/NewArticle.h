#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a composing window starts with: the generated header block, the
// quoted source article with its attribution line, and where the caret
// goes.

// The composing modes, numbered as the reading and writing window keeps them.
enum ComposeMode {
  kModeReadGroupArticle = 1,
  kModeReadOutboxItem = 3,
  kModePostToGroup = 11,
  kModeFollowup = 12,
  kModePostToChosenGroups = 13,
  kModeReplyByEmail = 14,
  kModeNewEmail = 19,
  kModeEditOutboxItem = 21,
};

inline bool IsComposingMode(int mode) { return mode > 10; }
inline bool IsEmailMode(int mode) { return mode == kModeReplyByEmail || mode == kModeNewEmail; }

// Everything the generation reads: the configuration, the group's
// effective properties and the posting servers.
struct ComposeSettings {
  // Configuration.
  std::string fullName, emailAddress, smtpServer, organizationSum, replyToSum;
  std::string quotePrefix = "> ";
  std::string timeZone;  // empty: the system's numeric offset
  std::string localHostName;
  int maxIncludedLines = 0;  // 0: no limit
  bool includeSourceHeaders = false;
  // The group's effective properties.
  std::int32_t groupNumber = 0;
  std::string groupName;
  std::string fromAddress, posterName, organization, replyTo, followupTo;
  std::uint32_t headerFlags = 0;  // kHdr* switches
  std::string customHeaders[3];
  // The first server marked "Post Here", empty when there is none.
  std::string postingServer;
};

// The address envelope of a new post or e-mail.
struct Envelope {
  std::string subject;
  std::string newsgroups;  // mode 13
  std::string to;          // mode 19
};

// The article a follow-up or reply quotes: its whole text (header lines, an
// empty line, the body); a leading "IHAVE" line of a post file is skipped.
// With a selection only the selected lines are quoted.
struct SourceArticle {
  std::vector<std::string> lines;
  std::vector<std::string> selection;
};

struct ComposedText {
  std::string text;        // LF line ends: header block, empty line, body
  int headerLines = 0;     // lines of the block, its empty line included
  std::size_t caret = 0;   // offset in text
  std::string messageId;
  int linesLeftOut = 0;    // quoted lines beyond MaxIncludedLines
  bool followupByEmail = false;   // the source asked for "Followup-To: poster"
  bool noPostingServer = false;   // no server may be posted to
  bool ownArticle = false;        // the source is the user's own
};

// The header block and quote of a new article of `mode` (11, 12, 13, 14, 19)
// made at `now` with file number `fileNumber`.
ComposedText ComposeArticle(int mode, const ComposeSettings& settings, const Envelope& envelope,
                            const SourceArticle* source, std::int64_t now, long fileNumber);

// A new article's Message-ID from the identity, the first posting server
// (else the local host name), the time and the file number.
std::string NewMessageId(const ComposeSettings& settings, std::int64_t now, long fileNumber);

// The source article's header values (unfolded), by case-insensitive name;
// empty when absent.
std::string SourceHeader(const std::vector<std::string>& lines, std::string_view name);

// The reply address of a source article: its Reply-To when that is a valid
// address list (normalised), else its From when valid, else empty.
std::string ReplyAddress(const std::vector<std::string>& sourceLines);
