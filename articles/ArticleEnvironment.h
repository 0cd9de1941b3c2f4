#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "servers/GroupTable.h"

// What the article subsystem reads from the rest of the program: the files
// directory and run stamp of the configuration, a group's effective
// properties, and the session log.

// The configuration's files directory ("" means "FILES"); "" without one.
std::string ArticleFilesDir();
// The configuration's StartTime, 0 without a configuration.
std::uint32_t ArticleRunStamp();
// The group's effective properties; a zero record for an unknown group or
// without a group table.
GROUP ArticleGroupProperties(std::int32_t number);
// The group's name, "" when unknown.
std::string ArticleGroupName(std::int32_t number);

// Appends a line to the session log. Without a status keeper the line goes
// to the sink set here (the headless tool prints it), or nowhere.
void ArticleLog(std::string_view text);
void SetArticleLogSink(std::function<void(std::string_view)> sink);
