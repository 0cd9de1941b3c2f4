// At start, the draft copies a composing window left when the program
// ended with it open are offered back, once the frame is on the screen.
#include <QTimer>

#include "compose/DraftRecovery.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "ui/ComposeWindow.h"
#include "ui/FramePlugin.h"
#include "ui/MainFrame.h"

namespace ui {
namespace {

void OfferDrafts(CMainFrame& frame) {
  core::Core& core = frame.Core();
  if (!core.Running()) return;
  OfferLeftDrafts(core.Config().FilesDirectory(), &core.Outbox(), &core.Groups(),
                  [&frame](const LeftDraft& draft, const DraftHome& home) {
                    return OpenLeftDraft(&frame, frame.Core().Outbox(), draft, home);
                  });
}

const FramePlugin plugin("left drafts", nullptr,
                         [](CMainFrame& frame) { QTimer::singleShot(0, &frame, [&frame] { OfferDrafts(frame); }); });

}  // namespace
}  // namespace ui
