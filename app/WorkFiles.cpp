#include "app/WorkFiles.h"

#include <QDir>
#include <QFile>

int RemoveLeftoverWorkFiles(const QString& filesDirectory) {
  QDir dir(filesDirectory);
  // Without QDir::CaseSensitive the filters match "F0000001.TMP" and "x.Log" alike.
  const QStringList names = dir.entryList({"*.tmp", "*.log"}, QDir::Files | QDir::Hidden | QDir::System);
  int removed = 0;
  for (const QString& name : names)
    if (QFile::remove(dir.filePath(name))) ++removed;
  return removed;
}
