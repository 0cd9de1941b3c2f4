#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/FindFile.h"
#include "platform/UiHost.h"

// The one file layer every table, work file, log and dump goes through.
// Platform errors never escape: each operation returns 0 (success) or 1
// (failure) and records the error flag, the cause and the error number.

// Open modes; callers pass the numbers.
enum FileOpenMode {
  CreateWrite = 1,    // create or truncate, write only; creates missing directories
  ReadShared = 2,     // existing file, read only
  WriteExisting = 3,  // existing file, write only
  ReadWrite = 4,      // existing file, read and write
  ReadExclusive = 5,  // existing file, read only
  // As CreateWrite, but the file has no directory entry until Name gives it
  // one, so a run that ends first leaves nothing behind; where the file
  // system cannot hold an unnamed file, the name is made at once.
  CreateUnnamed = 6,
};

// The operation in progress, as messages name it.
enum FileOperation {
  OpOpen = 0,
  OpClose = 1,
  OpRead = 2,
  OpWrite = 3,
  OpGetSize = 4,
  OpGetPosition = 5,
  OpSetPosition = 6,
  OpFill = 7,
  OpFlush = 8,
  OpWriteLine = 9,
  OpReadLine = 10,
  OpReadAt = 11,
  OpWriteAt = 12,
  OpReadLongLine = 13,
};

// Why an operation failed.
enum FileCause {
  CauseNone = 0,
  CauseGeneric = 1,
  CauseFileNotFound = 2,
  CauseBadPath = 3,
  CauseTooManyOpenFiles = 4,
  CauseAccessDenied = 5,
  CauseInvalidFile = 6,
  CauseRemoveCurrentDir = 7,
  CauseDirectoryFull = 8,
  CauseBadSeek = 9,
  CauseHardIO = 10,
  CauseSharingViolation = 11,
  CauseLockViolation = 12,
  CauseDiskFull = 13,
  CauseEndOfFile = 14,
};

// The text a message shows for an operation; unknown codes give "".
const char* FileOperationText(int operation);
// The extra text table owners pass to ShowError when a backup exists.
extern const char* const kRestoreBackupQuestion;  // "Do you wish to restore the backup?"
// The text of a cause; unknown causes give "".
const char* FileCauseText(int cause);
// The cause that best describes a POSIX errno value.
int FileCauseFromErrno(int error);

// Turns a stored or given path into the local form: backslashes become '/',
// and a leading drive letter ("C:") is dropped so the rest reads as rooted.
std::string LocalPath(const std::string& path);
// A name that begins with '/' or '\' or has a drive letter counts as absolute.
bool IsAbsolutePath(const std::string& path);

class CFileIO {
public:
  static constexpr int kBufferSize = 512;
  static constexpr std::size_t kChunkSize = 20000;

  CFileIO() = default;
  ~CFileIO();  // closes a file the caller left open, without reporting
  CFileIO(const CFileIO&) = delete;
  CFileIO& operator=(const CFileIO&) = delete;

  int Open(const std::string& name, int mode);
  int Close();

  // Sequential access through the buffer.
  int Read(void* dest, std::size_t length);
  int Write(const void* source, std::size_t length);
  // Writes a block in one call, past the buffer (flushed first): for bulk
  // data such as received bodies.
  int WriteBlock(const void* source, std::size_t length);
  int Fill();
  int Flush();
  int Seek(std::int64_t offset);

  // Positioned access, bypassing the buffer.
  int ReadAt(std::int64_t offset, void* dest, std::size_t length);
  int WriteAt(std::int64_t offset, const void* source, std::size_t length);

  std::int64_t GetSize();
  std::int64_t GetPosition();

  // Text lines: CR dropped, LF ends the line. See the implementation for
  // the exact return rules.
  int ReadLine(char* dest, int size, int discardRest = 0);
  int ReadLongLine(char* dest, int& complete, int size);
  int WriteLine(const char* text);
  int WriteLine(const std::string& text) { return WriteLine(text.c_str()); }

  // Writes out the buffer and forces the file's data to disk.
  int Sync();

  // 1 if `name` exists (possibly after the user agreed to restore the
  // backup); 0 otherwise. Does not open the file.
  int OpenOrRestore(const std::string& name, const std::string& backupName);
  int Delete();                            // DeleteFileIfPresent of the name
  int RenameTo(const std::string& newName);  // 1 = moved; the file must be closed
  // Gives the open file the name `name`: an unnamed file is linked, a named
  // one moved. A file there already stays unless `replace`. 1 on failure.
  int Name(const std::string& name, bool replace = false);
  bool HasName() const { return !unnamed; }

  // "Error %d file %s: %s"; returns the error number.
  int FormatError(std::string& out) const;
  // The error box; returns the button pressed.
  int ShowError(const std::string& extraText = std::string(),
                platform::Buttons buttons = platform::Buttons::Ok);
  void MarkEndOfFile() { cause = CauseEndOfFile; }
  // Records a failure found outside the object's own operations (such as a
  // rename of the file), so that ShowError reports it.
  void RecordFailure(int failedOperation, int errnoValue);

  const std::string& FileName() const { return fileName; }
  bool IsOpen() const { return isOpen != 0; }
  bool AtEnd() const { return endOfFile != 0; }
  bool HasError() const { return error != 0; }
  int OpenMode() const { return openMode; }
  int ErrorNumber() const { return errorNumber; }
  int Operation() const { return operation; }
  int Cause() const { return cause; }
  std::int64_t KnownSize() const { return knownSize; }
  std::int64_t Position() const { return position; }

private:
  int Fail(int errnoValue);  // records errno and its cause, sets the error flag; returns 1
  int FailNoCause();         // sets the error flag only; returns 1
  int RawWrite(const void* data, std::size_t length);
  int OpenOnce(int flags);
  int OpenUnnamed();
  void TakeSequential(int panicCode);
  void TakePositioned();
  int LinePiece(char* dest, int size, int discardRest, bool& sawLineFeed);

  std::string fileName;
  int fd = -1;
  int isOpen = 0;
  int endOfFile = 0;
  int error = 0;
  int openMode = 0;
  int errorNumber = 0;
  int operation = 0;
  int cause = 0;
  std::int64_t knownSize = 0;
  std::int64_t position = 0;
  int accessPattern = 0;  // 0 unused, 1 sequential, -1 positioned
  bool unnamed = false;
  int bufferState = 0;    // 0 empty, 1 unwritten bytes, -1 read-ahead bytes
  int readPointer = 0;
  int bufferCount = 0;
  unsigned char buffer[kBufferSize] = {};
};

// 1 if a directory entry matches `path`, else 0.
int FileExists(const std::string& path);
// The entry's size, or -1 when there is none.
std::int64_t FileSize(const std::string& path);
// 0 if the file does not exist or was deleted; 1 if deleting failed.
int DeleteFileIfPresent(const std::string& path);
// Renames only when `from` exists and `to` does not (never replaces `to`);
// returns 1 if `to` exists afterwards.
int MoveFileIfFree(const std::string& from, const std::string& to);
// Creates the missing directories of a file's path (not its last part);
// 1 on success, 0 on failure.
int MakePathDirectories(const std::string& path);

// Makes `newFile` the file `path`; the current `path` (if any) becomes
// `backup`, replacing an older backup. `path` names a complete file at every
// moment. Returns 0 on success, else the errno value of the failed step.
int InstallNewGeneration(const std::string& newFile, const std::string& path,
                         const std::string& backup);

// directory + '/' + name (+ '.' + extension); "FILES" for an empty directory;
// an absolute name is used as it is. Results use '/' separators.
std::string MakeDataPath(const std::string& directory, const std::string& name,
                         const std::string& extension = std::string());
// directory + '/' + letter + seven digits + '.' + extension.
std::string MakeNumberedFileName(const std::string& directory, long number,
                                 const std::string& extension, char letter);

// The same into a caller's buffer of `outSize` bytes (truncated to fit), or,
// when `out` is null, into a static buffer of each function's own that the
// next call overwrites. Returns the buffer used.
char* MakeDataPath(char* out, std::size_t outSize, const char* directory, const char* name,
                   const char* extension);
char* MakeNumberedFileName(char* out, std::size_t outSize, const char* directory, long number,
                           const char* extension, char letter);
