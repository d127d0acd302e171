/*
 * Checks that caseless lookup in a string list gives the answer a plain scan from the front would
 * give, whatever changes came before it. A table first settles which bytes count as one letter,
 * for SameText and CaseFold alike. Fixed sequences of adds, sets and deletes follow, and a long
 * random run ends the set. That run takes LinearIndexOf as its reference, which itself leans on
 * SameText, so the table has to hold for the random comparison to mean much.
 */
#include "common/string_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zanrip {
namespace {

// What IndexOf must always return.
int LinearIndexOf(const TStringList& list, std::string_view text) {
  for (int i = 0; i < list.Count(); ++i) {
    if (SameText(list[i], text)) return i;
  }
  return -1;
}

TEST(SameText, FoldsAsciiAndLatin1CapitalsOnly) {
  struct Row {
    std::string name, a, b;
    bool same;
  };
  // Strings, not char pointers, so the rows with a zero byte keep all three bytes. Several false
  // rows differ by 0x20 just as letter pairs do (0xD7 and 0xF7, 0xDF and 0xFF, @ and `), which
  // catches folding by offset alone.
  const std::vector<Row> rows = {
      {"ascii letters", "MixedCase", "mIXEDcASE", true},
      {"digits and punctuation untouched", "a-1;", "A-1;", true},
      {"different lengths", "abc", "ab", false},
      {"A umlaut", "\xC4", "\xE4", true},
      {"capital thorn", "\xDE", "\xFE", true},
      {"multiplication sign is no letter", "\xD7", "\xF7", false},
      {"sharp s has no capital", "\xDF", "\xFF", false},
      {"zero bytes compared as bytes", std::string("a\0b", 3), std::string("A\0B", 3), true},
      {"zero byte is not the end", std::string("a\0b", 3), std::string("a\0c", 3), false},
      {"@ and [ around the capitals", "@[", "`{", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SameText(row.a, row.b), row.same);
    EXPECT_EQ(CaseFold(row.a) == CaseFold(row.b), row.same);
  }
}

TEST(TStringList, KeepsOrderAndDuplicatesAndFindsTheFirstMatch) {
  TStringList list;
  EXPECT_EQ(list.Add("beta"), 0);
  EXPECT_EQ(list.Add("Alpha"), 1);
  EXPECT_EQ(list.Add("ALPHA"), 2);
  EXPECT_EQ(list.Add("beta"), 3);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"beta", "Alpha", "ALPHA", "beta"}));
  EXPECT_EQ(list.IndexOf("alpha"), 1);
  EXPECT_EQ(list.IndexOf("BETA"), 0);
  EXPECT_EQ(list.IndexOf("gamma"), -1);
  // Empty text is looked up like any other and matches no entry here.
  EXPECT_EQ(list.IndexOf(""), -1);
}

// The index must not go stale: each change below would leave a wrong answer
// behind if the index were not extended or dropped.
TEST(TStringList, IndexFollowsEveryChange) {
  TStringList list;
  list.Add("a");
  EXPECT_EQ(list.IndexOf("B"), -1);
  list.Add("b");
  EXPECT_EQ(list.IndexOf("B"), 1) << "entry added after a lookup";
  list.Set(0, "B");
  EXPECT_EQ(list.IndexOf("b"), 0) << "Set made an earlier match";
  EXPECT_EQ(list.IndexOf("a"), -1) << "Set removed the old text";
  list.Delete(0);
  EXPECT_EQ(list.IndexOf("b"), 0) << "Delete moved the later match forward";
  list.Clear();
  EXPECT_EQ(list.IndexOf("b"), -1);
  EXPECT_TRUE(list.Empty());
  list.Add("B");
  EXPECT_EQ(list.IndexOf("b"), 0);
}

TEST(TStringList, OutOfRangeSetAndDeleteChangeNothing) {
  TStringList list;
  list.Add("x");
  // With one entry, index 1 is the first past the end: Set must not append.
  list.Set(1, "y");
  list.Set(-1, "y");
  list.Delete(5);
  list.Delete(-1);
  EXPECT_EQ(list.Items(), std::vector<std::string>{"x"});
}

// Random changes over a tiny alphabet (many case-variant duplicates), checked
// against a linear search after every step.
TEST(TStringList, IndexOfAgreesWithLinearSearchUnderRandomChanges) {
  // The two umlaut words fold to the same text, while the empty word and the single zero byte must
  // stay apart.
  const std::vector<std::string> words = {"k1", "K1", "k2", "\xC4x", "\xE4X", "", std::string("\0", 1)};
  std::mt19937 rng(12345);
  // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap.
  auto pick = [&](std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)); };
  TStringList list;
  for (int step = 0; step < 5000; ++step) {
    const int op = pick(10);
    // An empty list takes an Add whatever was drawn, so the picks below never get a count of 0.
    if (op < 5 || list.Empty()) {
      list.Add(words[static_cast<std::size_t>(pick(words.size()))]);
    } else if (op < 7) {
      list.Set(pick(static_cast<std::size_t>(list.Count())), words[static_cast<std::size_t>(pick(words.size()))]);
    } else if (op < 9) {
      list.Delete(pick(static_cast<std::size_t>(list.Count())));
    } else if (pick(20) == 0) {
      list.Clear();
    }
    // Words not in the list are looked up too, which checks the -1 answers.
    for (const std::string& w : words) {
      ASSERT_EQ(list.IndexOf(w), LinearIndexOf(list, w)) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace zanrip
