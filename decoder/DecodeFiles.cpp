/*
 * Serves a list of body files as articles: id n is paths[n - 1], and 0 or an id past the list is
 * refused.
 */
#include "decoder/DecodeFiles.h"

#include "foundation/Config.h"
#include "foundation/FileIO.h"

bool BodyFileArticles::FindArticle(int, std::uint32_t id, Article& out) {
  if (id == 0 || id > paths.size()) return false;
  out = Article();
  out.bodyPath = paths[id - 1];
  return FileExists(out.bodyPath) != 0;
}

int BodyFileArticles::DeleteArticle(int, std::uint32_t id) {
  if (id == 0 || id > paths.size()) return 1;
  return DeleteFileIfPresent(paths[id - 1]);
}

std::string BodyFileArticles::NewSavedTextPath() {
  if (CConfig* config = TheConfig())
    return MakeNumberedFileName(config->FilesDirectory(), config->AllocateFileNumber(), "LOG", 'F');
  if (filesDir.empty()) return std::string();
  // Numbers already taken on disk are skipped, and nextNumber keeps counting across calls.
  std::string path;
  do path = MakeNumberedFileName(filesDir, nextNumber++, "LOG", 'F');
  while (FileExists(path));
  return path;
}
