#pragma once
#include <string>
#include <vector>

namespace cli {

// How the list commands print their lines: as aligned columns under a
// heading for a person, or as the tab-separated lines scripts read. A
// terminal gets the columns unless --format says otherwise.
enum class ListFormat { Table, Tsv };

// Takes "--format table|tsv" out of args; false with a reason on a bad value.
bool TakeListFormat(std::vector<std::string>& args, ListFormat& format, std::string& reason);

// Prints tab-separated lines as they are, or under the heading in columns.
void PrintList(const std::vector<std::string>& heading, const std::vector<std::string>& lines, ListFormat format);

}  // namespace cli
