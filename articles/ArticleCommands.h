#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Articles;
struct ArticleNode;

// The article commands of the articles window over the store's selection,
// one function per command. Each claims its operation bit, collects the
// selection under its name, works on it in list order, saves the store when
// records changed and releases the bit. Windows only open what they return.

constexpr std::uint32_t kCmdRead = 0x100000;
constexpr std::uint32_t kCmdQuery = 0x100000;
constexpr std::uint32_t kCmdFetch = 0x80000;
constexpr std::uint32_t kCmdFetchAgain = 0x8000;
constexpr std::uint32_t kCmdRefetch = 0x100;
constexpr std::uint32_t kCmdDelete = 0x20000;
constexpr std::uint32_t kCmdUndelete = 0x40000;
constexpr std::uint32_t kCmdUnexpire = 0x10000;
constexpr std::uint32_t kCmdMark = 0x200000;
constexpr std::uint32_t kCmdCancel = 0x1000;
constexpr std::uint32_t kCmdManualOrSave = 0x800000;

// "Read": the article to show in a reading view, or null when it has no
// body (a note, or the question whether to fetch it).
ArticleNode* ReadCommand(Articles& store);
// "Fetch": bodies of the selected articles that lack one; one article that
// has a body may be fetched again.
void FetchCommand(Articles& store);
// "ReFetch": every selected body asked for again, after a question.
void RefetchCommand(Articles& store);
// The Delete key: the question, then "Delete".
void DeleteKeyCommand(Articles& store);
void DeleteCommand(Articles& store);
void UndeleteCommand(Articles& store);
void UnexpireCommand(Articles& store);
void MarkCommand(Articles& store);
// "Query": the first selected article, for the "Query Article" dialog.
ArticleNode* QueryCommand(Articles& store);
// "Post": true when the group has a From address and composing may open.
bool PostCommand(Articles& store);
// "Show Deleted": lists deleted articles too, or hides them again.
void ShowDeletedCommand(Articles& store);

// "Cancel Post": for the one selected article that is the user's own, the
// question, then a cancel message in a new post file handed to every posting
// server. Returns the post file's number, or 0 when none was written.
long CancelPostCommand(Articles& store);

// The selection of "Manual" and "Save" that has bodies, after asking once
// whether to fetch the others. Holds the bit while it runs; empty when
// nothing is left or the user cancelled.
std::vector<ArticleNode*> PrepareBodies(Articles& store, const char* commandName);
