#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/FileNumbersInUse.h"
#include "foundation/TableFile.h"

// The user's settings: one CONFIG record, kept by the configuration object
// for the whole run and stored as CONFIGS.DAT (previous generation
// CONFIGS.BAK) in the data directory, the working directory at start.

#pragma pack(push, 1)

// One window's place (all values signed, screen coordinates). A slot whose
// flags and showCmd are both 0 is empty.
struct PLACEMENT {
  std::int32_t flags;    // 1 the minimised position is set, 2 restore to maximised
  std::int32_t showCmd;  // 1 normal, 2 minimised, 3 maximised
  std::int32_t minX, minY;
  std::int32_t maxX, maxY;
  std::int32_t left, top, right, bottom;  // the normal rectangle
};

struct CONFIG {
  std::uint32_t signature;  // 0xFADEC0D2
  std::uint32_t version;    // 256
  std::uint32_t Flags;      // kCfg* bits; bit 31 changed (never stored set)
  std::uint32_t StatusView;
  std::int32_t MaxSessions;
  std::uint8_t reserved20[4];
  std::int32_t YieldFactor;
  std::int32_t CommPort;
  std::uint32_t StartTime;       // set at every load
  std::int32_t NextFileNumber;   // next number AllocateFileNumber hands out
  PLACEMENT WindowPlacement[9];  // slot n at index n - 1
  std::uint8_t reserved400[120];
  char FullName[80];
  char EmailAddress[80];
  char SmtpServer[80];
  char Organization[80];
  char ReplyTo[80];
  char LocalHostName[80];
  std::uint32_t LocalAddress;
  char SignatureFile[80];
  std::int32_t StatusLogLines;
  std::int32_t ResourceKind;  // 0 System, 1 GDI, 2 User
  char BinaryDecodeDir[80];
  char PanicsDir[80];
  char SavedFilesDir[80];
  char FilesDir[80];  // empty means "FILES"
  std::uint32_t PostingFlags;
  char LegacyFrom[80];
  char LegacyOrganization[80];
  char LegacyReplyTo[80];
  char LegacySignatureFile[80];
  char QuotePrefix[80];
  std::int32_t MaxIncludedLines;
  std::int32_t BinaryPostMode;  // 0 single post, 1 lines per post
  std::int32_t LinesPerPost;
  std::int32_t TextPartMode;  // 0 text as 0/n, 1 text in 1/n, 2 no text
  std::uint8_t reserved1832[24];
  std::int32_t CrosspostLimit1;
  std::int32_t CrosspostLimit2;
  std::uint32_t CommFlags;
  char LegacyHeader1[64];
  char LegacyHeader2[64];
  char LegacyHeader3[64];
  std::uint8_t LegacyGroupBytes[5];
  char TimeZone[8];
  std::uint8_t SmtpTlsMode;            // 0 none, 1 SMTPS (port 465), 2 STARTTLS
  std::uint8_t SmtpPinnedSha256[32];  // the SMTP server's one accepted certificate; all zero: none
  std::uint16_t WorkFileCapMiB;  // a body's work file is given up past this; 0: 256 MiB
  std::uint8_t reserved2108[4];
  std::uint8_t DiskWatch[8];  // low 7 bits drive (3 = C), bit 7 stop when full; 0 unused
  std::uint32_t InstanceNumber;
  std::uint16_t DcdReconnectDelay;
  std::uint8_t ConfirmAnswers[64];  // 256 two-bit remembered answers
  std::uint16_t ProxyMode;          // 0 none, 1 SOCKS5, 2 SOCKS4
  std::uint16_t ProxyFlags;         // bit 15 connect through the proxy by default
  char ProxyHost[64];
  std::uint16_t ProxyPort;
  char ProxyUser[32];
  char ProxyPassword[32];  // a secret-store reference, never the password itself
  std::uint32_t SaveArticleFlags;
  char SaveSeparator[32];
};

#pragma pack(pop)

static_assert(sizeof(PLACEMENT) == 40);
static_assert(sizeof(CONFIG) == 2360);
static_assert(offsetof(CONFIG, signature) == 0);
static_assert(offsetof(CONFIG, version) == 4);
static_assert(offsetof(CONFIG, Flags) == 8);
static_assert(offsetof(CONFIG, StatusView) == 12);
static_assert(offsetof(CONFIG, MaxSessions) == 16);
static_assert(offsetof(CONFIG, reserved20) == 20);
static_assert(offsetof(CONFIG, YieldFactor) == 24);
static_assert(offsetof(CONFIG, CommPort) == 28);
static_assert(offsetof(CONFIG, StartTime) == 32);
static_assert(offsetof(CONFIG, NextFileNumber) == 36);
static_assert(offsetof(CONFIG, WindowPlacement) == 40);
static_assert(offsetof(CONFIG, reserved400) == 400);
static_assert(offsetof(CONFIG, FullName) == 520);
static_assert(offsetof(CONFIG, EmailAddress) == 600);
static_assert(offsetof(CONFIG, SmtpServer) == 680);
static_assert(offsetof(CONFIG, Organization) == 760);
static_assert(offsetof(CONFIG, ReplyTo) == 840);
static_assert(offsetof(CONFIG, LocalHostName) == 920);
static_assert(offsetof(CONFIG, LocalAddress) == 1000);
static_assert(offsetof(CONFIG, SignatureFile) == 1004);
static_assert(offsetof(CONFIG, StatusLogLines) == 1084);
static_assert(offsetof(CONFIG, ResourceKind) == 1088);
static_assert(offsetof(CONFIG, BinaryDecodeDir) == 1092);
static_assert(offsetof(CONFIG, PanicsDir) == 1172);
static_assert(offsetof(CONFIG, SavedFilesDir) == 1252);
static_assert(offsetof(CONFIG, FilesDir) == 1332);
static_assert(offsetof(CONFIG, PostingFlags) == 1412);
static_assert(offsetof(CONFIG, LegacyFrom) == 1416);
static_assert(offsetof(CONFIG, LegacyOrganization) == 1496);
static_assert(offsetof(CONFIG, LegacyReplyTo) == 1576);
static_assert(offsetof(CONFIG, LegacySignatureFile) == 1656);
static_assert(offsetof(CONFIG, QuotePrefix) == 1736);
static_assert(offsetof(CONFIG, MaxIncludedLines) == 1816);
static_assert(offsetof(CONFIG, BinaryPostMode) == 1820);
static_assert(offsetof(CONFIG, LinesPerPost) == 1824);
static_assert(offsetof(CONFIG, TextPartMode) == 1828);
static_assert(offsetof(CONFIG, reserved1832) == 1832);
static_assert(offsetof(CONFIG, CrosspostLimit1) == 1856);
static_assert(offsetof(CONFIG, CrosspostLimit2) == 1860);
static_assert(offsetof(CONFIG, CommFlags) == 1864);
static_assert(offsetof(CONFIG, LegacyHeader1) == 1868);
static_assert(offsetof(CONFIG, LegacyHeader2) == 1932);
static_assert(offsetof(CONFIG, LegacyHeader3) == 1996);
static_assert(offsetof(CONFIG, LegacyGroupBytes) == 2060);
static_assert(offsetof(CONFIG, TimeZone) == 2065);
static_assert(offsetof(CONFIG, SmtpTlsMode) == 2073);
static_assert(offsetof(CONFIG, SmtpPinnedSha256) == 2074);
static_assert(offsetof(CONFIG, WorkFileCapMiB) == 2106);
static_assert(offsetof(CONFIG, reserved2108) == 2108);
static_assert(offsetof(CONFIG, DiskWatch) == 2112);
static_assert(offsetof(CONFIG, InstanceNumber) == 2120);
static_assert(offsetof(CONFIG, DcdReconnectDelay) == 2124);
static_assert(offsetof(CONFIG, ConfirmAnswers) == 2126);
static_assert(offsetof(CONFIG, ProxyMode) == 2190);
static_assert(offsetof(CONFIG, ProxyFlags) == 2192);
static_assert(offsetof(CONFIG, ProxyHost) == 2194);
static_assert(offsetof(CONFIG, ProxyPort) == 2258);
static_assert(offsetof(CONFIG, ProxyUser) == 2260);
static_assert(offsetof(CONFIG, ProxyPassword) == 2292);
static_assert(offsetof(CONFIG, SaveArticleFlags) == 2324);
static_assert(offsetof(CONFIG, SaveSeparator) == 2328);

constexpr std::uint32_t kConfigSignature = 0xFADEC0D2u;
constexpr int kConfigBlockSize = 4096;
constexpr int kConfigOlderBlockSize = 1024;
constexpr const char* kConfigDataName = "CONFIGS.DAT";
constexpr const char* kConfigBackupName = "CONFIGS.BAK";
// Where an unreadable CONFIGS.DAT is kept when a new record replaces it.

// Flags bits.
constexpr std::uint32_t kCfgDaylightSaving = 1u << 0;
constexpr std::uint32_t kCfgAlertDiskFull = 1u << 2;
constexpr std::uint32_t kCfgPopupDiskFull = 1u << 3;
constexpr std::uint32_t kCfgOldDiskBits = 0x0000FFF0u;  // bits 4 to 15 of older files
constexpr std::uint32_t kCfgScrollingTabs = 1u << 16;
constexpr std::uint32_t kCfgOnlineAsText = 1u << 17;
constexpr std::uint32_t kCfgChildDialogBarTips = 1u << 18;
constexpr std::uint32_t kCfgChildDialogBar = 1u << 19;
constexpr std::uint32_t kCfgChildMenuBar = 1u << 20;
constexpr std::uint32_t kCfgChildToolBar = 1u << 21;
constexpr std::uint32_t kCfgChildStatusBar = 1u << 22;
constexpr std::uint32_t kCfgMainMenuBar = 1u << 23;
constexpr std::uint32_t kCfgMainToolBarTips = 1u << 24;
constexpr std::uint32_t kCfgMainToolBar = 1u << 25;
constexpr std::uint32_t kCfgMainStatusBarTips = 1u << 26;
constexpr std::uint32_t kCfgMainStatusBar = 1u << 27;
constexpr std::uint32_t kCfgDiskRowsBuilt = 1u << 28;
constexpr std::uint32_t kCfgDefaultsApplied = 1u << 29;
constexpr std::uint32_t kCfgConfigurationNeeded = 1u << 30;
constexpr std::uint32_t kCfgChanged = 1u << 31;
// The bits whose change shows or hides bars at once.
constexpr std::uint32_t kCfgBarBits = kCfgChildDialogBar | 0x0FC00000u;

// PostingFlags bits.
constexpr std::uint32_t kPostPromptHeaders = 1u << 9;
constexpr std::uint32_t kPostIncludeHeaders = 1u << 10;
constexpr std::uint32_t kPostIncludeText = 1u << 11;
constexpr std::uint32_t kPostDefaultYes = 1u << 17;

// CommFlags bits.
constexpr std::uint32_t kCommSlots89Set = 1u << 0;
constexpr std::uint32_t kComm24Hour = 1u << 5;
constexpr std::uint32_t kCommShowTime = 1u << 6;
constexpr std::uint32_t kCommShowDcd = 1u << 7;
constexpr std::uint32_t kCommKillCrosspost2 = 1u << 13;
constexpr std::uint32_t kCommKillCrosspost1 = 1u << 14;
constexpr std::uint32_t kCommMarkCrossposts = 1u << 15;
constexpr std::uint32_t kCommCheckRepost = 1u << 17;
constexpr std::uint32_t kCommCheckCrosspost = 1u << 18;
constexpr std::uint32_t kCommCheckMessageId = 1u << 19;
constexpr std::uint32_t kCommOldProxyDefault = 1u << 26;
constexpr std::uint32_t kCommConnectOnDcd = 1u << 27;
constexpr std::uint32_t kCommReconnectOnDcd = 1u << 28;
constexpr std::uint32_t kCommExitWhenDone = 1u << 29;
constexpr std::uint32_t kCommPopupDcdLoss = 1u << 30;
constexpr std::uint32_t kCommAlertDcdLoss = 1u << 31;

constexpr std::uint16_t kProxyByDefault = 0x8000;
constexpr std::uint32_t kSaveArticleDefaults = 0x08400001u;  // bit 27 marks them set

// Window placement slots.
enum PlacementSlot {
  kSlotMainFrame = 1,
  kSlotStatus = 2,
  kSlotGroups = 3,
  kSlotArticles = 4,
  kSlotReadArticle = 6,
  kSlotComposeArticle = 7,
  kSlotOutbox = 8,
  kSlotComposeEmail = 9,
};

// Confirmation codes whose answer lives in another field.
constexpr int kConfirmDcdDropped = 0x810001;      // CommFlags bit 30
constexpr int kConfirmDiskFull = 0x810002;        // Flags bit 3
constexpr int kConfirmIncludeHeaders = 0x810003;  // PostingFlags bit 9
// Remembered answers.
enum ConfirmAnswer { kAnswerAsk = 0, kAnswerYes = 1, kAnswerNo = 2, kAnswerCancel = 3 };

// Record-level rules, usable on any copy (the configuration sheet's too).
void MakeDefaultConfig(CONFIG& config);  // a new record, as created at first start
// The sheet's reset: clears the copy and sets the factory values; keeps
// current's window placements, instance number, start time and next file
// number.
void ResetConfigToDefaults(CONFIG& copy, const CONFIG& current);
// The default window placement of a slot (empty for slot 5).
PLACEMENT DefaultPlacement(int slot);
bool IsPlacementEmpty(const PLACEMENT& p);
// The 2-bit slot rule of ConfirmAnswers for an ordinary code.
int ReadConfirmSlot(const std::uint8_t answers[64], int code);
void WriteConfirmSlot(std::uint8_t answers[64], int code, int answer);

class CConfig : private TableFileOwner {
public:
  // Loads CONFIGS.DAT from the working directory. Without CONFIGS.DAT and
  // CONFIGS.BAK the defaults are made in memory, changed and still needed;
  // nothing is written before the first Save.
  CConfig();
  ~CConfig() override;
  CConfig(const CConfig&) = delete;
  CConfig& operator=(const CConfig&) = delete;

  // The record for use. When the configuration is still needed, the
  // configuration sheet opens first (if one is installed; without one, as in
  // the headless tool, the record is used as it is and stays needed). With
  // requireIdentity also "EMail Address" and "SMTP Server" must be set. Null
  // when the user declined.
  CONFIG* GetConfig(int requireIdentity = 0);
  // Direct access for the owner's operations and tests; no sheet.
  CONFIG& Record() { return record; }
  const CONFIG& Record() const { return record; }

  bool IsConfigurationNeeded() const { return configurationNeeded; }
  // 1 when CONFIGS.DAT could not be used and was replaced in memory by the
  // defaults; the file itself is left alone until the first save, which keeps
  // it as CONFIGS.BAD.
  int LoadFailed() const { return loadFailed; }
  // Why the load failed, for a one-line report; empty when it did not.
  const std::string& LoadProblem() const { return loadProblem; }

  void MarkChanged() { record.Flags |= kCfgChanged; }
  bool IsChanged() const { return (record.Flags & kCfgChanged) != 0; }
  // Writes CONFIGS.DAT when changed. 0 success (or nothing to do), 1 failure
  // (shown; the files stay as they were and the record stays changed).
  int Save();

  // The configuration sheet on a copy; IdOk, IdCancel, or 2 without a sheet.
  int EditConfig();
  // The sheet the desktop installs: edits the copy, returns IdOk or IdCancel.
  using Sheet = std::function<int(CONFIG& copy)>;
  static void SetSheet(Sheet sheet);
  // Told when EditConfig changed any bar bit (old and new Flags).
  using BarsChanged = std::function<void(std::uint32_t oldFlags, std::uint32_t newFlags)>;
  static void SetBarsChangedHandler(BarsChanged handler);

  // The next free work-file number (no F<n>.TXT, .TMP, .PST, .OUT, .LOG or
  // .DRF in FilesDir: an outbox item's post file or a log is never overwritten).
  long AllocateFileNumber();
  // The same, with the record only marked changed: for transfers that take a
  // number per body and save the record when they end. Free numbers come
  // from a listing of FilesDir that may be a moment old (FileNumbersInUse).
  long AllocateFileNumberUnsaved();
  // A number of that listing turned out taken: the next one reads FilesDir anew.
  void ForgetFileNumbers() { numbersInUse.Forget(); }
  // name (when not null) replaces LocalHostName, value (when not 0) LocalAddress.
  void SetLocalHost(const char* name, std::uint32_t value);
  const char* GetLocalHostName();
  void SetFlags(std::uint32_t set, std::uint32_t clear);
  std::uint32_t GetPostingFlags() const { return record.PostingFlags; }

  int GetConfirmAnswer(int code) const;
  void SetConfirmAnswer(int code, int answer);

  // Slots 1 to 9; another slot is reported (panic 160002 / 160003) and ignored.
  void StorePlacement(int slot, const PLACEMENT& placement);
  void StorePlacementAndSave(int slot, const PLACEMENT& placement);
  // false when the slot is empty (the window keeps its default place) or invalid.
  bool GetPlacement(int slot, PLACEMENT& placement) const;

  // The proxy password through the secret store. Get is false when the
  // stored reference cannot be resolved; Set is 1 when the secret could not
  // be stored (record unchanged).
  bool GetProxyPassword(std::string& password) const;
  int SetProxyPassword(const std::string& password);

  // The directories as stored (relative to the data directory or absolute).
  std::string FilesDirectory() const;

private:
  // TableFileOwner.
  void ClearTable() override;
  void InitNewHeader() override;
  void* HeaderBytes() override { return &record; }
  std::uint32_t& DirtyWord() override { return record.Flags; }
  int TakeHeader(const TableLayout& layout) override;
  void AfterFailedLoad() override;

  void Load();
  void Upgrade();
  void ProtectClearProxyPassword();
  void ScrubBackupPassword();
  // checkNames: the number is also looked up name by name.
  long TakeFileNumber(bool checkNames);

  CONFIG record{};
  TableFile table;
  bool configurationNeeded = false;
  int loadFailed = 0;
  bool clearPasswordSeen = false;
  std::string loadProblem;
  FileNumbersInUse numbersInUse;
};

// The process's configuration object (null before start-up creates it).
CConfig* TheConfig();
void SetTheConfig(CConfig* config);

// The named fields of CONFIG, for the headless tool and the dump.
enum class ConfigFieldKind { Unsigned, Signed, Hex, Text, Bytes, Placement, Secret };
struct ConfigField {
  const char* name;
  std::size_t offset;
  std::size_t width;
  ConfigFieldKind kind;
  bool readOnly;
};
const std::vector<ConfigField>& ConfigFields();
const ConfigField* FindConfigField(const std::string& name);  // case-insensitive
// The value as text: numbers in decimal (Hex kind as 0x%08x), texts as they
// stand, byte fields as hex digits, placements as ten comma-separated numbers;
// a secret as "<protected>", "<empty>" or "<clear text>" (never its value).
std::string FormatConfigField(const CONFIG& config, const ConfigField& field);
// Parses text into the field; false with a reason when it does not fit.
// Secret fields are refused (they go through SetProxyPassword).
bool ParseConfigField(CONFIG& config, const ConfigField& field, const std::string& text,
                      std::string& reason);
