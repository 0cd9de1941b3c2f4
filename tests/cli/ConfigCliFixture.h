#pragma once
#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"

// quorvel-cli against one data directory; files named from the directory.
class ConfigCli : public CliTest {
protected:
  QString File(const char* name) const { return DataPath(name); }
};
