#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "articles/Articles.h"
#include "decoder/Decoder.h"

// Turns a selection of articles into decode jobs: single-part articles into
// one per-article job, the parts of each multi-part post (completed from the
// whole store) into one job per post, in part order.

// The decoder's view of the group table's article stores.
class StoreDecodeArticles : public DecodeArticles {
public:
  bool FindArticle(int group, std::uint32_t id, Article& out) override;
  void SetFlags(int group, std::uint32_t id, std::uint32_t set, std::uint32_t clear) override;
  int DeleteArticle(int group, std::uint32_t id) override;
  std::string GroupName(int group) override;
  DecodeSettings GroupSettings(int group) override;
  std::string DecodeBaseDirectory() override;
  std::string NewSavedTextPath() override;

protected:
  // The store of a group, held until Done (the group table's cache).
  virtual Articles* Store(int group);
  virtual void Done(int group);
};

// The process's decoder, created on first use.
Decoder& TheDecoder();
void QueueDecodeJob(DecodeJob job);

// Command bit of "Decode" in the store's operation mask.
constexpr std::uint32_t kCmdDecode = 0x4000;

// The core of "Decode" and of the automatic decode. `commandMask` is the
// command's operation bit, held by the caller (0: the automatic decode, no
// questions); `options` are added to every job's flags. Negative when the
// user cancelled, otherwise the number of jobs queued.
int DecodeSelected(Articles& store, const std::vector<ArticleNode*>& articles, std::uint32_t commandMask,
                   std::uint32_t options, Decoder* decoder = nullptr);

// The articles window's "Decode" command (1132) on the store's selection.
int DecodeCommand(Articles& store);

// The automatic decode of a freshly fetched article: quiet; a multi-part post
// is decoded only once every part has its body.
int AutoDecodeArticle(Articles& store, std::uint32_t id);
