/*
 * Covers the kill file from matching a single rule to the dialogs that edit the list. Rules are
 * built with Rule(), headers with Header(), and both meet in MatchRule, JudgeHeader or a
 * KillJudge. Filtering a group is a bracket: BeginGroupFilter prepares a state, headers are judged
 * with it, and EndGroupFilter closes it and saves changed counts. Built-in filters are tried
 * before rules, and a group's own rules before those for all groups. Other tests read KILLFILE.DAT
 * back, as bytes or through a second CKillFile, to check its layout, rule order, versions and
 * expiry.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "ArticleFixture.h"
#include "articles/KillDialogs.h"
#include "articles/KillFile.h"
#include "foundation/FileIO.h"

namespace {

using namespace articletest;

// CKillFile takes the directory by pointer, so the string lives outside the tests and outlasts
// each kill file made from it.
const std::string kFiles = "FILES";

// An empty text leaves its field flag off, so the rule ignores that field; giving both texts means
// both have to match. The expiry base is the fixture's time, so a rule is new unless a test makes
// it older.
KillRule Rule(std::uint32_t group, const std::string& subject, const std::string& from = "",
              int criteria = CritContains, int action = KillKill, int retain = RetainForever) {
  KillRule r;
  r.fields.group = group;
  r.fields.flags = KILL_ENABLED | (subject.empty() ? 0 : KILL_SUBJECT) | (from.empty() ? 0 : KILL_FROM);
  r.fields.criteria = static_cast<std::uint32_t>(criteria);
  r.fields.action = static_cast<std::uint32_t>(action);
  r.fields.retain = static_cast<std::uint32_t>(retain);
  r.fields.applyTo = ApplyNew;
  r.fields.expiryBase = static_cast<std::uint32_t>(TempDirTest::kNow);
  r.SetTexts(subject, from);
  return r;
}

// A header's fields and text as the import hands them to the judge.
struct Hdr {
  ARTICLE a{};
  std::string text;
};
// The text is tab-separated: id, an empty field, subject, From. The lengths in the record describe
// these pieces, so msgIdLen has to be 3 for "m@x". Lengths are 8 bits wide, so subject and From
// must stay within 255 bytes.
Hdr Header(const std::string& subject, const std::string& from, std::uint32_t lines = 100) {
  Hdr h;
  h.a.lines = lines;
  h.a.msgIdLen = 3;
  h.a.subjectLen = static_cast<std::uint8_t>(subject.size());
  h.a.fromLen = static_cast<std::uint8_t>(from.size());
  h.text = "m@x\t\t" + subject + "\t" + from;
  return h;
}

class KillfileTest : public TempDirTest {};

TEST_F(KillfileTest, MatchingByCriteriaCaseAndFields) {
  struct Case {
    const char* what;
    KillRule rule;
    const char* subject;
    const char* from;
    bool match;
  };
  KillRule caseSensitive = Rule(0, "SPAM");
  caseSensitive.fields.flags |= KILL_CASE;
  const Case cases[] = {
      {"contains, any case", Rule(0, "SPAM"), "buy spam here", "x", true},
      {"contains, exact case", caseSensitive, "buy spam here", "x", false},
      {"exact", Rule(0, "hello", "", CritExact), "hello", "x", true},
      {"exact is not a prefix", Rule(0, "hello", "", CritExact), "hello world", "x", false},
      {"begins", Rule(0, "hel", "", CritBegins), "HELLO", "x", true},
      {"begins needs the length", Rule(0, "hello!", "", CritBegins), "hello", "x", false},
      {"both fields: both must match", Rule(0, "spam", "bad@x"), "spam", "good@x", false},
      {"both fields matching", Rule(0, "spam", "bad@x"), "spam", "BAD@X.org", true},
      {"from only", Rule(0, "", "bad"), "anything", "bad guy", true},
      {"article parts never match here", Rule(0, "spam", "", CritParts), "spam", "x", false},
      {"all selected never match here", Rule(0, "spam", "", CritAllSelected), "spam", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hdr h = Header(c.subject, c.from);
    // MatchRule reports a miss with a negative value, and 0 is already a match, so its result must
    // not be used as a plain truth value.
    EXPECT_EQ(MatchRule(c.rule, h.a, h.text) >= 0, c.match);
  }
}

TEST_F(KillfileTest, EncodedSubjectsAndNamesMatchAsSentAndAsRead) {
  const std::string subject = "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=";  // Grüße aus Köln
  const std::string from = "=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <j@x>";  // Jörg Müller
  struct Case {
    const char* what;
    KillRule rule;
    bool match;
  };
  // The decoded subject begins with a capital G. With case sensitivity on, "grüße" therefore fits
  // neither the text as sent nor the text as read.
  KillRule exactCase = Rule(0, "grüße");
  exactCase.fields.flags |= KILL_CASE;
  const Case cases[] = {
      {"the text as sent", Rule(0, "R3LDvMOf"), true},
      {"the text as read", Rule(0, "aus Köln"), true},
      {"as read, any case", Rule(0, "AUS KÖLN"), false},  // only ASCII letters fold
      {"as read, ASCII any case", Rule(0, "AUS K"), true},
      {"as read, exact case", exactCase, false},
      {"exact, as read", Rule(0, "Grüße aus Köln", "", CritExact), true},
      {"the name as read", Rule(0, "", "Jörg Müller <j@x>", CritExact), true},
      {"both fields as read", Rule(0, "Grüße", "Müller"), true},
      {"another text", Rule(0, "Hamburg"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hdr h = Header(subject, from);
    EXPECT_EQ(MatchRule(c.rule, h.a, h.text) >= 0, c.match);
  }
  // Kill Posts offers the texts as the list shows them.
  CKillFile kill(&kFiles);
  KillRuleDialog d(KillRuleDialog::KillSelected, kill, 5, "alt.test");
  Hdr h = Header(subject, from);
  ArticleNode node{};
  // Copies just the fixed part of the record. The text is only pointed to, so `h` has to outlive
  // `node`.
  std::memcpy(&node.art, &h.a, kArticleFixedSize);
  node.text = h.text.c_str();
  d.FillFromArticle(node);
  EXPECT_EQ(d.subject, "Grüße aus Köln");
  EXPECT_EQ(d.from, "Jörg Müller <j@x>");
}

TEST_F(KillfileTest, RuleOrderAndPlacement) {
  CKillFile kill(&kFiles);
  kill.AddRule(Rule(0, "all1"));
  kill.AddRule(Rule(7, "g7a"));
  kill.AddRule(Rule(9, "g9a"));
  // A new rule goes to the front of its own group's block, and the block for all groups stays
  // ahead of the others. So g7b lands before g7a although it was added later.
  kill.AddRule(Rule(7, "g7b"));  // front of group 7's rules
  kill.AddRule(Rule(0, "all2"));  // front of the list
  std::vector<std::string> order;
  for (const KillRule& r : kill.Rules()) order.push_back(r.subject);
  EXPECT_EQ(order, (std::vector<std::string>{"all2", "all1", "g7b", "g7a", "g9a"}));
  // Also the number of rules for all groups, here all2 and all1.
  EXPECT_EQ(kill.FirstGroupRule(), 2u);
  // Takes an index and a direction, +1 for down. A rule can move only within its block: g7b is at
  // index 3 after this call, and the next two calls are refused at the block's edges.
  EXPECT_TRUE(kill.MoveRule(2, 1));   // g7b below g7a
  EXPECT_FALSE(kill.MoveRule(3, 1));  // g7b and g9a belong to other groups
  EXPECT_FALSE(kill.MoveRule(2, -1));  // not above the all-groups rules
  // Saved and read back in the same order.
  CKillFile again(&kFiles);
  order.clear();
  // The first kill file still exists here, so adding and moving must have written the file already
  // and not left it to the destructor.
  for (const KillRule& r : again.Rules()) order.push_back(r.subject);
  EXPECT_EQ(order, (std::vector<std::string>{"all2", "all1", "g7a", "g7b", "g9a"}));
  EXPECT_EQ(again.Header().ruleCount, 5u);
}

TEST_F(KillfileTest, TheFileLayout) {
  {
    CKillFile kill(&kFiles);
    kill.AddRule(Rule(3, "abc", "de"));
  }
  std::vector<unsigned char> b = ReadAll(Files("KILLFILE.DAT"));
  // A header of 1024 bytes, one rule of 42, its texts padded from 5 bytes to 6, and an end record
  // of 42, which makes 1114.
  ASSERT_EQ(b.size(), 1024u + 42 + 6 + 42);
  EXPECT_EQ(U32(b, 0), 0xFADEC0DAu);
  EXPECT_EQ(U32(b, 4), 257u);
  EXPECT_EQ(U32(b, 8) & 0x80000000u, 0u);
  EXPECT_EQ(U32(b, 28), 1u);
  EXPECT_EQ(U32(b, 1024), 3u);  // group
  EXPECT_EQ(b[1024 + 38], 3);   // subject length
  EXPECT_EQ(b[1024 + 39], 2);   // From length
  // The texts follow the rule at 1024 + 42 = 1066, one after the other without separators; the two
  // length bytes tell where "abc" ends and "de" begins.
  EXPECT_EQ(std::string(b.begin() + 1066, b.begin() + 1071), "abcde");
  EXPECT_EQ(b[1071], 0) << "padded to even";
  // The end record starts at 1066 + 6 = 1072 and is known by 0xFFFF in its first two bytes.
  EXPECT_EQ(b[1072], 0xFF);
  EXPECT_EQ(b[1073], 0xFF);
}

TEST_F(KillfileTest, RetainLimitsAtLoad) {
  const std::uint32_t now = static_cast<std::uint32_t>(kNow), day = 86400;
  {
    CKillFile kill(&kFiles);
    KillRule forever = Rule(0, "forever", "", CritContains, KillKill, RetainForever);
    // A base far in the past shows that RetainForever pays no attention to age.
    forever.fields.expiryBase = 1000;
    KillRule old3 = Rule(0, "old3", "", CritContains, KillKill, Retain3Days);
    // Four days old with a limit of three, so this rule is dropped at load, while active3 at one
    // day stays.
    old3.fields.expiryBase = now - 4 * day;
    KillRule active3 = Rule(0, "active3", "", CritContains, KillKill, Retain3Days);
    active3.fields.flags |= KILL_INACTIVITY;
    active3.fields.expiryBase = now - 1 * day;
    KillRule single = Rule(0, "single", "", CritContains, KillKill, RetainSingle);
    // 0xFFFFFFFF in the base means that a single-use rule has not fired yet. A real time there, as
    // in the next rule, means it has been used, and loading drops it.
    single.fields.expiryBase = 0xFFFFFFFFu;
    KillRule fired = Rule(0, "fired", "", CritContains, KillKill, RetainSingle);
    fired.fields.expiryBase = now - 10;
    // Each rule goes to the front, so the stored order is the reverse of this one: fired, single,
    // active3, old3, forever. Without the two dropped rules that gives the expected list.
    for (KillRule* r : {&forever, &old3, &active3, &single, &fired}) kill.AddRule(*r);
  }
  CKillFile kill(&kFiles);
  std::vector<std::string> kept;
  for (const KillRule& r : kill.Rules()) kept.push_back(r.subject);
  EXPECT_EQ(kept, (std::vector<std::string>{"single", "active3", "forever"}));
}

TEST_F(KillfileTest, VersionsOfTheFile) {
  // Version 256: its rules are not read; the file becomes 257.
  std::string old(1024, '\0');
  std::uint32_t h[2] = {0xFADEC0DA, 256};
  std::memcpy(old.data(), h, sizeof h);
  // One rule record of 42 bytes with two bytes of text, followed by an end record, so the old file
  // does hold a rule that must not turn up.
  old += std::string(42, '\0') + "xx" + std::string("\xFF\xFF", 2) + std::string(40, '\0');
  WriteAll(Files("KILLFILE.DAT"), old);
  {
    CKillFile kill(&kFiles);
    EXPECT_TRUE(kill.Rules().empty());
    EXPECT_EQ(kill.Header().version, 257u);
  }
  // The new version number is on disk, so the conversion happens once and the next load sees a
  // current file.
  EXPECT_EQ(U32(ReadAll(Files("KILLFILE.DAT")), 4), 257u);
  // Another version is reported and read on.
  h[1] = 300;
  std::string odd(1024, '\0');
  std::memcpy(odd.data(), h, sizeof h);
  odd += std::string("\xFF\xFF", 2) + std::string(40, '\0');
  WriteAll(Files("KILLFILE.DAT"), odd);
  CKillFile kill(&kFiles);
  EXPECT_EQ(BoxesWith("KILLFILE file version invalid"), 1);
  // No file at all: an empty one is made.
  DeleteFileIfPresent(Files("KILLFILE.DAT"));
  // The backup goes as well, so the directory has neither file when the next kill file opens.
  DeleteFileIfPresent(Files("KILLFILE.BAK"));
  CKillFile fresh(&kFiles);
  EXPECT_TRUE(FileExists(Files("KILLFILE.DAT")));
}

TEST_F(KillfileTest, JudgingFiltersBeforeRules) {
  CKillFile kill(&kFiles);
  kill.AddRule(Rule(0, "keep", "", CritContains, KillMark));
  kill.AddRule(Rule(5, "keep", "", CritContains, KillDelete));
  KillFilterSettings s;
  s.crosspostLimitA = 10;
  s.killA = true;
  s.maxLines = 5000;
  s.minLines = 2;
  s.killMin = true;
  s.spewParts[0] = 30;
  KillFilterState state;
  // Puts the settings and the group into `state`, which every later JudgeHeader call needs.
  // EndGroupFilter has to follow with the same group.
  kill.BeginGroupFilter(5, s, state);
  Hdr h = Header("keep me", "x");
  // 12 groups exceed the limit of 10, and killA turns the verdict into KillKill. The filter
  // decides before any rule is looked at, so no hits are counted.
  EXPECT_EQ(kill.JudgeHeader(state, h.a, h.text, 12), KillKill) << "cross-posted to 12 with limit 10";
  EXPECT_EQ(kill.Rules()[1].fields.hits, 0u) << "no rule was tried";
  // Index 1 is the group 5 rule, which is stored after the one for all groups but tried first.
  EXPECT_EQ(kill.JudgeHeader(state, h.a, h.text, 1), KillDelete) << "the group rule comes first";
  EXPECT_EQ(kill.Rules()[1].fields.hits, 1u);
  Hdr big = Header("x", "y", 6000);
  // 6000 lines exceed the limit of 5000. killMax was not set, so the verdict is KillDelete; the
  // short article below gets KillKill because killMin is on.
  EXPECT_EQ(kill.JudgeHeader(state, big.a, big.text, 0), KillDelete);
  Hdr tiny = Header("x", "y", 1);
  EXPECT_EQ(kill.JudgeHeader(state, tiny.a, tiny.text, 0), KillKill);
  // Spew row 1 (30 parts, any size) with Delete: parts above 1 deleted.
  Hdr spew = Header("post", "y");
  spew.a.flags = ART_MULTIPART;
  spew.a.parts = 40;
  // With 40 parts the post is over the limit of 30. Parts 0 and 1 still pass, so a reader can see
  // what the post is, and only parts from 2 up are deleted.
  for (int part : {0, 1, 2, 40}) {
    spew.a.part = static_cast<std::uint8_t>(part);
    EXPECT_EQ(kill.JudgeHeader(state, spew.a, spew.text, 0), part > 1 ? KillDelete : -1) << part;
  }
  // A total that does not fit in 8 bits is stored as 0 with a flag. Looking at `parts` alone would
  // take this for a small post.
  spew.a.parts = 0;
  spew.a.flags |= ART_PARTS_OVER_255;
  spew.a.part = 3;
  EXPECT_EQ(kill.JudgeHeader(state, spew.a, spew.text, 0), KillDelete) << "over 255 parts counts as many";
  EXPECT_TRUE(kill.IsChanged());
  EXPECT_EQ(kill.Rules()[1].fields.lastUsed, 0u) << "the run stamp without a configuration";
  kill.EndGroupFilter(5, state);
  // The hits counted during filtering had marked the file as changed; ending the filter saves
  // them.
  EXPECT_FALSE(kill.IsChanged());
}

// A judge made for one group gives JudgeHeader's verdicts with the rule
// that gave them, and counts nothing; the kill file counts the verdict it
// is handed, and judges again when its rules changed since the judge was made.
TEST_F(KillfileTest, AJudgeGivesVerdictsTheKillFileCounts) {
  CKillFile kill(&kFiles);
  kill.AddRule(Rule(0, "keep", "", CritContains, KillMark));
  kill.AddRule(Rule(5, "keep", "", CritContains, KillDelete));
  kill.AddRule(Rule(6, "other", "", CritContains, KillKill));
  KillRule off = Rule(0, "off", "", CritContains, KillKill);
  off.fields.flags &= ~KILL_ENABLED;
  kill.AddRule(off);
  kill.AddRule(Rule(0, "", "spammer@", CritBegins, KillFetch));
  // Looks a rule up by its contents, because AddRule puts new rules at the front and their indexes
  // shift. A miss gives -2, which cannot be confused with the -1 that a verdict uses for no rule.
  auto indexOf = [&](std::uint32_t group, const char* subject, const char* from) {
    for (std::size_t i = 0; i < kill.Rules().size(); ++i) {
      const KillRule& r = kill.Rules()[i];
      if (r.fields.group == group && r.subject == subject && r.from == from) return static_cast<int>(i);
    }
    return -2;
  };
  KillFilterSettings settings;
  // killMin stays off, so the one-line case below ends in KillDelete and not KillKill.
  settings.minLines = 2;
  KillFilterState state;
  kill.BeginGroupFilter(5, settings, state);
  // Made after all rules above are in place; a verdict's rule index refers to the list as it is
  // now.
  const KillJudge judge = kill.MakeJudge(state);
  struct Case {
    const char* subject;
    const char* from;
    std::uint32_t lines;
    int action;
    int rule;
  };
  const Case cases[] = {
      {"keep this", "x", 100, KillDelete, indexOf(5, "keep", "")},  // the group's rule before the all-groups one
      {"Other news", "x", 100, -1, -1},                           // group 6's rule is not tried
      {"off topic", "x", 100, -1, -1},                            // nor a rule that is off
      {"hello", "spammer@example.com", 100, KillFetch, indexOf(0, "", "spammer@")},
      {"keep", "x", 1, KillDelete, -1},  // a built-in filter names no rule
  };
  // Working space that the caller lends to Judge, reused from one header to the next.
  std::string upper;
  auto hits = [&] {
    std::vector<std::uint32_t> v;
    for (const KillRule& r : kill.Rules()) v.push_back(r.fields.hits);
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    Hdr h = Header(c.subject, c.from, c.lines);
    std::vector<std::uint32_t> expected = hits();
    const KillVerdict v = judge.Judge(h.a, h.text, 0, upper);
    EXPECT_EQ(v.action, c.action);
    EXPECT_EQ(v.rule, c.rule);
    EXPECT_EQ(hits(), expected) << "a judge counts nothing";
    // Only this call counts. It returns the judge's action and adds one hit to the rule named in
    // the verdict, or none when the rule is -1.
    EXPECT_EQ(kill.TakeVerdict(state, judge, v, h.a, h.text, 0), c.action);
    if (c.rule >= 0) ++expected[static_cast<std::size_t>(c.rule)];
    EXPECT_EQ(hits(), expected) << "the verdict's rule, once";
  }
  // A rule added after the judge was made: the stale verdict is not taken.
  Hdr fresh = Header("fresh", "x");
  // No rule fits "fresh" yet, so the verdict is -1. Once the rule below is added, TakeVerdict must
  // not return that -1 but judge the header again, which gives KillKill and one hit.
  const KillVerdict stale = judge.Judge(fresh.a, fresh.text, 0, upper);
  EXPECT_EQ(stale.action, -1);
  kill.AddRule(Rule(5, "fresh", "", CritExact, KillKill));
  EXPECT_EQ(kill.TakeVerdict(state, judge, stale, fresh.a, fresh.text, 0), KillKill);
  EXPECT_EQ(kill.Rules()[static_cast<std::size_t>(indexOf(5, "fresh", ""))].fields.hits, 1u);
  kill.EndGroupFilter(5, state);
}

// Judging folds the case of the header's letters only: every byte value in
// a subject long enough to be folded in pieces.
TEST_F(KillfileTest, JudgingFoldsOnlyLettersOfTheHeader) {
  CKillFile kill(&kFiles);
  std::string all;
  // Gives 254 bytes, 1 to 255 without the tab, which separates the fields. The subject takes 200
  // and From the other 54.
  for (int c = 1; c < 256; ++c)
    if (c != '\t') all.push_back(static_cast<char>(c));
  std::string subject = all.substr(0, 200), from = all.substr(200);
  std::string upper = subject;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // The rule is the subject with only a to z raised. If judging changed any other byte of the
  // header, an exact match would fail.
  kill.AddRule(Rule(0, upper, "", CritExact, KillDelete));
  KillFilterState state;
  kill.BeginGroupFilter(1, KillFilterSettings{}, state);
  Hdr h = Header(subject, from);
  EXPECT_EQ(kill.JudgeHeader(state, h.a, h.text, 0), KillDelete);
  // '@', '[', '`' and '{' border the letters and are not folded.
  Hdr near = Header("ab@[`{cd-efgh", "x");
  kill.AddRule(Rule(0, "AB@[`{CD-EFGH", "", CritExact, KillMark));
  EXPECT_EQ(kill.JudgeHeader(state, near.a, near.text, 0), KillMark);
  // The at sign and the backquote have changed places. They are 32 apart, just like a letter and
  // its capital, so folding by that distance without checking for letters would wrongly match
  // here.
  Hdr other = Header("ab`[@{cd-efgh", "x");
  EXPECT_EQ(kill.JudgeHeader(state, other.a, other.text, 0), -1);
  kill.EndGroupFilter(1, state);
}

TEST_F(KillfileTest, FiringRestartsTheHitsOfANewRun) {
  CKillFile kill(&kFiles);
  KillRule r = Rule(0, "x");
  r.fields.flags |= KILL_INACTIVITY;
  r.fields.lastUsed = 555;
  // Nine hits from the run stamped 555. The new stamp is 777, so the first firing starts the count
  // afresh and two firings give 2, not 11.
  r.fields.hits = 9;
  kill.AddRule(r);
  KillFilterState state;
  kill.BeginGroupFilter(1, KillFilterSettings{}, state);
  // Has to come after BeginGroupFilter, which fills in the state and would replace the value.
  state.runStamp = 777;
  Hdr h = Header("x", "y");
  kill.JudgeHeader(state, h.a, h.text, 0);
  kill.JudgeHeader(state, h.a, h.text, 0);
  kill.EndGroupFilter(1, state);
  EXPECT_EQ(kill.Rules()[0].fields.lastUsed, 777u);
  EXPECT_EQ(kill.Rules()[0].fields.hits, 2u);
  // KILL_INACTIVITY moves the base to the run in which the rule fired, so its retention is
  // measured from its last use.
  EXPECT_EQ(kill.Rules()[0].fields.expiryBase, 777u);
}

TEST_F(KillfileTest, TheRuleDialogValidatesAndBuilds) {
  CKillFile kill(&kFiles);
  KillRuleDialog d(KillRuleDialog::KillSelected, kill, 5, "alt.test");
  EXPECT_EQ(d.DialogName(), "Kill selected Posts");
  // No field is checked yet, so there is nothing to match. Each refusal shows its own message, and
  // the steps below correct one fault at a time until Apply succeeds.
  EXPECT_FALSE(d.Press(KillRuleDialog::Apply));
  EXPECT_EQ(ui.host.asked.back().code, 0x410090);
  d.subjectChecked = true;
  d.subject = "spam";
  d.applyTo = ApplyNew;
  // Apply works on posts already in the list, so a rule for new ones only is refused.
  EXPECT_FALSE(d.Press(KillRuleDialog::Apply));
  EXPECT_EQ(ui.host.asked.back().code, 0x410091);
  d.applyTo = ApplyAll;
  d.action = KillSelect;
  // Selecting makes sense for the posts at hand but not as a stored rule, and the same goes for
  // the All Selected criterion tried next.
  EXPECT_FALSE(d.Press(KillRuleDialog::AddToKillFile));
  EXPECT_EQ(ui.host.asked.back().code, 0x410092);
  d.action = KillDelete;
  d.criteria = CritAllSelected;
  EXPECT_FALSE(d.Press(KillRuleDialog::AddToKillFile));
  EXPECT_EQ(ui.host.asked.back().code, 0x410093);
  d.criteria = CritBegins;
  d.retain = RetainSingle;
  d.caseSensitive = true;
  ASSERT_TRUE(d.Press(KillRuleDialog::Apply));
  const KillRule& r = d.Rule();
  EXPECT_EQ(r.fields.group, 5u);
  // A single-use rule starts with this mark in place of a time, the same value that
  // RetainLimitsAtLoad treats as not yet fired.
  EXPECT_EQ(r.fields.expiryBase, 0xFFFFFFFFu);
  // The test never sets inactivity, so that bit comes from the dialog's own starting values.
  // KILL_FROM is missing because the From field was not checked.
  EXPECT_EQ(r.fields.flags, KILL_SUBJECT | KILL_CASE | KILL_INACTIVITY | KILL_ENABLED);
  EXPECT_EQ(r.subject, "spam");
  EXPECT_TRUE(r.from.empty());
  // The choices are remembered for the next dialog.
  KillRuleDialog next(KillRuleDialog::KillSelected, kill, 5, "alt.test");
  EXPECT_EQ(next.action, KillDelete);
  EXPECT_EQ(next.criteria, CritBegins);
  EXPECT_TRUE(next.caseSensitive);
  EXPECT_TRUE(next.subjectChecked);
  // Restart brings back what the dialog opened with.
  next.subject = "changed";
  next.action = KillMark;
  next.Press(KillRuleDialog::Restart);
  EXPECT_EQ(next.action, KillDelete);
  // Choices such as the action and the checked subject carry over to a new dialog, but the typed
  // text does not, so Restart goes back to an empty subject.
  EXPECT_EQ(next.subject, "");
  // The "Add new" form offers no Select and no All Selected.
  KillRuleDialog add(KillRuleDialog::AddNew, kill, 0, "");
  EXPECT_EQ(add.ApplyButtonText(), "Save");
  EXPECT_EQ(add.Actions().size(), 4u);
  EXPECT_EQ(add.Criteria().size(), 4u);
  EXPECT_EQ(add.applyTo, ApplyNew);
}

TEST_F(KillfileTest, TheListDialog) {
  CKillFile kill(&kFiles);
  kill.AddRule(Rule(0, "spam", "bad@x"));
  KillRule g = Rule(12, "", "who", CritExact, KillFetch, RetainWeek);
  g.fields.hits = 3;
  kill.AddRule(g);
  KillListDialog list(kill, 12, "alt.x");
  EXPECT_EQ(list.Title(), "Kill/Watch file - alt.x");
  EXPECT_EQ(list.DialogName(), "Kill/Watch File");
  std::vector<std::string> lines = list.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The group column says "all" for group 0, and "never" stands for a rule without a last use.
  // Columns are separated by tabs, and each field that the rule tests is listed at the end with
  // its text.
  EXPECT_EQ(lines[0], "   all\t    Y\tnever\t    0\tforever\tkill\tSubject: spam  From: bad@x  ");
  EXPECT_EQ(lines[1], "   12\t    Y\tnever\t    3\tweek\tfetch\tFrom: who  ");
  EXPECT_EQ(list.CountText(), "2 Rules");
  // No row is selected yet, so there is nothing to replace; the dialog shows a message and leaves
  // the rules alone.
  EXPECT_FALSE(list.Edit(Rule(0, "z")));
  EXPECT_EQ(ui.host.asked.back().code, 0x410047);
  EXPECT_EQ(ui.host.asked.back().caption, "edit");
  list.selected = 1;
  // Goes in after the selected row 1, hence index 2, unlike AddRule, which would put it at the
  // front of group 12's rules.
  EXPECT_TRUE(list.Insert(Rule(12, "after")));
  EXPECT_EQ(kill.Rules()[2].subject, "after");
  EXPECT_TRUE(list.Delete());
  EXPECT_EQ(kill.Rules().size(), 2u);
}

}  // namespace
