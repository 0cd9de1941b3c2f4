#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct GROUP;

// A cancel message for one of the user's own posts, as a post file: the
// IHAVE line, the header block, an empty line and a one-line body naming the
// cancelled subject. The articles window and the outbox both write it here.
struct CancelMessage {
  std::string messageId;     // the cancelled post's id, without angle brackets
  std::string newsgroups;    // the Newsgroups value
  std::string subject;       // the cancelled post's subject
  std::string from;          // the poster's configured address
  std::string organization;
  std::string replyTo;       // written as X-Cancelled-By
  std::uint32_t headerFlags = 0;  // the kHdr* switches of a group's properties
  std::int64_t date = 0;
  std::string timeZone;
  std::string newsreader;    // the X-Newsreader value

  // The identity and switches of a group's effective properties, the
  // current time, the configured zone and this program's newsreader text.
  static CancelMessage ForGroup(const GROUP& properties, std::string_view newsgroups,
                                std::string_view messageId, std::string_view subject);
};

// "Quorvel version V Build D".
std::string NewsreaderText();

// A message-id (without brackets) that can stand in a header: not empty,
// printable, no blanks and no angle brackets.
bool CancelableMessageId(std::string_view id);

// The lines of the post file, without their line ends.
std::vector<std::string> CancelMessageLines(const CancelMessage& message);

// Creates `path` and writes the lines, each ended by CR LF. On a failure the
// file error is shown, the file deleted and false returned.
bool WriteCancelFile(const std::string& path, const CancelMessage& message);

// The address of a From text: inside the last "<...>", or the text without
// its "(comment)" and surrounding blanks.
std::string_view MailboxOf(std::string_view fromText);
// Whether two From texts name the same mailbox: the local parts byte for
// byte, the domains without regard to case. An empty address matches nothing.
bool SameMailbox(std::string_view fromText, std::string_view configured);
