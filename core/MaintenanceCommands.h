#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiHost.h"

// "Cheats": back-door operations that hand saved work files to the part
// that would have received them from a server, and nudge the background
// steps of a store and of the decoder.
struct CheatsModel : platform::DialogModel {
  long fileNumber = 1;
  std::uint32_t serverKey = 0;  // starts as the first server's key
  long groupNumber = 1;
  long articleId = 1;  // no button uses it

  CheatsModel();
  std::string DialogName() const override { return "Cheats"; }

  // Each returns an empty text when it did its work, else what went wrong.
  std::string Group() const;      // F<group>.TXT into the all-groups list as the server's list
  std::string Headers() const;    // F<file>.TMP into the group's store as headers from the server
  std::string Article() const;    // F<file>.TMP into the group's store as an article from the server
  std::string NntpList() const;   // F<file>.TXT into the reserve servers
  std::string TickleArticles() const;
  std::string TickleDecoder() const;
};

// "Sizes": the sizes of the stored records, one "NAME = size" line each.
std::vector<std::string> RecordSizeLines();
