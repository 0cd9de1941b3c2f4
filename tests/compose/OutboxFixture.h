#pragma once
// An outbox over real tables in a private data directory with three posting
// servers, a status keeper and a communications manager that is not
// connected, so what the outbox hands over stays in its post queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>

// Before any Qt keyword header: the server table has a member named like Qt's "slots".
#include "servers/ServerTable.h"

#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "comm/NntpStatus.h"
#include "comm/SmtpManager.h"
#include "compose/OutboxStore.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "servers/GroupTable.h"
#include "tests/support/DataDirFixture.h"

class OutboxFixture : public DataDirFixture {
protected:
  static constexpr std::uint32_t kA = 0x40000000u, kB = 0x20000000u, kC = 0x10000000u;

  void SetUp() override {
    DataDirFixture::SetUp();
    if (HasFatalFailure()) return;
    config = std::make_unique<CConfig>();
    SetTheConfig(config.get());
    // Not connected: the questions to go online are answered No.
    config->SetConfirmAnswer(0x2000C, kAnswerNo);
    config->SetConfirmAnswer(0x2000E, kAnswerNo);
    servers = std::make_unique<CServers>();
    for (int i = 0; i < 3; ++i) {
      SERVER r = NewServerRecord(0, false);
      CopyField(r.Name, "news" + std::to_string(i) + ".test");
      r.Flags |= kServerPostHere;
      servers->AddServer(r);
    }
    groups = std::make_unique<CGroups>();
    status = std::make_unique<NNTPStatus>();
    control = std::make_unique<ConnectionControl>();
    control->WatchCarrier(false);  // the line is up
    smtp = std::make_unique<SmtpMgr>();
    comm = std::make_unique<CommMgr>();
    Open();
  }
  void TearDown() override {
    outbox.reset();
    comm.reset();
    smtp.reset();
    control.reset();
    status.reset();
    groups.reset();
    servers.reset();
    SetTheConfig(nullptr);
    config.reset();
    DataDirFixture::TearDown();
  }

  // The outbox as a new start finds it.
  void Open() {
    outbox.reset();
    outbox = std::make_unique<OutboxStore>();
    SetOutboxLink(outbox.get());
  }

  // A submitted post (or draft) with a post file of its own.
  std::uint32_t AddPost(std::uint32_t destinations, const std::string& subject = "a subject",
                        std::uint32_t flags = kItemPost | kItemSubmitted) {
    const long number = config->AllocateFileNumber();
    const std::string path = MakeNumberedFileName(config->FilesDirectory(), number, "OUT", 'F');
    CFileIO f;
    const std::string text = "IHAVE <" + subject + "@quorvel.test>\nNewsgroups: misc.test\nSubject: " + subject + "\n\nbody\n";
    EXPECT_EQ(f.Open(path, CreateWrite) | f.Write(text.data(), text.size()) | f.Close(), 0);
    OUTBOXITEM item{};
    item.FileNumber = static_cast<std::uint32_t>(number);
    item.Destinations = destinations;
    item.Flags = flags;
    item.Lines = 1;
    item.Bytes = static_cast<std::uint32_t>(text.size());
    const OutboxItem* added = outbox->AddItem(item, {"<" + subject + "@quorvel.test>", subject, "misc.test"});
    return added ? added->Id() : 0;
  }

  // The servers the post queue wants for an item, 0 when it is not queued.
  std::uint32_t Queued(std::uint32_t id) const {
    for (const auto& block : comm->PostQueue())
      for (const auto& e : block->entries)
        if (e.postNumber && e.outboxRef == static_cast<std::int32_t>(id)) return e.wanted;
    return 0;
  }
  void ClearQueue() { comm->FreeQueues(); }

  const OutboxItem& Item(std::uint32_t id) const { return *outbox->FindById(id); }

  std::unique_ptr<CConfig> config;
  std::unique_ptr<CServers> servers;
  std::unique_ptr<CGroups> groups;
  std::unique_ptr<NNTPStatus> status;
  std::unique_ptr<ConnectionControl> control;
  std::unique_ptr<SmtpMgr> smtp;
  std::unique_ptr<CommMgr> comm;
  std::unique_ptr<OutboxStore> outbox;
};
