/*
 * Keeps the help texts of the commands in one table and hands out their two halves. An entry is a
 * single string, the longer prompt first and the short tip after a newline, found by command id.
 * CommandPrompt and CommandTip fetch the string through CommandString and cut it with PromptPart
 * or TipPart. An id without an entry gives empty text for both, so callers can fall back on
 * something else.
 */
#include "ui/CommandStrings.h"

#include <unordered_map>

namespace ui {
namespace {

// The table is built on the first call and shared by reference afterwards. Being local to the
// function, it is also ready for a caller that runs during the start-up of other static objects,
// whatever their order.
const std::unordered_map<int, const char*>& Strings() {
  // An id entered twice still compiles, but only one of its texts is kept, so look for the id
  // before adding it. Some commands share their wording under different ids, such as 1673 and
  // 1676; each is looked up separately, so a change of text has to be made in both. The bytes are
  // read as UTF-8, which matters for any character outside ASCII.
  static const std::unordered_map<int, const char*> strings = {
      // The frame's own commands.
      {119, "Post/Email queued messages"},
      {32771, "List of newsgroups\nGroups"},
      {32772, "List of news servers\nServers"},
      {32773, "Newsreader configuration\nConfiguration"},
      {32774, "Comm status\nStatus"},
      {32775, "Start communications / establish sessions\nConnect"},
      {32776, "Back door operations\nCheats"},
      {32780, "Stop communications / reset sessions\nDisConnect"},
      {32782, "Show or hide the menu bar"},
      {32784, "Edit KillFile\nEdit KillFile"},
      {32788, "Posts and Email scheduled to be transmitted\nOutBox"},
      {32790, "Set or clear connect timer\nSet Timer"},
      {57664, "Display program information, version number and copyright\nAbout Quorvel"},
      {57665, "Quit the application\nExit Newsreader Program"},
      {57669, "Display help for clicked on buttons, menus and windows\nItem help"},
      {1345, "Log status trace\nLog"},
      {1347, "Resource status (Click to update)\nResources (Click to update)"},
      {1349, "Insert/Overwrite indicator\nINS/OVR"},
      {1351, "Online/Disconnect modem status\nOnline/Disc"},
      {1613, "Clock\nClock"},
      // The platform's frame commands.
      {57606, "Choose the printer and its options (not available)\nPrint Setup"},
      {57607, "Print the active window (not available)\nPrint"},
      {57609, "Show how the print would look (not available)\nPrint Preview"},
      {57634, "Copy the selected text to the clipboard\nCopy"},
      {57635, "Move the selected text to the clipboard\nCut"},
      {57637, "Insert the text on the clipboard\nPaste"},
      {57643, "Take back the last change\nUndo"},
      {57649, "Line up the minimised windows along the bottom\nArrange Icons"},
      {57650, "Stack the windows, each a little below the one before\nCascade"},
      {57651, "Share the frame between the windows without overlap\nTile"},
      {57666, "Help topics (not available)\nIndex"},
      {57668, "How to use help (not available)\nUsing Help"},
      {59392, "Show or hide the tool bar\nToolbar"},
      {59393, "Show or hide the status bar\nStatus Bar"},
      // The child windows' commands.
      {1041, "Add new group\nAdd group"},
      {1042, "Delete group\nDelete group"},
      {1043, "Edit group properties\nGroup properties"},
      {1065, "Generate Comm Session interrupt"},
      {1070, "Display comm status view 1\nStatus view 1"},
      {1071, "Display comm status view 2\nStatus view 2"},
      {1072, "Display comm sessions Log\nLog"},
      {1077, "List of all known groups\nAll groups"},
      {1080, "View articles in group\nArticles"},
      {1082, "Fetch selected article(s)\nFetch"},
      {1083, "Delete selected article(s)\nDelete"},
      {1084, "Show or Hide deleted articles\nShow/Hide deleted"},
      {1085, "Un-delete selected article(s)\nUn-delete"},
      {1098, "Add/remove attachment to post\nAttachment"},
      {1105, "Show scheduled tasks\nTask list"},
      {1106, "Select article parts\nParts"},
      {1107, "Mark selected article(s) for later retrieval\nMark"},
      {1130, "Get new headers for group(s)\nGet headers"},
      {1132, "Decode selected article(s)\nDecode"},
      {1133, "Save selected article text\nSave"},
      {1134, "Manual override for decode of selected article(s)\nManual decode"},
      {1160, "Query article details\nQuery"},
      {1182, "Read article\nRead"},
      {1187, "Clear expired flags for selected article(s)\nUn-expire"},
      {1192, "Apply ROT-13 encoding/decoding\nROT-13"},
      {1193, "Finished with group\nDone"},
      {1194, "Post follow up to this article\nPost followup"},
      {1195, "Finished reading article\nDone"},
      {1196, "Post new article to group\nPost"},
      {1197, "Save and post (email) this article\nPost"},
      {1198, "Cancel selected post\nCancel"},
      {1220, "Kill (filter) selected articles\nKill"},
      {1229, "Catch up group(s)"},
      {1346, "Add headers to post\nHeaders"},
      {1368, "Delete this article from group\nDelete"},
      {1369, "Abandon this post\nAbandon"},
      {1383, "Purge status log\nPurge Log"},
      {1466, "Edit default properties for all groups\nedit default properties"},
      {1482, "KillFile this article\nKillFile"},
      {1556, "Reply to author by EMail\nEMail followup"},
      {1583, "Save and email (post) this article\nMail"},
      {1584, "Save updates to this article\nSave"},
      {1587, "Save this message to Outbox without posting/mailing\nSave to Outbox"},
      {1588, "Save and post (email) this article\nPost/EMail"},
      {1673, "Minimize the articles window\nMinimize"},
      {1676, "Minimize the articles window\nMinimize"},
      {1674, "Maximize the articles window\nMaximize"},
      {1677, "Maximize the articles window\nMaximize"},
      {1675, "Restore the articles window\nRestore"},
      {1678, "Restore the articles window\nRestore"},
      {1709, "Save comm session Log\nSave Log"},
      {32786, "Edit Kill/Watch rules for group"},
      {32791, "Change the font used to view/edit this post"},
      {32792, "Re-fetch posts already fetched\nReFetch"},
      {1532, "Purge selected article(s) entirely from Outbox\nPurge"},
      {1539, "Finished with outbox\nDone"},
      {1541, "Delete selected article(s)\nDelete"},
      {1542, "Show or Hide deleted articles\nShow/Hide deleted"},
      {1543, "Send post to EMail recipients\nSend EMail"},
      {1544, "Send post to news servers\nPost article"},
      {1545, "Edit the article\nEdit"},
      {1546, "Read article\nRead"},
      {1547, "Query article details\nQuery"},
      {1548, "Un-delete selected article(s)\nUn-delete"},
      {1549, "Clear sent indicators and repost/EMail article\nResend"},
      {1550, "Save selected article text\nSave"},
      {1551, "Cancel selected post\nCancel"},
      {1603, "Edit OutBox properties\nProperties"},
      // The read-only fields of the dialog bars: neither prompt nor tip.
      {1184, "\n"},
      {1188, "\n"},
      {1234, "\n"},
      {1235, "\n"},
      {1554, "\n"},
      {1555, "\n"},
  };
  return strings;
}

}  // namespace

// An unknown id gives a null QString, which isEmpty reports as empty. The registry relies on that:
// it then uses the menu text as the tool tip or as the name in its note.
QString CommandString(int id) {
  const auto& strings = Strings();
  auto found = strings.find(id);
  return found == strings.end() ? QString() : QString::fromUtf8(found->second);
}

// Cuts at the last newline, so a prompt could itself run over several lines. For id 32771, "List
// of newsgroups\nGroups", the newline is at index 18 and left(18) gives "List of newsgroups". A
// text without a newline comes back whole, and a lone newline gives an empty prompt.
QString PromptPart(const QString& text) {
  const qsizetype cut = text.lastIndexOf('\n');
  return cut < 0 ? text : text.left(cut);
}

// The counterpart of PromptPart, cutting at the same place: for id 32771 mid(19) gives "Groups". A
// text without a newline is returned whole here too, so a one-part entry such as 119 has the same
// words as prompt and tip. To give a command a prompt but no tip, its entry has to end in a
// newline.
QString TipPart(const QString& text) {
  const qsizetype cut = text.lastIndexOf('\n');
  return cut < 0 ? text : text.mid(cut + 1);
}

QString CommandPrompt(int id) { return PromptPart(CommandString(id)); }
// Empty for an unknown id and for entries that are just a newline, such as 1184, but not for a
// one-part entry: 1065 yields its full sentence, so the registry's fallback to the menu text does
// not apply to it.
QString CommandTip(int id) { return TipPart(CommandString(id)); }

}  // namespace ui
