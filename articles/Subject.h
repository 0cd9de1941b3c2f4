#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "articles/ArticleNode.h"

// What a subject says about the parts of a binary post: the file it names,
// the part indicator ("(03/12)", "2 of 5"), and the starred subject in which
// the part number is replaced by '*' (the key that ties the parts together).

// SubjectParse::flags
constexpr std::uint32_t PS_SLASH = 0x00000001;       // the last indicator read was n/m
constexpr std::uint32_t PS_NAME = 0x00800000;        // a file name with a known extension
constexpr std::uint32_t PS_AMBIGUOUS = 0x01000000;   // four or more indicators
constexpr std::uint32_t PS_THREE = 0x02000000;       // a third indicator
constexpr std::uint32_t PS_TWO = 0x04000000;         // a second indicator
constexpr std::uint32_t PS_PART = 0x08000000;        // partNo and partCount are valid
constexpr std::uint32_t PS_AFTER_NAME = 0x10000000;  // the indicator follows a file name

constexpr int kSubjectNameMax = 255;
constexpr int kStarredMax = 259;

// The result of one parse. The texts are NUL-terminated and stay valid as
// long as the result does (the parser keeps no state between calls).
struct SubjectParse {
  std::uint32_t flags;
  char name[kSubjectNameMax + 1];
  char extension[kSubjectNameMax + 1];
  std::uint32_t partNo, partCount;
  std::uint32_t previousPartNo, previousPartCount;
  std::uint32_t firstPartNo, firstPartCount;
  char starred[kStarredMax + 1];
  std::size_t starredLength;
};

// Parses the subject up to its end or its first tab.
void ParseSubject(std::string_view subject, SubjectParse& result);
inline void ParseSubject(const char* subject, SubjectParse& result) {
  ParseSubject(std::string_view(subject), result);
}

// Whether an extension (its first three characters, any case) is one the
// parser takes as naming a file: jpg, zip, rar, ... and split volumes (r01).
bool IsKnownExtension(std::string_view extension);

// The article fields a parse yields, as the overview import maps them:
// ART_MULTIPART (with ART_PART_TWICE) or ART_PART_AMBIGUOUS, part and parts
// (0 with ART_PARTS_OVER_255 for a count of 256 or more) and root.
struct PartFields {
  std::uint32_t flags = 0;
  std::uint8_t part = 0;
  std::uint8_t parts = 0;
  std::uint16_t root = 0;
};
PartFields OverviewPartFields(const SubjectParse& parse);
// The mapping of the whole-article import, which takes the previous
// indicator when two were found and none with three.
PartFields ArticlePartFields(const SubjectParse& parse);

// True when article b belongs to the post of article a: same root, b live
// and multi-part, the same part count (or b over 255 parts) and the same
// starred subject byte for byte.
bool SamePost(const ArticleNode& a, const ArticleNode& b);
// The same with a's starred subject already known; with overLimit the part
// count test accepts only articles with ART_PARTS_OVER_255.
bool SamePost(const ARTICLE& a, std::string_view aStarred, const ArticleNode& b, bool overLimit = false);
