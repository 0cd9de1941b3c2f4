/*
 * Keeps file-wide pointers to the installed subsystems and runs the server test through them; the
 * pointers are borrowed, so nothing here deletes them.
 */
#include "servers/TableLinks.h"

#include "platform/UiHost.h"
#include "servers/ServerTable.h"

namespace {
CommLink idle;
CommLink* comm = nullptr;
ServerTester* tester = nullptr;
KillFileEditor* killFile = nullptr;
// The bits a test may set, or that record an earlier outcome.
constexpr std::uint32_t kKeptBeforeTest = 0x7FFF150B;
}  // namespace

void SetCommLink(CommLink* link) { comm = link; }
CommLink& Comm() { return comm ? *comm : idle; }
void SetServerTester(ServerTester* t) { tester = t; }
ServerTester* GetServerTester() { return tester; }
void SetKillFileEditor(KillFileEditor* editor) { killFile = editor; }
KillFileEditor* GetKillFileEditor() { return killFile; }

int RunServerTest(SERVER& copy, bool batch) {
  // Checked first, so that without a tester nothing goes online and the copy keeps its flags.
  if (!tester) return platform::IdCancel;
  Comm().Connect();
  copy.Flags &= kKeptBeforeTest;
  return tester->Test(copy, batch);
}
