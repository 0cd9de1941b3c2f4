// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include <map>
#include <vector>

#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/KillDialogs.h"
#include "articles/KillFile.h"
#include "articles/SaveArticles.h"
#include "decoder/ManualDecode.h"
#include "foundation/Config.h"
#include "foundation/Confirmations.h"
#include "servers/TableLinks.h"
#include "ui/ArticlesWindow.h"
#include "ui/CommandRegistry.h"
#include "ui/Controls.h"
#include "ui/FramePlugin.h"
#include "ui/KillDialogWindows.h"
#include "ui/MainFrame.h"
#include "ui/ManualDecodeDialog.h"
#include "ui/ModelDialog.h"
#include "ui/QtUiHost.h"
#include "ui/ReadArticleWindow.h"
#include "ui/SaveArticlesDialog.h"

// The articles' windows in the desktop frame: one articles window per group
// store (made the first time the store shows it), its reading views, and the
// views of the decode, save and kill dialogs.

namespace ui {
namespace {

constexpr int kConfirmLinesDeleted = 0x10068;
constexpr int kCmdKillFileMenu = 32784;

// The pointers clear themselves when Qt deletes a window, so each must be tested before use.
// Closed reading views leave null entries behind until the store's Closed event.
struct StoreWindows {
  QPointer<QMdiSubWindow> articles;
  std::vector<QPointer<QMdiSubWindow>> reading;
};
// Keyed by the store's address, so the entry has to go when the store closes, or a later store at
// that address would inherit it. A std::map keeps references to an entry valid while others are
// added, which the functions below rely on.
std::map<Articles*, StoreWindows>& Windows() {
  static std::map<Articles*, StoreWindows> windows;
  return windows;
}

// Opens one article in its own view. The view loads the article as it is made; if that fails it is
// deleted before anything is shown. Without a frame, or if the frame gives no subwindow, it
// becomes a window of its own.
void OpenReading(Articles& store, std::uint32_t id, QWidget*) {
  CMainFrame* frame = TheFrame();
  auto* view = new ReadArticleWindow(store, id, frame);
  if (!view->Loaded()) {
    delete view;
    return;
  }
  QMdiSubWindow* sub = frame ? frame->AddChildWindow(view, {kSlotReadArticle, MenuKind::Text, {}}) : nullptr;
  if (!sub) view->show();
  // The outermost widget gets the attribute, since that is the one the user closes; a subwindow
  // takes the view with it.
  sub ? sub->setAttribute(Qt::WA_DeleteOnClose) : view->setAttribute(Qt::WA_DeleteOnClose);
  if (sub) {
    StoreWindows& w = Windows()[&store];
    w.reading.push_back(sub);
    // Closing the view goes back to the articles window it was read from,
    // not to the window the area would activate next (the groups window).
    QPointer<QMdiSubWindow> articles = w.articles;
    QObject::connect(view, &QObject::destroyed, [articles] {
      if (!articles) return;
      // Waits until the area has finished closing the view and chosen its own next window. The
      // articles window is the timer's context, so the call is dropped if that window is deleted
      // first.
      QTimer::singleShot(0, articles, [articles] {
        if (articles && articles->isVisible() && articles->mdiArea()) articles->mdiArea()->setActiveSubWindow(articles);
      });
    });
  }
  view->setFocus();
  // Asked after the view is up, with its title: 12 lines left out give ">>>>> 12 lines deleted".
  // The texts are set just before Ask, and both strings live until it returns.
  if (view->LinesLeftOut()) {
    const std::string title = S(view->windowTitle());
    const std::string question = ">>>>> " + std::to_string(view->LinesLeftOut()) + " lines deleted";
    CConfirm::SetTexts(title.c_str(), question.c_str());
    CConfirm::Ask(kConfirmLinesDeleted);
  }
}

void WindowEvent(Articles& store, Articles::WindowEvent event) {
  CMainFrame* frame = TheFrame();
  StoreWindows& w = Windows()[&store];
  switch (event) {
    case Articles::WindowEvent::Show:
      // Made on the first Show and kept through Hide, so later ones reuse the window and only
      // refresh it. Without a frame nothing is shown.
      if (!w.articles && frame) {
        auto* window = new ArticlesWindow(store, frame);
        window->setObjectName("ArticlesWindow");
        w.articles = frame->AddChildWindow(window, {kSlotArticles, MenuKind::Main, {}});
      }
      if (w.articles) {
        if (auto* window = qobject_cast<ArticlesWindow*>(w.articles->widget())) window->RefreshAll();
        // A minimized window is restored first, as raising it alone would leave it minimized.
        if (w.articles->isMinimized()) w.articles->showNormal();
        w.articles->show();
        w.articles->raise();
        w.articles->setFocus();
        if (w.articles->mdiArea()) w.articles->mdiArea()->setActiveSubWindow(w.articles);
      }
      return;
    case Articles::WindowEvent::Hide:
      if (w.articles) w.articles->hide();
      return;
    case Articles::WindowEvent::Closed:
      // Reading views go before the articles window. Each one's end queues a return to that
      // window, and deleting the window next cancels those calls. The map entry goes last, since w
      // refers to it.
      for (auto& r : w.reading)
        if (r) delete r;
      if (w.articles) delete w.articles;
      Windows().erase(&store);
      return;
  }
}

// The groups window's "KillFile": the rules of each selected group.
class GroupKillFile : public KillFileEditor {
public:
  void EditForGroup(std::int32_t group) override {
    CKillFile* kill = TheKillFile();
    if (!kill) return;
    // The dialog model lives on the stack and is gone once Run returns.
    KillListDialog list(*kill, group, ArticleGroupName(group));
    platform::Ui().Run(list);
  }
};

void InstallViews(QtUiHost& host) {
  host.RegisterView("Save Articles", RunModelDialog<SaveArticlesDialog, SaveArticlesModel>);
  host.RegisterView("Manually Decode Binary Attachments", RunModelDialog<ManualDecodeDialog, ManualDecodeModel>);
  // Three dialog names share one window class and one model class.
  for (const char* name : {"Kill selected Posts", "Add new Kill/Watch Rule", "Edit Kill/Watch Rule"})
    host.RegisterView(name, RunModelDialog<KillRuleWindow, KillRuleDialog>);
  host.RegisterView("Kill/Watch File", RunModelDialog<KillListWindow, KillListDialog>);
}

void InstallFrame(CMainFrame& frame) {
  // Static because only its address is handed over, and it must stay valid after this function
  // returns.
  static GroupKillFile killFileEditor;
  SetKillFileEditor(&killFileEditor);
  Articles::SetWindowHook(WindowEvent);
  ArticlesWindow::SetReadOpener(OpenReading);
  // The kill file is looked up each time the command runs, not once at installation, and nothing
  // opens if there is none. No group is passed here, unlike in EditForGroup.
  frame.Commands().SetHandler(kCmdKillFileMenu, [] {
    if (CKillFile* kill = TheKillFile()) {
      KillListDialog list(*kill);
      platform::Ui().Run(list);
    }
  });
}

// Ties the two functions above to the program: nothing else here calls them, and constructing this
// object hands them over under the name "articles".
FramePlugin plugin("articles", InstallViews, InstallFrame);

}  // namespace
}  // namespace ui
