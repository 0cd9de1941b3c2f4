#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Articles;
struct ArticleNode;

// NZB files: the Message-IDs, groups and sizes of the parts of posts, the
// form other newsreaders and downloaders take.

struct NzbSegment {
  int number = 0;
  std::uint32_t bytes = 0;
  std::string messageId;  // without angle brackets
};
struct NzbFile {
  std::string poster;
  std::uint32_t date = 0;
  std::string subject;
  std::vector<std::string> groups;
  std::vector<NzbSegment> segments;  // in part order
};

// The NZB document of the posts of `articles`: each multi-part post once,
// with every part the store holds (the first copy of each), in part order.
std::string NzbExport(Articles& store, const std::vector<ArticleNode*>& articles, const std::string& groupName);
// Parses an NZB document; false with a reason. Segments come sorted by number.
bool NzbParse(const std::string& document, std::vector<NzbFile>& files, std::string& reason);
// Takes the headers a file describes into the store, one article per
// segment, offered by `servers`; returns the articles in segment order.
std::vector<ArticleNode*> NzbImport(Articles& store, const NzbFile& file, std::uint32_t servers);
