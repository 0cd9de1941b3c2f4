#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "foundation/ConfigFieldRules.h"

// The pages of the configuration sheet without widgets. Each page holds what
// its controls show (numbers as the text typed), loads it from a CONFIG,
// checks it and stores it back. Field names are the controls' object names.

// "E)Mail": the e-mail identity.
struct ConfigEmailPage {
  std::string emailAddress, fullName, smtpServer, organization, replyTo, signatureFile;
  // How the mail goes to the SMTP server: the choices of "SMTP security" in
  // the order of CONFIG's SmtpTlsMode.
  int smtpTlsMode = 0;
  std::string smtpPinnedSha256;  // "Trusted certificate": 64 hex digits, or empty for none

  static const std::vector<std::string>& SmtpTlsChoices();

  void Load(const CONFIG& c);
  // Texts, then the two addresses; an address problem has no message (the
  // caller shows "invalid email address - name@domain").
  bool Check(FieldProblem& problem) const;
  void Store(CONFIG& c) const;
};
constexpr const char* kInvalidEmailMessage = "invalid email address - name@domain";
constexpr const char* kInvalidPinMessage =
    "The trusted certificate must be given by its SHA-256 fingerprint (64 hex digits).";

// "P)osting".
struct ConfigPostingPage {
  int binaryMode = 0;  // 0 "Send in single post", 1 "Lines per post"
  std::string linesPerPost;
  int textPartMode = 1;  // 0 "Send text as 0/n", 1 "Include text in 1/n", 2 "Do not send text"
  bool includeOriginal = false, includeHeaders = false, promptHeaders = false;
  std::string quotePrefix;
  std::string maxIncludedLines;

  bool LinesPerPostEnabled() const { return binaryMode == 1; }
  void Load(const CONFIG& c);
  bool Check(FieldProblem& problem) const;
  void Store(CONFIG& c) const;
};

// "F)iles": the directories and the next work-file number.
struct ConfigFilesPage {
  std::string temporaryFiles, binaryDecode, savedFiles, panicReports;
  std::string nextFileNumber;

  void Load(const CONFIG& c);
  bool Check(FieldProblem& problem) const;
  void Store(CONFIG& c) const;
};

// One proxy protocol of the drop-down list, in table order.
struct ProxyProtocol {
  std::string name;
  int defaultPort = 0;
};

// "C(o)mm": sessions, the modem-carrier group and the default proxy.
struct ConfigCommPage {
  // Whether this platform can poll a modem line (Linux cannot): without it
  // the Comm Port shows 0, read-only, and the carrier group is disabled.
  bool lineCanBePolled = false;
  std::vector<ProxyProtocol> protocols;

  std::string maxSessions;
  std::string commPort;
  bool alertDcd = false, popupDcd = false, reconnectDcd = false, connectOnDcd = false;
  std::string dcdDelay;
  bool exitWhenDone = false;
  bool proxyByDefault = false;
  int proxyProtocol = 0;
  std::string proxyHost, proxyPort, proxyUser, proxyPassword;

  bool CommPortReadOnly() const { return !lineCanBePolled; }
  bool CarrierGroupEnabled() const;
  // A different protocol chosen in the list: its usual port, and with no Id
  // yet "anonymous" with `storedEmail` (the stored record's) as password.
  void ChooseProtocol(int protocol, const std::string& storedEmail);

  // The password is not in the record: the sheet hands it in and out.
  void Load(const CONFIG& c, const std::string& password);
  bool Check(FieldProblem& problem) const;
  void Store(CONFIG& c) const;  // every field but the password
};

// "M)isc".
struct ConfigMiscPage {
  std::string timeZone;
  bool daylightSaving = false;
  std::string yieldFactor;
  std::string instanceId, instance;  // read-only, "%08lX"

  void Load(const CONFIG& c);
  bool Check(FieldProblem& problem) const;
  void Store(CONFIG& c) const;
};

// "S)tatus": the disk-watch rows, the disk-full notes, resources, log size.
struct ConfigStatusPage {
  static constexpr int kRows = 8;
  // A drive the rows can name: its number (3 = C) and its name in the list.
  struct Drive {
    int number;
    std::string name;
  };
  // "---" and the drives whose free space can be told, in order.
  std::vector<Drive> drives;
  struct Row {
    int drive = 0;  // 0 "---"; -1 nothing chosen (the stored drive is not available)
    bool stop = false;
  };
  std::array<Row, kRows> rows{};
  bool shown = false;  // rows of a page never shown keep their stored values
  bool popupDiskFull = false, alertDiskFull = false;
  int resourceKind = 0;
  std::string statusLogLines;

  // The drives this machine has, C: to Z:, as FreeDiskSpace can tell them.
  static std::vector<Drive> AvailableDrives();
  static std::string DriveName(int number);

  bool StopEnabled(int row) const { return rows[row].drive > 0; }
  // The page opened: drives no longer available lose their choice, and a
  // drive stays in one row only.
  void Show();
  // A row's choice changed: a drive chosen here leaves every other row.
  void ChooseDrive(int row, int drive);
  void Load(const CONFIG& c);
  bool Check(FieldProblem& problem) const;
  void Store(CONFIG& c) const;
};

// "Contro(l)s": which bars and tips are shown.
struct ConfigControlsPage {
  bool mainToolbar = false, mainToolbarTips = false, mainStatusBar = false, mainStatusBarTips = false,
       mainMenuBar = false;
  bool childToolbar = false, childStatusBar = false, childMenuBar = false;  // shown disabled
  bool childDialogBar = false, childDialogBarTips = false;
  bool scrollingTabs = false;
  bool dcdStatus = false, onlineAsText = false /* shown disabled */, currentTime = false, hour24 = false;

  void Load(const CONFIG& c);
  void Store(CONFIG& c) const;
};

// "Fil(t)ers": the spam control rows and the cross-post checks.
struct ConfigFiltersPage {
  bool kill1 = false, kill2 = false;  // "Kill" rather than "Delete cross-posted to more than"
  std::string limit1, limit2;
  bool checkMessageId = false, checkCrosspost = false, checkRepost = false;  // shown disabled
  bool markCrossposts = false;                                               // shown disabled

  void Load(const CONFIG& c);
  bool Check(FieldProblem& problem) const;
  void Store(CONFIG& c) const;
};
