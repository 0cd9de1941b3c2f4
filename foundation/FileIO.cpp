/*
 * Provides a buffered file object over POSIX descriptors, and helpers that translate paths, move
 * or delete files and build names. One buffer serves both directions: bufferState is 1 while it
 * holds bytes to write, -1 after reading ahead and 0 when it is unused, and Flush settles either
 * use before the direction or position changes. Sequential calls use that buffer, ReadAt and
 * WriteAt go straight to the descriptor, and an open file should keep to one of these styles. A
 * failure sets error, which lasts until the next Open, and the details from which the message
 * functions build their text.
 */
#include "foundation/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/Panic.h"
#include "foundation/TextFormat.h"

namespace {

constexpr const char* kModule = "Fileio";

// FileOperationText uses the operation number as the index, so a new text must stand at the
// position of its constant.
const char* const kOperationTexts[] = {
    "opening file",         "closing file",          "reading record",
    "writing record",       "getting file size",     "getting file position",
    "setting file position", "filling input buffer", "flushing input buffer",
    "writing line",         "reading line",          "bytereading record",
    "bytewriting record",   "reading long line",
};

// Indexed by the cause number in the same way; FileCauseFromErrno chooses the number and ShowError
// prints the text.
const char* const kCauseTexts[] = {
    "No error occurred.",
    "An unspecified error occurred.",
    "The file could not be located.",
    "All or part of the path is invalid.",
    "The permitted number of open files was exceeded.",
    "The file could not be accessed.",
    "There was an attempt to use an invalid file handle.",
    "The current working directory cannot be removed.",
    "There are no more directory entries.",
    "There was an error trying to set the file pointer.",
    "There was a hardware error.",
    "SHARE.EXE was not loaded, or a shared region was locked.",
    "There was an attempt to lock a region that was already locked.",
    "The disk is full.",
    "The end of file was reached.",
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A signal can interrupt read before any byte arrives, which is repeated here instead of being
// reported. A count shorter than length is passed on, so callers must handle it.
ssize_t ReadRetrying(int fd, void* dest, std::size_t length) {
  ssize_t n;
  do n = ::read(fd, dest, length);
  while (n < 0 && errno == EINTR);
  return n;
}

// Writes everything or fails with errno set.
bool WriteAll(int fd, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that accepts nothing leaves no errno of its own, so one is set for the caller and
    // the loop cannot spin.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    // The kernel may take only part of the data; the next round continues behind that part.
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Moves across file systems by copying; the copy never replaces a file.
bool CopyAcross(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char chunk[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ReadRetrying(in, chunk, sizeof chunk);
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, chunk, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close, so the source must not be removed
  // before this has succeeded.
  if (::close(out) != 0) ok = false;
  // An incomplete copy is removed and the source stays where it was.
  if (!ok) {
    ::unlink(to.c_str());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

const char* const kRestoreBackupQuestion = "Do you wish to restore the backup?";

// An unknown number gives an empty text, never null, so the result can go straight into a %s.
const char* FileOperationText(int operation) {
  if (operation < 0 || operation >= static_cast<int>(std::size(kOperationTexts))) return "";
  return kOperationTexts[operation];
}

const char* FileCauseText(int cause) {
  if (cause < 0 || cause >= static_cast<int>(std::size(kCauseTexts))) return "";
  return kCauseTexts[cause];
}

// Folds many errno values into a few causes. A value without a case, such as EINVAL, becomes
// CauseGeneric; the exact number is still kept in errorNumber by Fail.
int FileCauseFromErrno(int error) {
  switch (error) {
    case 0: return CauseNone;
    case ENOENT: return CauseFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return CauseBadPath;
    case EMFILE:
    case ENFILE: return CauseTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return CauseAccessDenied;
    case EBADF: return CauseInvalidFile;
    case ESPIPE:
    case EOVERFLOW: return CauseBadSeek;
    case EIO:
    case ENXIO:
    case ENODEV: return CauseHardIO;
    case EBUSY: return CauseSharingViolation;
    case EDEADLK:
    case ENOLCK: return CauseLockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CauseDiskFull;
    default: return CauseGeneric;
  }
}

// Turns a DOS style path into a local one by changing the separators and dropping a drive letter:
// C:\data\x.dat becomes /data/x.dat. A path that is already local comes back unchanged, so
// applying it twice does no harm.
std::string LocalPath(const std::string& path) {
  std::string local = path;
  std::replace(local.begin(), local.end(), '\\', '/');
  if (local.size() >= 2 && std::isalpha(static_cast<unsigned char>(local[0])) && local[1] == ':')
    local.erase(0, 2);
  return local;
}

// Accepts either separator in front, or a colon as the second character, so it can be asked before
// LocalPath has removed the drive.
bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
  return path.size() >= 2 && path[1] == ':';
}

// ---------------------------------------------------------------- CFileIO

CFileIO::~CFileIO() {
  // The result of Close is lost here; a writer that must know whether its last bytes went out has
  // to call Close itself.
  if (isOpen) Close();
}

// Returns 1 so that a caller can fail and return in one statement. It does not touch operation,
// which the caller must have set before.
int CFileIO::Fail(int errnoValue) {
  error = 1;
  errorNumber = errnoValue;
  cause = FileCauseFromErrno(errnoValue);
  return 1;
}

// Leaves cause and errorNumber alone, for failures that have no errno: Read sets CauseEndOfFile
// first, and ReadAt uses it for a short read.
int CFileIO::FailNoCause() {
  error = 1;
  return 1;
}

// Hands the errno back instead of recording it, because Open may create directories and try again.
int CFileIO::OpenOnce(int flags) {
  fd = ::open(LocalPath(fileName).c_str(), flags | O_CLOEXEC, 0600);
  return fd >= 0 ? 0 : errno;
}

// Unnamed files are linked through /proc/self/fd; without it they are not used.
int CFileIO::OpenUnnamed() {
  // Tested once per process, at the first unnamed open.
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  if (!linkable) return ENOTSUP;
  const std::string path = LocalPath(fileName);
  const std::size_t slash = path.rfind('/');
  // The unnamed file must lie in the directory of its later name, since a hard link cannot cross
  // file systems. For a/b this is a, for /b it is / and for a bare b it is the current directory.
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  fd = ::open(directory.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) {
    unnamed = true;
    return 0;
  }
  return errno;
}

// Returns 0 when open, 1 after a recorded failure, and -1 when a file is still open, in which case
// that file and its state are left as they were. All other calls start from a cleared state, so an
// object can be used again after Close.
int CFileIO::Open(const std::string& name, int mode) {
  if (isOpen) {
    Panic(kModule, __LINE__, PanicFatal, 60004, 0);
    return -1;
  }
  cause = 0;
  errorNumber = 0;
  operation = OpOpen;
  endOfFile = 0;
  error = 0;
  bufferState = 0;
  readPointer = 0;
  bufferCount = 0;
  position = 0;
  accessPattern = 0;
  fileName = name;
  openMode = mode;

  unnamed = false;
  if (mode == CreateUnnamed) {
    if (OpenUnnamed() == 0) {
      isOpen = 1;
      knownSize = 0;
      return 0;
    }
    // Without unnamed files the file is created under its real name at once. openMode keeps the
    // mode that was asked for, and unnamed stays false, which Name relies on.
    mode = CreateWrite;
  }
  int flags;
  switch (mode) {
    case CreateWrite: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case ReadShared:
    case ReadExclusive: flags = O_RDONLY; break;
    case WriteExisting: flags = O_WRONLY; break;
    case ReadWrite: flags = O_RDWR; break;
    default: return Fail(EINVAL);
  }
  int failure = OpenOnce(flags);
  // A missing directory is the case this can cure: the directories are made and the open is
  // repeated, at most three times. Only CreateWrite does so, as the other modes need an existing
  // file.
  for (int retry = 0; failure && mode == CreateWrite && retry < 3; ++retry) {
    if (!MakePathDirectories(fileName)) break;
    failure = OpenOnce(flags);
  }
  if (failure) return Fail(failure);
  isOpen = 1;

  struct stat st;
  if (::fstat(fd, &st) == 0) {
    knownSize = st.st_size;
  } else {
    // The open still counts as successful, because error stays 0; -1 only marks the size as
    // unknown.
    knownSize = -1;
    errorNumber = errno;
    cause = FileCauseFromErrno(errno);
  }
  return 0;
}

// Returns the sticky error, so a failure from any earlier call shows up again here. After such a
// failure the buffered bytes are dropped, not written. Closing twice is harmless and gives 0.
int CFileIO::Close() {
  if (!isOpen) return 0;
  // After a failure the operation that failed stays the one messages name.
  if (!error) Flush();
  if (!error) operation = OpClose;
  // The first failure is kept; an error from close is recorded only if nothing failed before.
  if (::close(fd) != 0 && !error) Fail(errno);
  fd = -1;
  isOpen = 0;
  return error;
}

// accessPattern is 0 after Open, 1 once a sequential call was made and -1 after a positioned one.
// Positioned calls move the descriptor without regard to the buffer, so changing style raises a
// panic with the code of the calling operation.
void CFileIO::TakeSequential(int panicCode) {
  if (accessPattern == -1) Panic(kModule, __LINE__, PanicFatal, panicCode, 0);
  accessPattern = 1;
}

void CFileIO::TakePositioned() {
  if (accessPattern == 1) {
    Panic(kModule, __LINE__, PanicFatal, 60008, 0);
    // If Panic returns, the buffer is emptied here, because positioned transfers never look into
    // it.
    Flush();
  }
  accessPattern = -1;
}

int CFileIO::RawWrite(const void* data, std::size_t length) {
  if (!WriteAll(fd, data, length)) return Fail(errno);
  return 0;
}

// Empties the buffer in either direction. If 512 bytes were read ahead and 100 of them consumed,
// the descriptor stands at 512 and is moved back by 412 to 100. It changes operation, so callers
// set their own again afterwards.
int CFileIO::Flush() {
  operation = OpFlush;
  if (!isOpen) return Fail(EBADF);
  if (bufferState == 1 && bufferCount > 0) {
    if (RawWrite(buffer, static_cast<std::size_t>(bufferCount))) return 1;
  } else if (bufferState == -1 && readPointer < bufferCount) {
    // Step the file back over the unread bytes so that it stays at the
    // caller's position once they are discarded.
    if (::lseek(fd, -static_cast<off_t>(bufferCount - readPointer), SEEK_CUR) < 0) return Fail(errno);
  }
  // Reached only on success. After a failed write the bytes stay in the buffer, and Close will not
  // try them again because error is set.
  bufferState = 0;
  bufferCount = 0;
  readPointer = 0;
  return 0;
}

// Reads the next buffer only when the last one is used up. Success with bufferCount 0 means end of
// file, and callers have to test for it.
int CFileIO::Fill() {
  if (bufferState == 1 && Flush()) return 1;
  operation = OpFill;
  if (!isOpen) return Fail(EBADF);
  if (readPointer >= bufferCount) {
    ssize_t n = ReadRetrying(fd, buffer, kBufferSize);
    if (n < 0) return Fail(errno);
    bufferCount = static_cast<int>(n);
    readPointer = 0;
    bufferState = -1;
  }
  return 0;
}

// Delivers exactly length bytes or fails. When the file ends early, the bytes before the end are
// already in dest and position has moved past them, but the result is 1 with CauseEndOfFile.
int CFileIO::Read(void* dest, std::size_t length) {
  TakeSequential(60006);
  operation = OpRead;
  if (!isOpen) return Fail(EBADF);
  unsigned char* out = static_cast<unsigned char*>(dest);
  while (length > 0) {
    if (bufferState != -1 || readPointer >= bufferCount) {
      if (Fill()) {
        operation = OpRead;
        return 1;
      }
      if (bufferCount == 0) {
        operation = OpRead;
        cause = CauseEndOfFile;
        return FailNoCause();
      }
    }
    std::size_t n = std::min(length, static_cast<std::size_t>(bufferCount - readPointer));
    std::memcpy(out, buffer + readPointer, n);
    readPointer += static_cast<int>(n);
    out += n;
    length -= n;
    position += static_cast<std::int64_t>(n);
  }
  // Fill and Flush leave their own operation behind; it is put back so that a later message names
  // the read.
  operation = OpRead;
  return 0;
}

int CFileIO::Write(const void* source, std::size_t length) {
  TakeSequential(60007);
  operation = OpWrite;
  if (!isOpen) return Fail(EBADF);
  const unsigned char* in = static_cast<const unsigned char*>(source);
  while (length > 0) {
    // Bytes read ahead have to be given back first, or the new data would land behind them instead
    // of at the caller's position. A full buffer is emptied by the same call.
    if ((bufferState == -1 || bufferCount == kBufferSize) && Flush()) {
      operation = OpWrite;
      return 1;
    }
    std::size_t n = std::min(length, static_cast<std::size_t>(kBufferSize - bufferCount));
    std::memcpy(buffer + bufferCount, in, n);
    bufferCount += static_cast<int>(n);
    bufferState = 1;
    in += n;
    length -= n;
    position += static_cast<std::int64_t>(n);
    // Overwriting does not lengthen a file: ending at 40 in a file of 100 bytes leaves 100.
    // GetSize compares this value with the real size.
    knownSize = std::max(knownSize, position);
  }
  operation = OpWrite;
  return 0;
}

// Passes by the buffer for large data. The flush keeps the order, since bytes buffered by earlier
// Write calls belong in front of this block.
int CFileIO::WriteBlock(const void* source, std::size_t length) {
  TakeSequential(60007);
  if (Flush()) {
    operation = OpWrite;
    return 1;
  }
  operation = OpWrite;
  if (RawWrite(source, length)) return 1;
  position += static_cast<std::int64_t>(length);
  knownSize = std::max(knownSize, position);
  return 0;
}

// Flush must come before lseek: pending bytes belong at the old position, and giving back
// read-ahead is itself a relative move. accessPattern is not changed, so sequential users may seek
// as well.
int CFileIO::Seek(std::int64_t offset) {
  if (Flush()) {
    operation = OpSetPosition;
    return 1;
  }
  operation = OpSetPosition;
  off_t reached = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  if (reached < 0) return Fail(errno);
  if (reached != offset) return Fail(ESPIPE);
  position = offset;
  return 0;
}

// Reads past the buffer, in pieces of at most kChunkSize. All of length must be there.
int CFileIO::ReadAt(std::int64_t offset, void* dest, std::size_t length) {
  TakePositioned();
  if (Seek(offset)) return 1;
  operation = OpReadAt;
  char* out = static_cast<char*>(dest);
  while (length > 0) {
    std::size_t chunk = std::min(length, kChunkSize);
    ssize_t n = ReadRetrying(fd, out, chunk);
    if (n < 0) return Fail(errno);
    position += n;
    // A short piece is taken as the end of the file. position was advanced before this test, so it
    // still agrees with the descriptor.
    if (static_cast<std::size_t>(n) < chunk) return FailNoCause();
    out += n;
    length -= chunk;
  }
  return 0;
}

// Unlike Write, nothing is held back in the buffer: on 0 the kernel has all bytes. Forcing them to
// disk still takes Sync.
int CFileIO::WriteAt(std::int64_t offset, const void* source, std::size_t length) {
  TakePositioned();
  if (Seek(offset)) return 1;
  operation = OpWriteAt;
  const char* in = static_cast<const char*>(source);
  while (length > 0) {
    std::size_t chunk = std::min(length, kChunkSize);
    if (!WriteAll(fd, in, chunk)) return Fail(errno);
    position += static_cast<std::int64_t>(chunk);
    in += chunk;
    length -= chunk;
  }
  knownSize = std::max(knownSize, position);
  return 0;
}

std::int64_t CFileIO::GetSize() {
  // Bytes still in the buffer count as written.
  if (bufferState == 1 && Flush()) return -1;
  operation = OpGetSize;
  struct stat st;
  if (!isOpen || ::fstat(fd, &st) != 0) {
    Fail(isOpen ? errno : EBADF);
    return -1;
  }
  std::int64_t current = st.st_size;
  // knownSize follows only the writes of this object, so a difference can mean that someone else
  // changed the file. The panic is a warning, and the real size is returned.
  if (current != knownSize)
    Panic(kModule, __LINE__, PanicWarning, 60009, 2, static_cast<std::int32_t>(current),
          static_cast<std::int32_t>(knownSize));
  return current;
}

// Works out the caller's position from the descriptor: at 100 with 30 bytes waiting to be written
// it is 130, and at 512 with 412 bytes unread it is 100. The result is checked against the running
// count in position.
std::int64_t CFileIO::GetPosition() {
  operation = OpGetPosition;
  off_t at = isOpen ? ::lseek(fd, 0, SEEK_CUR) : -1;
  if (at < 0) {
    Fail(isOpen ? errno : EBADF);
    return -1;
  }
  std::int64_t computed = at;
  if (bufferState == 1) computed += bufferCount;
  if (bufferState == -1) computed -= bufferCount - readPointer;
  if (computed != position)
    Panic(kModule, __LINE__, PanicWarning, 60009, 2, static_cast<std::int32_t>(computed),
          static_cast<std::int32_t>(position));
  return computed;
}

// Reads one piece of a line into dest (at most size - 1 characters); CR is
// dropped, LF ends the line and is consumed. Returns the characters stored.
int CFileIO::LinePiece(char* dest, int size, int discardRest, bool& sawLineFeed) {
  TakeSequential(60006);
  sawLineFeed = false;
  int stored = 0;
  // One place is kept for the terminating zero.
  const int limit = size - 1;
  for (;;) {
    if (bufferState != -1 || readPointer >= bufferCount) {
      // On a read error the loop ends with error set, at end of file with endOfFile set; the
      // characters stored so far are kept in both cases.
      if (Fill()) break;
      if (bufferCount == 0) {
        endOfFile = 1;
        break;
      }
    }
    char c = static_cast<char>(buffer[readPointer]);
    if (c == '\n') {
      ++readPointer;
      ++position;
      sawLineFeed = true;
      break;
    }
    // With size 5, the line abcdef gives abcd and stops before e, which the next call reads; with
    // discardRest the remainder is skipped up to the line feed. CR is let through because it takes
    // no room, so abcd with CR LF still ends as a whole line.
    if (c != '\r' && stored >= limit && !discardRest) break;
    ++readPointer;
    ++position;
    if (c != '\r' && stored < limit) dest[stored++] = c;
  }
  dest[stored] = '\0';
  return stored;
}

// Returns 1 for a line and 0 at the end or on an error. An overlong line is cut when discardRest
// is set, and otherwise continues in the next call.
int CFileIO::ReadLine(char* dest, int size, int discardRest) {
  operation = OpReadLine;
  if (!dest) {
    Panic(kModule, __LINE__, PanicWarning, 60005, 0);
    return 0;
  }
  if (size < 1) return 0;
  if (endOfFile || error) {
    dest[0] = '\0';
    return 0;
  }
  bool sawLineFeed;
  int stored = LinePiece(dest, size, discardRest, sawLineFeed);
  operation = OpReadLine;
  // An empty line stores nothing but has not met the end, so it counts. A last line without a line
  // feed meets the end but has characters, so it counts too; the call after it returns 0.
  return (!error && (stored > 0 || !endOfFile)) ? 1 : 0;
}

// Like ReadLine without discarding, but complete tells whether the piece ended its line. While it
// is 0 with a result of 1, the caller joins the next piece to this one.
int CFileIO::ReadLongLine(char* dest, int& complete, int size) {
  operation = OpReadLongLine;
  complete = 0;
  if (!dest) {
    Panic(kModule, __LINE__, PanicWarning, 60005, 0);
    return 0;
  }
  if (size < 1) return 0;
  if (endOfFile || error) {
    dest[0] = '\0';
    return 0;
  }
  bool sawLineFeed;
  int stored = LinePiece(dest, size, 0, sawLineFeed);
  operation = OpReadLongLine;
  // A last line without a line feed is complete too: nothing follows it.
  complete = (sawLineFeed || (endOfFile && stored > 0)) ? 1 : 0;
  return (!error && (stored > 0 || !endOfFile)) ? 1 : 0;
}

// Ends the line with CR LF, which LinePiece takes off again when reading.
int CFileIO::WriteLine(const char* text) {
  if (Write(text, std::strlen(text)) || Write("\r\n", 2)) {
    operation = OpWriteLine;
    return 1;
  }
  operation = OpWriteLine;
  return 0;
}

// Flush only hands the bytes to the kernel; fsync then waits for the device. The order matters, as
// fsync knows nothing of the buffer.
int CFileIO::Sync() {
  if (Flush()) return 1;
  if (::fsync(fd) != 0) return Fail(errno);
  return 0;
}

// Returns 1 when the file is there, if need be after the user agreed to restore the backup, and 0
// otherwise. It only sets fileName and opens nothing, so Open must follow.
int CFileIO::OpenOrRestore(const std::string& name, const std::string& backupName) {
  fileName = name;
  if (FileExists(name)) return 1;
  if (backupName.empty() || !FileExists(backupName)) return 0;
  std::string question = FormatText("File %s not found\n", name.c_str()) + kRestoreBackupQuestion;
  int answer = platform::Ui().MessageBox({question, platform::AppTitle(), platform::Buttons::YesNo,
                                          platform::Icon::Question, 0});
  if (answer != platform::IdYes) return 0;
  int moved = MoveFileIfFree(backupName, name);
  if (moved) return 1;
  platform::ShowMessage(FormatText("Restore of backup %s failed: %d", backupName.c_str(), moved),
                        platform::AppTitle(), platform::Buttons::Ok, platform::Icon::Error);
  return 0;
}

// Lets a caller enter a failure of its own, so that FormatError and ShowError can report it under
// this file's name.
void CFileIO::RecordFailure(int failedOperation, int errnoValue) {
  operation = failedOperation;
  Fail(errnoValue);
}

// Returns 0 on success, also when there was no file, whereas RenameTo returns 1 on success. Both
// work on the stored name and not on the open descriptor.
int CFileIO::Delete() { return DeleteFileIfPresent(fileName); }

int CFileIO::RenameTo(const std::string& newName) { return MoveFileIfFree(fileName, newName); }

// Gives the open file its final name and leaves it open. Buffered bytes are written first, so the
// file holds everything written so far when the name appears.
int CFileIO::Name(const std::string& name, bool replace) {
  if (!isOpen) return Fail(EBADF);
  if (Flush()) return 1;
  operation = OpClose;
  const std::string from = fileName;
  // Messages name the file as it was meant to be called.
  fileName = name;
  const std::string target = LocalPath(name);
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // AT_SYMLINK_FOLLOW is needed because the /proc entry is a symbolic link; without it the link
    // itself would be meant and not the open file.
    const auto link = [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW); };
    int linked = link();
    // linkat never replaces a name, so an existing target is removed and the link tried once more.
    // Without replace, EEXIST is reported as the failure.
    if (linked != 0 && errno == EEXIST && replace && ::unlink(target.c_str()) == 0) linked = link();
    if (linked != 0) return Fail(errno);
    unnamed = false;
    return 0;
  }
  // This is the normal case when Open fell back to a named file and the name did not change.
  if (from == name) return 0;
  // rename exchanges the target in one step, so the name is never absent in between.
  if (replace) return ::rename(LocalPath(from).c_str(), target.c_str()) == 0 ? 0 : Fail(errno);
  if (FileExists(name)) return Fail(EEXIST);
  if (!MoveFileIfFree(from, name)) return Fail(errno ? errno : EIO);
  return 0;
}

int CFileIO::FormatError(std::string& out) const {
  out = FormatText("Error %d file %s: %s", errorNumber, fileName.c_str(), FileOperationText(operation));
  return errorNumber;
}

int CFileIO::ShowError(const std::string& extraText, platform::Buttons buttons) {
  std::string text =
      FormatText("Error %d file %s\n%s", errorNumber, fileName.c_str(), FileOperationText(operation));
  text += '\n';
  // A known cause has its own text; without one the system's text for errorNumber is shown.
  text += cause != 0 ? FileCauseText(cause) : std::strerror(errorNumber);
  if (!extraText.empty()) text += '\n' + extraText;
  return platform::Ui().MessageBox({text, platform::AppTitle(), buttons, platform::Icon::Error, 0});
}

// --------------------------------------------------------- free functions

int FileExists(const std::string& path) {
  struct stat st;
  return ::stat(LocalPath(path).c_str(), &st) == 0 ? 1 : 0;
}

std::int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(LocalPath(path).c_str(), &st) != 0) return -1;
  return st.st_size;
}

// Returns 0 when the file is gone or was never there and 1 when removing it failed, with errno
// left for the caller.
int DeleteFileIfPresent(const std::string& path) {
  if (!FileExists(path)) return 0;
  return ::unlink(LocalPath(path).c_str()) == 0 ? 0 : 1;
}

// Returns 1 when the target exists at the end and 0 otherwise. It starts only if the source exists
// and the target does not.
int MoveFileIfFree(const std::string& from, const std::string& to) {
  if (!FileExists(from) || FileExists(to)) return 0;
  const std::string source = LocalPath(from);
  const std::string target = LocalPath(to);
  // Never replace a target that appeared in the meantime.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // EXDEV means another file system, where only a copy helps. EINVAL and ENOSYS mean that
    // RENAME_NOREPLACE is not supported; a hard link also refuses an existing target, and plain
    // rename is left for file systems without hard links.
    if (errno == EXDEV) {
      CopyAcross(source, target);
    } else if (errno == EINVAL || errno == ENOSYS) {
      if (::link(source.c_str(), target.c_str()) == 0) ::unlink(source.c_str());
      else if (errno != EEXIST && !FileExists(to)) ::rename(source.c_str(), target.c_str());
    }
  }
  return FileExists(to);
}

int InstallNewGeneration(const std::string& newFile, const std::string& path,
                         const std::string& backup) {
  // Returns 0 or an errno value. If there is no current file, the backup is left alone and the new
  // file simply takes the name.
  const std::string source = LocalPath(newFile);
  const std::string target = LocalPath(path);
  const std::string previous = LocalPath(backup);
  if (FileExists(path)) {
    // The old backup has to go first, because neither link nor MoveFileIfFree replaces a file.
    if (DeleteFileIfPresent(backup)) return errno ? errno : EIO;
    // The backup becomes a second name of the current file, then the new
    // file replaces the current name in one step.
    if (::link(target.c_str(), previous.c_str()) != 0) {
      if (errno == EEXIST) return EEXIST;
      // Without hard links the current file is moved away, so path has no file until the rename
      // below.
      if (!MoveFileIfFree(path, backup)) return errno ? errno : EIO;
    }
  }
  if (::rename(source.c_str(), target.c_str()) != 0) return errno ? errno : EIO;
  return 0;
}

// Creates the directories above the last component: for /a/b/c.dat these are /a and /a/b. Returns
// 1 when all of them exist, and 0 when one cannot be made or a file is in the way.
int MakePathDirectories(const std::string& path) {
  const std::string local = LocalPath(path);
  for (std::size_t i = 1; i < local.size(); ++i) {
    if (local[i] != '/' || local[i - 1] == ':' || local[i - 1] == '/') continue;
    const std::string part = local.substr(0, i);
    struct stat st;
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return 0;
      continue;
    }
    // EEXIST is accepted because another process may have made the directory since the stat.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return 0;
  }
  return 1;
}

namespace {

// An empty directory stands for FILES, giving FILES/. Otherwise one separator is added if missing,
// so data and data/ both give data/.
std::string DirectoryPrefix(const std::string& directory) {
  std::string prefix = directory.empty() ? std::string("FILES") : LocalPath(directory);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  return prefix;
}

// Copies text into the caller's buffer, or into own when out is null, and returns the buffer used.
// A longer text is cut to outSize - 1 characters and ended with a zero.
char* CopyOut(char* out, std::size_t outSize, char* own, std::size_t ownSize, const std::string& text) {
  if (!out) {
    out = own;
    outSize = ownSize;
  }
  if (outSize == 0) return out;
  std::size_t n = std::min(text.size(), outSize - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return out;
}

}  // namespace

// An absolute name ignores directory. An empty directory with users and dat gives FILES/users.dat;
// an empty extension adds no dot.
std::string MakeDataPath(const std::string& directory, const std::string& name,
                         const std::string& extension) {
  std::string path = IsAbsolutePath(name) ? LocalPath(name) : DirectoryPrefix(directory) + LocalPath(name);
  if (!extension.empty()) path += '.' + extension;
  return path;
}

// Directory data, number 42, extension dat and letter F give data/F0000042.dat. Seven digits are a
// minimum, so 12345678 keeps all eight.
std::string MakeNumberedFileName(const std::string& directory, long number,
                                 const std::string& extension, char letter) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%07ld", number);
  return DirectoryPrefix(directory) + letter + digits + '.' + extension;
}

char* MakeDataPath(char* out, std::size_t outSize, const char* directory, const char* name,
                   const char* extension) {
  // Used when out is null; the next such call overwrites it, so the result must be copied if it is
  // needed longer.
  static char own[4096];
  return CopyOut(out, outSize, own, sizeof own,
                 MakeDataPath(directory ? directory : "", name ? name : "", extension ? extension : ""));
}

char* MakeNumberedFileName(char* out, std::size_t outSize, const char* directory, long number,
                           const char* extension, char letter) {
  // Separate from the buffer of MakeDataPath, so one result of each can be held at the same time.
  static char own[4096];
  return CopyOut(out, outSize, own, sizeof own,
                 MakeNumberedFileName(directory ? directory : "", number, extension ? extension : "", letter));
}
