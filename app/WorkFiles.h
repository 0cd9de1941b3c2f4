#pragma once
#include <QString>

// Deletes the work files a previous run left in the files directory: every
// "*.tmp" and "*.log", names compared without case (work files are
// F<n>.TMP). Returns how many went.
int RemoveLeftoverWorkFiles(const QString& filesDirectory);
