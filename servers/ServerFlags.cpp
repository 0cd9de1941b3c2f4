/*
 * Holds the fixed texts and defaults for server records: the flags a user may tick with their
 * labels, the one-letter flag codes, the starting values of a new record, and the tab-separated
 * line that shows a record in a list. That line takes its flag column from ServerFlagLetters.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "servers/ServerTable.h"

// The list is built on the first call and shared afterwards. The edit dialog derives its mask from
// it, so a flag added here becomes editable there.
const std::vector<ServerFlagInfo>& EditableServerFlags() {
  static const std::vector<ServerFlagInfo> flags = {
      {kServerDeleted, "Deleted"},
      {kServerDeactivated, "Deactivated"},
      {kServerNoHeaders, "May not get list of posts"},
      {kServerSetPcTime, "Set PC Time"},
      {kServerCheckAllGroups, "Check All Groups"},
      {kServerBusy, "Busy Server"},
      {kServerLimitsTime, "Server limits session time"},
      {kServerLimitsSessions, "Server limits number of sessions"},
      {kServerDeactivateOnError, "Deactivate on comm error"},
      {kServerKeepAlive, "Send Keep-Alives every"},
      {kServerRestricted, "Restricted"},
      {kServerLoginRequired, "Login Required"},
      {kServerUseIhave, "Use IHAVE instead of POST"},
      {kServerPostHere, "Post Here"},
  };
  return flags;
}

std::string ServerFlagLetters(std::uint32_t flags) {
  static const struct {
    std::uint32_t bit;
    char letter;
  } order[] = {{kServerPostingPermitted, 'p'}, {kServerPostHere, 'P'}, {kServerCheckAllGroups, 'G'},
               {kServerSetPcTime, 'T'},        {kServerLoginRequired, 'L'}, {kServerRestricted, 'R'},
               {kServerBusy, 'B'},             {kServerXover, 'x'},     {kServerUnavailable, 'U'},
               {kServerDeactivated, 'I'},      {kServerDeleted, 'D'}};
  std::string letters;
  // Letters follow the order of the table, not of the bits: Post Here together with Deleted gives
  // "PD".
  for (const auto& o : order)
    if (flags & o.bit) letters += o.letter;
  return letters;
}

SERVER NewServerRecord(std::uint32_t key, bool firstServer) {
  SERVER s;
  // Every field not set below, texts included, starts as zero.
  std::memset(&s, 0, sizeof s);
  s.Key = key;
  s.Flags = kServerUntested;
  if (firstServer) {
    s.Flags |= kServerPostHere;
    CopyField(s.Name, "news");
  }
  s.ConnectTimeout = 60;
  s.ReceiveTimeout = 600;
  s.SendTimeout = 120;
  s.IdleTimeout = 600;
  s.Sessions = 2;
  return s;
}

std::string ServerListLine(const SERVER& s) {
  char key[16];
  std::snprintf(key, sizeof key, "%08lX", static_cast<unsigned long>(s.Key));
  char address[20];
  // The first octet is in the lowest byte, so 0x0100007F prints as 127.0.0.1.
  std::snprintf(address, sizeof address, "%u.%u.%u.%u", s.Address & 0xFF, (s.Address >> 8) & 0xFF,
                (s.Address >> 16) & 0xFF, s.Address >> 24);
  return std::string(key) + "\t" + address + "\t" + ServerFlagLetters(s.Flags) + "\t" +
         FieldText(s.Name);
}

