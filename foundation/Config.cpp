/*
 * Keeps the program's settings in one fixed-layout record, loads it through a table file, converts
 * older layouts in place and writes it back. Load either builds a default record or reads the
 * files, and TakeHeader checks what was read and runs Upgrade on it. Changes go into the record
 * and call MarkChanged, without which Save writes nothing. Save also keeps a clear proxy password
 * out of the file. The functions at the end read and set single fields by name, using their
 * offsets in the record.
 */
#include "foundation/Config.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/Confirmations.h"
#include "foundation/Panic.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UiHost.h"

// The record's bytes are used in place as numbers, while ReadUnsigned and WriteUnsigned put the
// low byte first. The two agree only in this byte order.
static_assert(std::endian::native == std::endian::little, "stored records are little-endian");

namespace {

constexpr const char* kModule = "Config";
constexpr const char* kProxyPurpose = "proxy password";
constexpr std::size_t kOldProxyOffset = 2190;  // where older layouts began the proxy host
constexpr std::size_t kProxyBlockSize = 130;   // host, port, user id and password

const TableFileKind kConfigKind = [] {
  TableFileKind kind{"CONFIGS", kConfigSignature};
  kind.headerSize = sizeof(CONFIG);
  kind.headerBlockSize = kConfigBlockSize;
  kind.olderHeaderBlockSize = kConfigOlderBlockSize;
  return kind;
}();

CConfig* theConfig = nullptr;
// A static inside a function is built at the first call, so a sheet can be installed at any time
// during start-up. An empty one means that there is nothing to show, and callers test for that.
CConfig::Sheet& InstalledSheet() {
  static CConfig::Sheet sheet;
  return sheet;
}
CConfig::BarsChanged& BarsHandler() {
  static CConfig::BarsChanged handler;
  return handler;
}

// Defaults of the window slots: flags, showCmd, min x, min y, max x, max y,
// left, top, right, bottom.
constexpr PLACEMENT kDefaultPlacements[9] = {
    {1, 1, 96, 408, -4, -3, 25, -3, 647, 485},     // 1 main frame
    {0, 1, 96, 324, -4, -23, -6, 240, 617, 403},   // 2 status window
    {0, 1, 21, 324, -4, -23, -4, -22, 620, 266},   // 3 group window
    {2, 3, 21, 324, -4, -23, -4, -4, 617, 318},    // 4 articles window
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                // 5 not used
    {2, 3, 21, 324, -4, -23, 92, 138, 628, 365},   // 6 reading window
    {2, 3, 21, 324, -4, -23, 139, 65, 614, 329},   // 7 compose and edit window
    {2, 3, 21, 324, -4, -23, -4, -4, 617, 318},    // 8 outbox window
    {2, 3, 21, 324, -4, -23, 139, 65, 614, 329},   // 9 e-mail compose window
};

template <std::size_t N>
void SetText(char (&field)[N], const char* text) {
  // Clearing the whole field removes the tail of a longer old text. As at most N - 1 characters
  // are copied, the last byte stays zero and longer text is cut.
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

std::uint32_t NowSeconds() { return static_cast<std::uint32_t>(platform::Now()); }

// The older disk-watch bits (enable, stop) of drives C to H.
struct OldDiskPair {
  int enableBit, stopBit, drive;
};
// Drives are counted from A = 1, so 3 is C. The order here is the order in which Upgrade fills the
// rows.
constexpr OldDiskPair kOldDiskPairs[] = {{15, 14, 3}, {13, 12, 4}, {11, 10, 5}, {9, 8, 6}, {7, 6, 7}, {5, 4, 8}};

// Whether a stored image uses the older layout with the proxy block four
// bytes lower.
bool ProxyBlockIsLow(const std::uint8_t* image) {
  std::uint32_t commFlags;
  // Copied out because the image is a plain byte array, which need not be aligned for a 32-bit
  // read.
  std::memcpy(&commFlags, image + offsetof(CONFIG, CommFlags), 4);
  // Either sign is enough: the old flag, or a byte above 32 (a blank) where the older layouts had
  // the first character of the proxy host.
  return (commFlags & kCommOldProxyDefault) || image[kOldProxyOffset] > 32;
}

// Slots count from 1, so the array index is the slot minus 1.
bool ValidSlot(int slot) { return slot >= 1 && slot <= 9; }

// Composing limits and the directories, shared by a new record and the
// sheet's reset. The directories are relative to the data directory, which
// is the working directory.
void SetComposeAndDirectoryDefaults(CONFIG& c) {
  SetText(c.QuotePrefix, "> ");
  c.MaxIncludedLines = 200;
  c.LinesPerPost = 15000;
  c.TextPartMode = 1;
  c.CrosspostLimit1 = 31;
  c.CrosspostLimit2 = 4;
  SetText(c.FilesDir, "FILES");
  SetText(c.BinaryDecodeDir, "FILES\\BINARIES");
  SetText(c.SavedFilesDir, "FILES\\BINARIES");
  SetText(c.PanicsDir, "FILES\\PANICS");
}

}  // namespace

// ---------------------------------------------------------------- records

void MakeDefaultConfig(CONFIG& c) {
  // Fields not set below stay zero, which for text means empty.
  std::memset(&c, 0, sizeof c);
  c.signature = kConfigSignature;
  c.version = kTableVersion;
  c.InstanceNumber = NowSeconds();
  c.StartTime = c.InstanceNumber;
  c.Flags = 0xF2C00000u;
  c.DiskWatch[0] = 3;
  c.DiskWatch[1] = 4;
  c.YieldFactor = 64;
  c.CommPort = 0;
  c.MaxSessions = 6;
  c.NextFileNumber = 1;
  c.StatusLogLines = 100;
  c.DcdReconnectDelay = 30;
  for (int slot = 1; slot <= 9; ++slot) c.WindowPlacement[slot - 1] = DefaultPlacement(slot);
  // With kCommSlots89Set in place, Upgrade leaves the placements of slots 8 and 9 alone.
  c.CommFlags = kCommSlots89Set | kCommConnectOnDcd;
  c.SaveArticleFlags = kSaveArticleDefaults;
  SetText(c.SaveSeparator, "========");
  // A new record must be usable before the sheet has been confirmed (the
  // headless tool never shows it).
  SetComposeAndDirectoryDefaults(c);
}

void ResetConfigToDefaults(CONFIG& copy, const CONFIG& current) {
  // `copy` and `current` must be two different records, because `copy` is wiped before anything is
  // read from `current`. Names, servers and proxy fields are not carried over and come out empty.
  std::memset(&copy, 0, sizeof copy);
  copy.signature = kConfigSignature;
  copy.version = kTableVersion;
  std::memcpy(copy.WindowPlacement, current.WindowPlacement, sizeof copy.WindowPlacement);
  // What names this installation and this run, and the work-file numbers
  // already handed out, stay: a rewound number could overwrite live files.
  copy.InstanceNumber = current.InstanceNumber;
  copy.StartTime = current.StartTime;
  copy.NextFileNumber = current.NextFileNumber;
  // The disk rows of a new record, built now (rows rebuilt from older bits
  // at the next load would undo what the user chooses after Defaults).
  copy.Flags = 0x8F8C0000u | kCfgDiskRowsBuilt;
  copy.DiskWatch[0] = 3;
  copy.DiskWatch[1] = 4;
  // The placements are the current ones: slots 8 and 9 are not reset at load.
  copy.CommFlags = 0x0800C040u | kCommSlots89Set;
  copy.PostingFlags = kPostIncludeText;
  copy.MaxSessions = 6;
  copy.CommPort = 0;
  copy.YieldFactor = 64;
  copy.StatusLogLines = 100;
  copy.DcdReconnectDelay = 30;
  copy.BinaryPostMode = 0;
  copy.SaveArticleFlags = kSaveArticleDefaults;
  SetText(copy.SaveSeparator, "========");
  SetComposeAndDirectoryDefaults(copy);
}

// A slot outside 1 to 9 gives an all-zero placement, which IsPlacementEmpty reports as empty, just
// like the unused slot 5.
PLACEMENT DefaultPlacement(int slot) {
  return ValidSlot(slot) ? kDefaultPlacements[slot - 1] : PLACEMENT{};
}

bool IsPlacementEmpty(const PLACEMENT& p) { return p.flags == 0 && p.showCmd == 0; }

// Each answer takes two bits, four to a byte, the first in the top bits. Only the low byte of the
// code counts: 0x4400B3 gives entry 179, so byte 44 (179 / 4) with shift 0 (179 & 3 is 3). Codes
// with the same low byte share one answer.
int ReadConfirmSlot(const std::uint8_t answers[64], int code) {
  const int entry = code & 0xFF;
  const int shift = 6 - 2 * (entry & 3);
  return (answers[entry >> 2] >> shift) & 3;
}

void WriteConfirmSlot(std::uint8_t answers[64], int code, int answer) {
  const int entry = code & 0xFF;
  const int shift = 6 - 2 * (entry & 3);
  std::uint8_t& byte = answers[entry >> 2];
  // Both bits are cleared before the new ones go in, so the three neighbours in the byte survive.
  // Entry 1 has shift 4, and answer 2 turns 0xFF into 0xEF.
  byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | ((answer & 3) << shift));
}

// ---------------------------------------------------------------- CConfig

CConfig::CConfig() : table(kConfigKind, *this) {
  // The table needs its paths before Load reads through it.
  table.SetPaths(kConfigDataName, kConfigBackupName);
  Load();
}

CConfig::~CConfig() {
  // Only the installed object clears the pointer, so destroying another one does not uninstall it.
  if (theConfig == this) theConfig = nullptr;
}

void CConfig::Load() {
  // Results of an earlier load are dropped first, as the tests below and AfterFailedLoad read
  // them.
  configurationNeeded = false;
  loadFailed = 0;
  loadProblem.clear();
  clearPasswordSeen = false;
  // Either file is enough to take the loading path; a backup alone is not a first start.
  if (!FileExists(kConfigDataName) && !FileExists(kConfigBackupName)) {
    // A first start: the new record stays in memory until it is saved, so a
    // first configuration the user cancels leaves no file behind.
    ClearTable();
    InitNewHeader();
    Upgrade();
    MarkChanged();
    return;
  }
  table.Load();
  // The defaults put in place after a failure ask for configuration, and the next line would
  // overwrite that with the bit from their flags.
  if (loadFailed) return;
  configurationNeeded = (record.Flags & kCfgConfigurationNeeded) != 0;
  ProtectClearProxyPassword();
}

void CConfig::ClearTable() { std::memset(&record, 0, sizeof record); }

void CConfig::InitNewHeader() {
  MakeDefaultConfig(record);
  configurationNeeded = true;
}

int CConfig::TakeHeader(const TableLayout& layout) {
  if (record.signature != kConfigSignature) {
    char text[64];
    std::snprintf(text, sizeof text, "not a configuration file (signature 0x%08x)", record.signature);
    loadProblem = text;
    return HeaderRejected;
  }
  if (layout.older) {
    // A file of the older, shorter size, or a cut-off current one: take
    // every byte of the record that is there.
    const std::int64_t size = FileSize(kConfigDataName);
    if (size > layout.headerBlockSize) {
      // Capped at the size of the record, so a longer file cannot write past it.
      const std::size_t have = static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof record));
      CFileIO rest;
      const std::size_t from = static_cast<std::size_t>(layout.headerBlockSize);
      // Open and ReadAt return nonzero on failure. Only the part after the block already in the
      // record is read, to the same offset it has in the file.
      if (rest.Open(kConfigDataName, ReadShared) ||
          rest.ReadAt(static_cast<std::int64_t>(from), reinterpret_cast<char*>(&record) + from, have - from)) {
        loadProblem = "CONFIGS.DAT cannot be read";
        return HeaderRejected;
      }
      rest.Close();
    }
    // Marked so that the next save writes the record in the current size.
    MarkChanged();
  }
  Upgrade();
  return HeaderAccepted;
}

void CConfig::Upgrade() {
  CONFIG& c = record;
  // The record as it came in, compared at the end to learn whether a step changed anything. The
  // conversions stand behind tests of a flag, a zero field or the proxy layout, so that current
  // values are kept.
  std::uint8_t image[sizeof(CONFIG)];
  std::memcpy(image, &c, sizeof image);

  if (c.InstanceNumber == 0) c.InstanceNumber = NowSeconds();
  if (!(c.CommFlags & kCommSlots89Set)) {
    c.WindowPlacement[kSlotOutbox - 1] = DefaultPlacement(kSlotOutbox);
    c.WindowPlacement[kSlotComposeEmail - 1] = DefaultPlacement(kSlotComposeEmail);
    c.CommFlags |= kCommSlots89Set;
  }
  if (c.DcdReconnectDelay == 0) c.DcdReconnectDelay = 30;
  if (!(c.Flags & kCfgDiskRowsBuilt)) {
    std::memset(c.DiskWatch, 0, sizeof c.DiskWatch);
    int row = 0;
    for (const auto& pair : kOldDiskPairs) {
      if (!(c.Flags & (1u << pair.enableBit))) continue;
      // Enabled drives fill the rows from the top without gaps, and 0x80 carries the stop bit. If
      // only bits 13 and 12 are set, the first row becomes 0x84: drive 4 with stop.
      c.DiskWatch[row++] = static_cast<std::uint8_t>(pair.drive | ((c.Flags & (1u << pair.stopBit)) ? 0x80 : 0));
    }
    // The old bits go and the flag is set, so the rows are built once and later changes to them
    // last.
    c.Flags = (c.Flags & ~kCfgOldDiskBits) | kCfgDiskRowsBuilt;
  }
  if (ProxyBlockIsLow(reinterpret_cast<const std::uint8_t*>(&c))) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&c);
    // Bytes 2190 to 2319 move to 2194 to 2323. The ranges overlap, which memmove allows and memcpy
    // does not.
    std::memmove(bytes + kOldProxyOffset + 4, bytes + kOldProxyOffset, kProxyBlockSize);
    c.ProxyMode = 1;
    c.ProxyFlags = 1;
    if (c.CommFlags & kCommOldProxyDefault) {
      // The old bit moves to ProxyFlags as 0x8000. Left in CommFlags, it would make
      // ProxyBlockIsLow true again and the block would be shifted a second time at the next load.
      c.CommFlags &= ~kCommOldProxyDefault;
      c.ProxyFlags = 0x8001;
    }
  }
  if (!(c.SaveArticleFlags & (1u << 27))) {
    c.SaveArticleFlags = kSaveArticleDefaults;
    SetText(c.SaveSeparator, "========");
  }
  // An upgraded record is written back at the next save.
  if (std::memcmp(image, &c, sizeof image) != 0) MarkChanged();
  // Set after the comparison, so that a new start time alone does not cause a write.
  c.StartTime = NowSeconds();
}

void CConfig::AfterFailedLoad() {
  // The unreadable file stays as it is until a save replaces it (and then
  // keeps it as CONFIGS.BAD); meanwhile the defaults keep the program usable.
  MakeDefaultConfig(record);
  configurationNeeded = true;
  // Stays set until a save succeeds.
  loadFailed = 1;
  // TakeHeader may have left a more exact reason, which is kept. Otherwise the size of the file
  // chooses the text.
  if (loadProblem.empty()) {
    const std::int64_t size = FileSize(kConfigDataName);
    if (size < 0) loadProblem = "CONFIGS.DAT cannot be created";
    else if (size < kConfigOlderBlockSize)
      loadProblem = "CONFIGS.DAT is too short (" + std::to_string(size) + " bytes)";
    else loadProblem = "CONFIGS.DAT cannot be read";
  }
}

void CConfig::ProtectClearProxyPassword() {
  // An empty field and one that already refers to the secret store need nothing.
  if (record.ProxyPassword[0] == 0 || platform::IsSecretReference(record.ProxyPassword)) return;
  // A password in the clear from an older file: accepted, and from now on
  // kept in the secret store.
  clearPasswordSeen = true;
  // The field may be full to its last byte without a closing zero, so its length is bounded by
  // strnlen.
  std::string secret(record.ProxyPassword, strnlen(record.ProxyPassword, sizeof record.ProxyPassword));
  // Only a successful change needs writing back. After a failure Save tries again, and blanks what
  // is still in the clear.
  if (platform::ProtectSecretField(record.ProxyPassword, sizeof record.ProxyPassword, kProxyPurpose, secret))
    MarkChanged();
}

int CConfig::Save() {
  // An unchanged record counts as saved.
  if (!IsChanged()) return 0;
  ProtectClearProxyPassword();
  // Never write a password in the clear: when the store is out of reach the
  // field is written empty and the password lasts for this run only.
  char keep[sizeof record.ProxyPassword];
  std::memcpy(keep, record.ProxyPassword, sizeof keep);
  const bool clear = keep[0] != 0 && !platform::IsSecretReference(keep);
  if (clear) std::memset(record.ProxyPassword, 0, sizeof record.ProxyPassword);
  const int failed = table.Save();
  // Put back whether or not the write succeeded, so the running program keeps its password.
  if (clear) std::memcpy(record.ProxyPassword, keep, sizeof keep);
  if (!failed) {
    loadFailed = 0;
    // Runs only after a successful save, when the field has its final form for this save and can
    // replace the one in the backup.
    ScrubBackupPassword();
  }
  return failed;
}

// The backup is the previous file as it was; a password it holds in the
// clear is replaced by the current field.
void CConfig::ScrubBackupPassword() {
  // Without a clear password met since the last load, the backup is not opened at all.
  if (!clearPasswordSeen) return;
  const std::int64_t size = FileSize(kConfigBackupName);
  if (size < static_cast<std::int64_t>(sizeof(CONFIG))) return;
  std::uint8_t image[sizeof(CONFIG)];
  CFileIO file;
  if (file.Open(kConfigBackupName, ReadWrite) || file.ReadAt(0, image, sizeof image)) return;
  // A backup in the low layout holds the password four bytes lower, like the rest of its proxy
  // block.
  const std::size_t at = ProxyBlockIsLow(image) ? offsetof(CONFIG, ProxyPassword) - 4 : offsetof(CONFIG, ProxyPassword);
  char* field = reinterpret_cast<char*>(image + at);
  if (field[0] != 0 && !platform::IsSecretReference(field)) {
    char replacement[sizeof record.ProxyPassword] = {};
    // Only a reference may be copied into the backup. If the store did not take the password,
    // zeros are written instead.
    if (platform::IsSecretReference(record.ProxyPassword))
      std::memcpy(replacement, record.ProxyPassword, sizeof replacement);
    file.WriteAt(static_cast<std::int64_t>(at), replacement, sizeof replacement);
    file.Sync();
  }
  // The flag is lowered nowhere else but in Load, so a backup that could not be opened or read is
  // tried again after the next successful save.
  if (file.Close() == 0) clearPasswordSeen = false;
}

// Returns the live record, which this object owns, or null when the user cancels or declines.
// Callers must handle null. Without an installed sheet the first question is skipped and the
// defaults are returned, unless the identity is required.
CONFIG* CConfig::GetConfig(int requireIdentity) {
  if (configurationNeeded && InstalledSheet()) {
    if (EditConfig() != platform::IdOk) {
      platform::ShowMessage("You must configure your News Client");
      return nullptr;
    }
  }
  if (requireIdentity) {
    // A loop, because the sheet can be confirmed with one of the two fields still empty.
    while (record.EmailAddress[0] == 0 || record.SmtpServer[0] == 0) {
      if (CConfirm::Ask(0x4400B3) != 1) return nullptr;
      if (EditConfig() != platform::IdOk) return nullptr;
    }
  }
  return &record;
}

void CConfig::SetSheet(Sheet sheet) { InstalledSheet() = std::move(sheet); }
void CConfig::SetBarsChangedHandler(BarsChanged handler) { BarsHandler() = std::move(handler); }

int CConfig::EditConfig() {
  if (!InstalledSheet()) return 2;
  // The sheet edits a copy, so cancelling leaves the record as it was.
  CONFIG copy = record;
  const std::int32_t openedWith = copy.NextFileNumber;
  const int result = InstalledSheet()(copy);
  if (result != platform::IdOk) return result;
  // Numbers handed out while the sheet was open are not handed out again.
  if (copy.NextFileNumber == openedWith) copy.NextFileNumber = record.NextFileNumber;
  // Taken before the record is replaced, because the handler below gets both the old and the new
  // flags.
  const std::uint32_t oldFlags = record.Flags;
  copy.signature = kConfigSignature;
  copy.version = kTableVersion;
  copy.Flags &= ~kCfgConfigurationNeeded;
  record = copy;
  configurationNeeded = false;
  MarkChanged();
  Save();
  // XOR leaves the bits that differ, so the handler runs only if a bar bit changed. It comes last,
  // when the new record is in place.
  if (((oldFlags ^ record.Flags) & kCfgBarBits) && BarsHandler()) BarsHandler()(oldFlags, record.Flags);
  return result;
}

std::string CConfig::FilesDirectory() const {
  return std::string(record.FilesDir, strnlen(record.FilesDir, sizeof record.FilesDir));
}

long CConfig::AllocateFileNumber() {
  const long number = TakeFileNumber(true);
  // Saved before the number is returned, so that the next run starts after it.
  Save();
  return number;
}

// Neither looks up names nor writes the file. The record is only marked, and the new number
// reaches the disk with a later Save.
long CConfig::AllocateFileNumberUnsaved() { return TakeFileNumber(false); }

long CConfig::TakeFileNumber(bool checkNames) {
  const std::string dir = FilesDirectory();
  long number = numbersInUse.FirstFree(dir, record.NextFileNumber);
  // Numbers taken outside transfers are few: those are also looked up name
  // by name, so a post or log file another run made just now is never hit.
  while (checkNames && FileNumbersInUse::Taken(dir, number)) {
    // A name that turns out to be taken shows that the remembered numbers are out of date, so they
    // are dropped before the search goes on one higher.
    numbersInUse.Forget();
    number = numbersInUse.FirstFree(dir, number + 1);
  }
  // The next search starts behind this number: after 57 is handed out, the record holds 58.
  record.NextFileNumber = static_cast<std::int32_t>(number + 1);
  MarkChanged();
  return number;
}

void CConfig::SetLocalHost(const char* name, std::uint32_t value) {
  // A null name or a zero address leaves the stored one unchanged.
  if (name) SetText(record.LocalHostName, name);
  if (value) record.LocalAddress = value;
  MarkChanged();
  Save();
}

// The made-up name is stored in the record, so later calls return the same one. It is marked but
// not saved here. The pointer leads into the record and shows any later change of the field.
const char* CConfig::GetLocalHostName() {
  if (record.LocalHostName[0] == 0) {
    std::snprintf(record.LocalHostName, sizeof record.LocalHostName, "never.on%ld.connected",
                  static_cast<long>(platform::Now()));
    MarkChanged();
  }
  return record.LocalHostName;
}

void CConfig::SetFlags(std::uint32_t set, std::uint32_t clear) {
  // Clearing comes last, so a bit given in both masks ends up off.
  record.Flags = (record.Flags | set) & ~clear;
  MarkChanged();
  Save();
}

namespace {

// The configuration bit behind a special code, or null.
std::uint32_t* SpecialBit(CONFIG& c, int code, std::uint32_t& bit) {
  // These three questions have a single bit each, in three different flag words, instead of a
  // two-bit slot. `bit` is set only when the code matches.
  switch (code) {
    case kConfirmDcdDropped: bit = kCommPopupDcdLoss; return &c.CommFlags;
    case kConfirmDiskFull: bit = kCfgPopupDiskFull; return &c.Flags;
    case kConfirmIncludeHeaders: bit = kPostPromptHeaders; return &c.PostingFlags;
  }
  return nullptr;
}

}  // namespace

int CConfig::GetConfirmAnswer(int code) const {
  std::uint32_t bit = 0;
  // The cast only lets const and non-const callers share SpecialBit; nothing is written through
  // the pointer. One bit cannot hold more than ask or no, so any other answer stored for these
  // codes reads back as kAnswerNo.
  if (const std::uint32_t* word = SpecialBit(const_cast<CONFIG&>(record), code, bit))
    return (*word & bit) ? kAnswerAsk : kAnswerNo;
  return ReadConfirmSlot(record.ConfirmAnswers, code);
}

void CConfig::SetConfirmAnswer(int code, int answer) {
  std::uint32_t bit = 0;
  if (std::uint32_t* word = SpecialBit(record, code, bit)) {
    // "Ask" turns the question back on; any remembered answer turns it off.
    if (answer == kAnswerAsk) *word |= bit;
    else *word &= ~bit;
  } else {
    WriteConfirmSlot(record.ConfirmAnswers, code, answer);
  }
  MarkChanged();
  Save();
}

void CConfig::StorePlacement(int slot, const PLACEMENT& placement) {
  // A wrong slot would index outside the array, so it is reported and the record stays unchanged.
  if (!ValidSlot(slot)) {
    Panic(kModule, __LINE__, PanicWarning, 160002, 1, slot);
    return;
  }
  record.WindowPlacement[slot - 1] = placement;
  MarkChanged();
}

void CConfig::StorePlacementAndSave(int slot, const PLACEMENT& placement) {
  StorePlacement(slot, placement);
  // Runs even if the slot was refused, and then writes only what was already marked.
  Save();
}

bool CConfig::GetPlacement(int slot, PLACEMENT& placement) const {
  if (!ValidSlot(slot)) {
    Panic(kModule, __LINE__, PanicWarning, 160003, 1, slot);
    return false;
  }
  // The placement is filled in even when it is empty; false then tells the caller not to use it.
  // For a wrong slot it is not touched.
  placement = record.WindowPlacement[slot - 1];
  return !IsPlacementEmpty(placement);
}

bool CConfig::GetProxyPassword(std::string& password) const {
  return platform::ResolveSecretField(record.ProxyPassword, sizeof record.ProxyPassword, password);
}

// Returns 0 once the password is protected and the record saved. It returns 1 if the text is too
// long or the store fails, else the result of Save.
int CConfig::SetProxyPassword(const std::string& password) {
  if (password.size() >= sizeof record.ProxyPassword) return 1;
  if (!platform::ProtectSecretField(record.ProxyPassword, sizeof record.ProxyPassword, kProxyPurpose, password))
    return 1;
  MarkChanged();
  return Save();
}

// Null until SetTheConfig is called, and again after the installed object is destroyed. The
// pointer does not own it.
CConfig* TheConfig() { return theConfig; }
void SetTheConfig(CConfig* config) { theConfig = config; }

// ---------------------------------------------------------------- named fields

const std::vector<ConfigField>& ConfigFields() {
  using K = ConfigFieldKind;
// Name, offset and width come from the struct itself, so the list follows a field that moves or
// changes size.
#define QF(name, kind, ro) ConfigField{#name, offsetof(CONFIG, name), sizeof(CONFIG::name), kind, ro}
// A placement is ten 32-bit numbers, 40 bytes, so slot 3 begins 80 bytes into the array.
#define QP(n) ConfigField{"WindowPlacement" #n, offsetof(CONFIG, WindowPlacement) + 40 * (n - 1), 40, K::Placement, false}
  // Built once and kept, so the pointers FindConfigField returns stay valid.
  static const std::vector<ConfigField> fields = {
      QF(signature, K::Hex, true), QF(version, K::Unsigned, true), QF(Flags, K::Hex, false),
      QF(StatusView, K::Unsigned, false), QF(MaxSessions, K::Signed, false), QF(YieldFactor, K::Signed, false),
      QF(CommPort, K::Signed, false), QF(StartTime, K::Unsigned, true), QF(NextFileNumber, K::Signed, false),
      QP(1), QP(2), QP(3), QP(4), QP(5), QP(6), QP(7), QP(8), QP(9),
      QF(FullName, K::Text, false), QF(EmailAddress, K::Text, false), QF(SmtpServer, K::Text, false),
      QF(Organization, K::Text, false), QF(ReplyTo, K::Text, false), QF(LocalHostName, K::Text, false),
      QF(LocalAddress, K::Hex, false), QF(SignatureFile, K::Text, false), QF(StatusLogLines, K::Signed, false),
      QF(ResourceKind, K::Signed, false), QF(BinaryDecodeDir, K::Text, false), QF(PanicsDir, K::Text, false),
      QF(SavedFilesDir, K::Text, false), QF(FilesDir, K::Text, false), QF(PostingFlags, K::Hex, false),
      QF(LegacyFrom, K::Text, false), QF(LegacyOrganization, K::Text, false), QF(LegacyReplyTo, K::Text, false),
      QF(LegacySignatureFile, K::Text, false), QF(QuotePrefix, K::Text, false),
      QF(MaxIncludedLines, K::Signed, false), QF(BinaryPostMode, K::Signed, false),
      QF(LinesPerPost, K::Signed, false), QF(TextPartMode, K::Signed, false),
      QF(CrosspostLimit1, K::Signed, false), QF(CrosspostLimit2, K::Signed, false), QF(CommFlags, K::Hex, false),
      QF(LegacyHeader1, K::Text, false), QF(LegacyHeader2, K::Text, false), QF(LegacyHeader3, K::Text, false),
      QF(LegacyGroupBytes, K::Bytes, false), QF(TimeZone, K::Text, false), QF(SmtpTlsMode, K::Unsigned, false),
      QF(SmtpPinnedSha256, K::Bytes, false), QF(WorkFileCapMiB, K::Unsigned, false),
      QF(DiskWatch, K::Bytes, false),
      QF(InstanceNumber, K::Unsigned, false), QF(DcdReconnectDelay, K::Unsigned, false),
      QF(ConfirmAnswers, K::Bytes, false), QF(ProxyMode, K::Unsigned, false), QF(ProxyFlags, K::Hex, false),
      QF(ProxyHost, K::Text, false), QF(ProxyPort, K::Unsigned, false), QF(ProxyUser, K::Text, false),
      QF(ProxyPassword, K::Secret, false), QF(SaveArticleFlags, K::Hex, false), QF(SaveSeparator, K::Text, false),
  };
#undef QF
#undef QP
  return fields;
}

const ConfigField* FindConfigField(const std::string& name) {
  // Names match in any case; an unknown one gives null.
  for (const auto& f : ConfigFields())
    if (strcasecmp(f.name, name.c_str()) == 0) return &f;
  return nullptr;
}

namespace {

const std::uint8_t* FieldBytes(const CONFIG& c, const ConfigField& f) {
  return reinterpret_cast<const std::uint8_t*>(&c) + f.offset;
}
std::uint8_t* FieldBytes(CONFIG& c, const ConfigField& f) { return reinterpret_cast<std::uint8_t*>(&c) + f.offset; }

std::uint64_t ReadUnsigned(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  // Low byte first: the bytes 34 12 give 0x1234. Going byte by byte also works at any alignment.
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

void WriteUnsigned(std::uint8_t* p, std::size_t width, std::uint64_t v) {
  // Bits above the width are dropped. For a negative number this leaves its two's complement: -1
  // in four bytes is FF FF FF FF.
  for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but never resets it, so an older error would be taken for this
  // one.
  errno = 0;
  char* end = nullptr;
  // Decimal, or hexadecimal after "0x" (never octal: "010" is ten).
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  value = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  // The end must be reached, so "12a" is refused, and so is a bare "0x", which is read as decimal
  // and stops at the "x".
  return errno == 0 && end && *end == 0 && value >= low && value <= high;
}

}  // namespace

std::string FormatConfigField(const CONFIG& c, const ConfigField& f) {
  const std::uint8_t* p = FieldBytes(c, f);
  char buf[64];
  switch (f.kind) {
    case ConfigFieldKind::Unsigned: return std::to_string(ReadUnsigned(p, f.width));
    case ConfigFieldKind::Signed:
      // Narrowing to 32 bits first brings the sign back: 0xFFFFFFFF is printed as -1.
      return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadUnsigned(p, f.width))));
    case ConfigFieldKind::Hex:
      // Padded to the full width: 1 in a four-byte field gives 0x00000001.
      std::snprintf(buf, sizeof buf, "0x%0*llx", static_cast<int>(f.width * 2),
                    static_cast<unsigned long long>(ReadUnsigned(p, f.width)));
      return buf;
    case ConfigFieldKind::Text:
      return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), f.width));
    case ConfigFieldKind::Bytes: {
      std::string hex;
      for (std::size_t i = 0; i < f.width; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        hex += buf;
      }
      return hex;
    }
    case ConfigFieldKind::Placement: {
      std::string text;
      for (int i = 0; i < 10; ++i) {
        std::int32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        text += (i ? "," : "") + std::to_string(v);
      }
      return text;
    }
    // Tells only the state of the field, so the password does not appear in a listing.
    case ConfigFieldKind::Secret: {
      const char* field = reinterpret_cast<const char*>(p);
      if (field[0] == 0) return "<empty>";
      return platform::IsSecretReference(field) ? "<protected>" : "<clear text>";
    }
  }
  return std::string();
}

// Each kind checks the whole text before it writes to `c`, so a refused value leaves the record as
// it was.
bool ParseConfigField(CONFIG& c, const ConfigField& f, const std::string& text, std::string& reason) {
  std::uint8_t* p = FieldBytes(c, f);
  if (f.readOnly) {
    reason = std::string(f.name) + " cannot be set";
    return false;
  }
  long long v = 0;
  // Two bytes allow up to 65535 (2^16 - 1); from four bytes on the limit is 0xFFFFFFFF.
  const long long unsignedMax = f.width >= 4 ? 0xFFFFFFFFLL : (1LL << (8 * f.width)) - 1;
  switch (f.kind) {
    case ConfigFieldKind::Unsigned:
    case ConfigFieldKind::Hex:
      if (!ParseInteger(text, 0, unsignedMax, v)) {
        reason = std::string(f.name) + " takes a number from 0 to " + std::to_string(unsignedMax);
        return false;
      }
      WriteUnsigned(p, f.width, static_cast<std::uint64_t>(v));
      return true;
    case ConfigFieldKind::Signed:
      if (!ParseInteger(text, -2147483648LL, 2147483647LL, v)) {
        reason = std::string(f.name) + " takes a whole number";
        return false;
      }
      WriteUnsigned(p, f.width, static_cast<std::uint64_t>(v));
      return true;
    case ConfigFieldKind::Text:
      // One byte is kept for the closing zero. A zero inside the text would cut it short when it
      // is read back.
      if (text.size() >= f.width || text.find('\0') != std::string::npos) {
        reason = std::string(f.name) + " holds at most " + std::to_string(f.width - 1) + " characters";
        return false;
      }
      std::memset(p, 0, f.width);
      std::memcpy(p, text.data(), text.size());
      return true;
    case ConfigFieldKind::Bytes: {
      // Two digits for each byte. With length and digits checked here, stoul below cannot throw.
      if (text.size() != 2 * f.width ||
          text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        reason = std::string(f.name) + " takes exactly " + std::to_string(2 * f.width) + " hexadecimal digits";
        return false;
      }
      for (std::size_t i = 0; i < f.width; ++i)
        p[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
      return true;
    }
    case ConfigFieldKind::Placement: {
      std::int32_t values[10];
      std::size_t start = 0;
      for (int i = 0; i < 10; ++i) {
        std::size_t comma = text.find(',', start);
        // The first nine numbers must be followed by a comma and the tenth must not, so nine or
        // eleven numbers are refused.
        if ((i < 9) != (comma != std::string::npos) ||
            !ParseInteger(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                          -2147483648LL, 2147483647LL, v)) {
          reason = std::string(f.name) + " takes ten comma-separated numbers";
          return false;
        }
        values[i] = static_cast<std::int32_t>(v);
        // After the tenth number `comma` is npos and this wraps to 0, but the loop ends there and
        // does not use it.
        start = comma + 1;
      }
      std::memcpy(p, values, sizeof values);
      return true;
    }
    case ConfigFieldKind::Secret:
      reason = std::string(f.name) + " is set from standard input (--stdin)";
      return false;
  }
  return false;
}
