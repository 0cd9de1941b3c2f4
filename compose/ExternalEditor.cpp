/*
 * Picks the first non-empty setting and builds a `/bin/sh -c` argument list, in which the fourth
 * element fills `$0` so that the file name lands in `$1`.
 */
#include "compose/ExternalEditor.h"

#include <cstdlib>

std::vector<std::string> ExternalEditorCommand(const char* visual, const char* editor, const std::string& file) {
  const char* chosen = visual && *visual ? visual : editor && *editor ? editor : nullptr;
  if (!chosen) return {};
  return {"/bin/sh", "-c", std::string(chosen) + " \"$1\"", "quorvel-editor", file};
}

std::vector<std::string> ExternalEditorCommand(const std::string& file) {
  return ExternalEditorCommand(std::getenv("VISUAL"), std::getenv("EDITOR"), file);
}
