/*
 * Makes a short file name from a path and puts it on, or takes it off, the Subject line of an
 * editor text. Both suffix functions find the line with the same helper, change the text in place
 * and shift the caller's offset along with it.
 */
#include "compose/AttachmentName.h"

#include <strings.h>

std::string_view BaseName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string MakeShortName(std::string_view path) {
  std::string_view base = BaseName(path);
  const std::size_t dot = base.find('.');
  // A leading dot leaves the first part empty: ".profile" gives ".pro".
  std::string out(base.substr(0, std::min<std::size_t>(8, dot == std::string_view::npos ? base.size() : dot)));
  out += '.';
  if (dot != std::string_view::npos) {
    std::string_view rest = base.substr(dot + 1);
    const std::size_t next = rest.find('.');
    out += rest.substr(0, std::min<std::size_t>(3, next == std::string_view::npos ? rest.size() : next));
  }
  return out;
}

namespace {

// Start and length of the first "subject:" line among the header lines.
bool FindSubjectLine(const std::string& text, int headerLines, std::size_t& start, std::size_t& length) {
  std::size_t at = 0;
  for (int n = 0; n < headerLines && at <= text.size(); ++n) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end - at >= 8 && strncasecmp(text.c_str() + at, "subject:", 8) == 0) {
      start = at;
      length = end - at;
      return true;
    }
    if (end == text.size()) break;
    at = end + 1;
  }
  return false;
}

constexpr std::size_t kSubjectNameLength = 9;  // "Subject: "

}  // namespace

int AddSubjectSuffix(std::string& text, int headerLines, std::string_view name, std::size_t* at) {
  std::size_t start, length;
  if (!FindSubjectLine(text, headerLines, start, length)) return 0;
  std::string suffix;
  // An empty "Subject: " is exactly 9 characters and takes the name directly; a bare "Subject:"
  // has 8 and is first filled up with one blank.
  if (length > kSubjectNameLength) suffix = " - ";
  else if (length < kSubjectNameLength) suffix.assign(kSubjectNameLength - length, ' ');
  suffix += name;
  suffix += " (1/1)";
  text.insert(start + length, suffix);
  // A caret at the very end of the line moves behind the suffix; one inside the line stays.
  if (at && *at >= start + length) *at += suffix.size();
  return static_cast<int>(suffix.size());
}

int RemoveSubjectSuffix(std::string& text, int headerLines, std::string_view name, std::size_t* at) {
  std::size_t start, length;
  if (!FindSubjectLine(text, headerLines, start, length)) return 0;
  const std::string tail = std::string(name) + " (1/1)";
  std::string_view line(text.data() + start, length);
  // The suffix must still end the line exactly; once the user has edited it, nothing is removed.
  if (line.size() < tail.size() || line.substr(line.size() - tail.size()) != tail) return 0;
  std::size_t cut = tail.size();
  // The " - " goes too if a subject stands before it: "Subject: Hi - " is 14 characters, more than
  // 9 + 3.
  if (line.size() - cut > kSubjectNameLength + 3 && line.substr(line.size() - cut - 3, 3) == " - ") cut += 3;
  const std::size_t from = start + length - cut;
  text.erase(from, cut);
  // A caret inside the removed suffix lands where the suffix began.
  if (at && *at > from) *at = *at >= from + cut ? *at - cut : from;
  return -static_cast<int>(cut);
}
