#pragma once
#include <string_view>

#include "articles/ArticleNode.h"
#include "articles/KillFile.h"

class Articles;

// Applies a rule to the articles already in a store ("Kill Posts"): the
// walk runs newest first (oldest first for "Fetch", so fetches queue in age
// order) over the articles the rule's "Apply to" reaches. `first` is the
// first selected article and its starred subject, for "Article Parts".
// Returns the number of articles acted upon. The caller holds a command bit.
int ApplyKillRule(Articles& store, const KillRule& rule, const ArticleNode* first = nullptr,
                  std::string_view firstStarred = {});

// "%d articles " and the action's past tense ("killed", ...).
std::string KillResultText(int count, int action);

class KillRuleDialog;
// After a rule was applied: reports the count, keeps the rule when it is
// retained, and hides the window when every article is now deleted. True
// when nothing was acted upon and the user wants to try again.
bool FinishKillPosts(Articles& store, const KillRuleDialog& dialog, KillRule rule, int count,
                     bool allDeletedBefore);

// The "Kill Posts" command of the articles window: the rule dialog, then
// applying (and perhaps keeping) the rule.
void KillPostsCommand(Articles& store);
