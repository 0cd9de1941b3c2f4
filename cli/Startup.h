#pragma once
#include <string>

class CConfig;

namespace cli {

// Loads CONFIGS.DAT from the data directory (the working directory) into the
// process's configuration object and saves it when loading changed it (a new
// record, an upgraded older file). A configuration still needed is used with
// its defaults and stays needed: the sheet belongs to the desktop. Null with
// a one-line reason when the file cannot be used or saved; nothing on disk is
// touched then.
CConfig* OpenConfiguration(std::string& reason);

}  // namespace cli
