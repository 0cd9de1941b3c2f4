/*
 * Keeps a file as a head followed by checksummed batches, with `end` marking the byte after the
 * last whole batch. Loading runs Replay, then NextBatch until it returns false, then EndReplay;
 * each batch that checks out moves `end` forward. Saving runs Begin, Append and then Commit or
 * Abandon, and starts from the `end` that the replay left. An existing journal must therefore be
 * replayed before it is added to: with `end` still 0, Begin takes the path for a new one.
 */
#include "articles/ArticleIndexJournal.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kCheckChunk = 1 << 20;

// The mark is left out because NextBatch compares it directly, and crc because a checksum cannot
// cover itself.
unsigned long CrcOfFields(unsigned long crc, const JOURNALBATCH& b) {
  const std::uint32_t fields[4] = {b.bytes, b.records, b.nextId, b.stamp};
  return crc32(crc, reinterpret_cast<const Bytef*>(fields), sizeof fields);
}

// A new file's name lasts a crash of the machine only once its directory
// is on disk too.
void SyncDirectoryOf(const std::string& path) {
  const std::string local = LocalPath(path);
  const std::size_t slash = local.rfind('/');
  // "a/b" gives "a", "b" gives ".", and "/b" gives "/", since an empty name could not be opened.
  const std::string dir = slash == std::string::npos ? "." : local.substr(0, slash ? slash : 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void ArticleJournal::Configure(const std::string& journalPath, std::uint32_t groupNumber) {
  file.Close();
  path = journalPath;
  group = groupNumber;
  end = size = written = 0;
  batching = false;
}

// On success the file stays open, and NextBatch reads through it.
bool ArticleJournal::ReadHead() {
  JOURNALHDR h{};
  if (file.Open(path, ReadShared) || file.GetSize() < static_cast<std::int64_t>(sizeof h) ||
      file.ReadAt(0, &h, sizeof h))
    return false;
  return h.signature == kJournalSignature && h.version == kJournalVersion && h.group == group;
}

bool ArticleJournal::Replay() {
  file.Close();
  end = 0;
  if (!FileExists(path)) return false;
  if (!ReadHead()) {
    file.Close();
    DeleteFileIfPresent(path);
    return false;
  }
  size = file.GetSize();
  end = sizeof(JOURNALHDR);
  return true;
}

bool ArticleJournal::NextBatch(JOURNALBATCH& batch, std::int64_t& recordsAt) {
  const std::int64_t head = sizeof(JOURNALBATCH);
  if (end + head > size || file.ReadAt(end, &batch, sizeof batch)) return false;
  // Checked before the bytes are read: with size 100 and `end` 16, at most 60 may follow the
  // 24-byte head.
  if (batch.mark != kJournalBatchMark || batch.bytes > size - end - head) return false;
  std::vector<unsigned char> chunk(std::min<std::size_t>(batch.bytes, kCheckChunk));
  unsigned long crc = crc32(0L, Z_NULL, 0);
  for (std::int64_t at = end + head, left = batch.bytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
    if (file.ReadAt(at, chunk.data(), n)) return false;
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    at += static_cast<std::int64_t>(n);
    left -= static_cast<std::int64_t>(n);
  }
  // `end` moves only past this test, so a bad batch leaves it at the last good one, where Begin
  // later cuts the file.
  if (static_cast<std::uint32_t>(CrcOfFields(crc, batch)) != batch.crc) return false;
  recordsAt = end + head;
  end = recordsAt + batch.bytes;
  return true;
}

void ArticleJournal::EndReplay(std::int64_t cut) {
  // A cut can only lower `end`; the default of -1 keeps every batch accepted.
  if (cut >= 0 && cut < end) end = cut;
  file.Close();
}

int ArticleJournal::Begin() {
  file.Close();
  written = 0;
  crc = crc32(0L, Z_NULL, 0);
  if (end == 0) {
    const JOURNALHDR h{kJournalSignature, kJournalVersion, group, 0};
    if (file.Open(path, CreateWrite) || file.WriteAt(0, &h, sizeof h) || file.Sync()) {
      file.Close();
      DeleteFileIfPresent(path);
      return 1;
    }
    SyncDirectoryOf(path);
    end = sizeof h;
  } else if (file.Open(path, WriteExisting)) {
    return 1;
  } else if (::truncate(LocalPath(path).c_str(), end) != 0) {
    // A tail left by a save cut short goes before anything follows it.
    file.RecordFailure(OpWrite, errno);
    file.Close();
    return 1;
  }
  batching = true;
  return 0;
}

int ArticleJournal::Append(const void* data, std::size_t length) {
  // Leaves a gap for the batch head: with `end` at 16, the first record goes to 16 + 24 + 0 = 40.
  if (file.WriteAt(end + static_cast<std::int64_t>(sizeof(JOURNALBATCH)) + written, data, length)) return 1;
  crc = crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(length));
  written += static_cast<std::int64_t>(length);
  return 0;
}

int ArticleJournal::Commit(std::uint32_t records, std::uint32_t nextId, std::uint32_t stamp) {
  JOURNALBATCH b{kJournalBatchMark, static_cast<std::uint32_t>(written), records, 0, nextId, stamp};
  b.crc = static_cast<std::uint32_t>(CrcOfFields(crc, b));
  // One sync covers records and head. `end` advances only when all three calls succeed; otherwise
  // InBatch stays true until Abandon.
  if (file.WriteAt(end, &b, sizeof b) || file.Sync() || file.Close()) return 1;
  end += static_cast<std::int64_t>(sizeof b) + written;
  batching = false;
  return 0;
}

void ArticleJournal::Abandon() {
  batching = false;
  file.Close();
  // Its records must not meet a later batch's head.
  if (end > 0) ::truncate(LocalPath(path).c_str(), end);
}

void ArticleJournal::Remove() {
  file.Close();
  batching = false;
  DeleteFileIfPresent(path);
  // Makes the next Begin create a new file with its own head.
  end = 0;
}
