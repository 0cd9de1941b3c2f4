#pragma once
#include <string>
#include <vector>

// The command line that edits a file in the user's editor: $VISUAL, else
// $EDITOR, run by the shell so that an editor setting with options works;
// the file name goes as the shell's positional argument, never into the
// command text. Empty when neither is set.
std::vector<std::string> ExternalEditorCommand(const char* visual, const char* editor, const std::string& file);
// The same from the environment.
std::vector<std::string> ExternalEditorCommand(const std::string& file);
