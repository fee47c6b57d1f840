// The table object over the in-memory storage: filter expressions, filtering, navigation, the
// after-scroll rules, field binding and typed reads.
#include "data/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "data/memory_storage.h"
#include "runtime/errors.h"
#include "tests/support/test_scopes.h"

namespace pmx::data {
namespace {

// ---- Filter expressions ------------------------------------------------------------------------

struct GoodFilter {
  const char* expression;
  const char* field;
  // Selects which of the two value members below the test compares; the other one holds a filler,
  // 0 or "".
  bool isText;
  std::int64_t number;
  const char* text;
};

// Inside a quoted constant two quotes in a row stand for one: 'O''Brien' gives O'Brien, and ''''
// gives a single quote mark. Blanks between the quotes belong to the value, and an "=" there does
// not end the field name.
TEST(FilterExpr, ParsesTheAcceptedForms) {
  const GoodFilter cases[] = {
      {"EngineNo = 3", "EngineNo", false, 3, ""},
      {"EngineNo = 0", "EngineNo", false, 0, ""},
      {"MeasureKey = -12", "MeasureKey", false, -12, ""},
      {"MeasureKey = 2147483647", "MeasureKey", false, 2147483647, ""},
      {"Name = 'K98MC-C'", "Name", true, 0, "K98MC-C"},
      {"Name = 'O''Brien'", "Name", true, 0, "O'Brien"},
      {"Name = ''''", "Name", true, 0, "'"},
      {"Name = ''", "Name", true, 0, ""},
      {"Name = 'a = b'", "Name", true, 0, "a = b"},
      {"Name = ' spaced '", "Name", true, 0, " spaced "},
  };
  for (const GoodFilter& c : cases) {
    SCOPED_TRACE(c.expression);
    const FilterExpr f = FilterExpr::Parse(c.expression);
    EXPECT_EQ(f.field, c.field);
    EXPECT_EQ(f.isText, c.isText);
    // The filler member is left unchecked, so the cases make no claim about what Parse leaves in
    // number for a text constant, or in text for a numeric one.
    if (c.isText) {
      EXPECT_EQ(f.text, c.text);
    } else {
      EXPECT_EQ(f.number, c.number);
    }
  }
}

// The accepted form is a plain field name, " = " with one blank on either side, and then either a
// whole number with an optional '-' or a quoted text that ends the expression.
TEST(FilterExpr, RejectsEverythingElseNamingTheExpression) {
  const char* bad[] = {
      "",                                 // nothing
      "EngineNo=3",                       // no blanks around "="
      "EngineNo  = 3",                    // field name with a blank
      "EngineNo = ",                      // no value
      " = 3",                             // no field
      "EngineNo = 3.5",                   // not a whole number
      "EngineNo = +3",                    // sign other than '-'
      "EngineNo = 3 ",                    // trailing blank
      "EngineNo = -",                     // sign only
      "EngineNo = 99999999999999999999",  // out of range
      "Name = abc",                       // unquoted text
      "Name = 'abc",                      // unterminated
      "Name = 'a'b'",                     // lone quote inside
      "Name = 'a' ",                      // text after the closing quote
      "Name = 'a' AND EngineNo = 1",      // more than one comparison
      "Name <> 'a'",                      // other operators
      "Na-me = 1",                        // not a plain field name
  };
  for (const char* expression : bad) {
    SCOPED_TRACE(expression);
    try {
      (void)FilterExpr::Parse(expression);
      // ADD_FAILURE records the failure without leaving the function, so the remaining expressions
      // are still tried; FAIL would return at the first one accepted.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      // The message must carry the rejected expression in double quotes. For the empty expression
      // this searches for a bare pair of quotes.
      EXPECT_NE(std::string(e.what()).find("\"" + std::string(expression) + "\""), std::string::npos)
          << e.what();
    }
  }
}

// ---- A small table -----------------------------------------------------------------------------

class TableFixture : public ::testing::Test {
 protected:
  // The four records are chosen for the filter tests: records 0 and 2 share Key 1, "abc" and "ABC"
  // differ in letter case alone, and "abcd" begins with "abc". The table is left closed, so that
  // tests can set filters or alter stored values before opening it.
  void SetUp() override {
    auto& t = db.CreateTable("Parts.DB", {{"Key", StoredKind::Long, 0},
                                          {"Name", StoredKind::Alpha, 20},
                                          {"Weight", StoredKind::Number, 0},
                                          {"Notes", StoredKind::Memo, 1}});
    t.AddRow({{"Key", 1}, {"Name", "abc"}, {"Weight", 1.5}, {"Notes", "first"}});
    t.AddRow({{"Key", 2}, {"Name", "ABC"}, {"Weight", 2.5}});
    t.AddRow({{"Key", 1}, {"Name", "O'Brien"}, {"Weight", 3.5}});
    // The empty Key reads as 0 through AsInteger, yet the filter "Key = 0" must not find this
    // record.
    t.AddRow({{"Key", Cell::Null()}, {"Name", "abcd"}});
    table.SetStorage(&db.storage());
    // The tests keep the addresses of the returned fields, so a field must stay where it is while
    // further fields are added to the table.
    key = &table.AddField("Key", TFieldType::Integer);
    name = &table.AddField("Name", TFieldType::Text, 20);
    weight = &table.AddField("Weight", TFieldType::Float);
    notes = &table.AddField("Notes", TFieldType::Memo, 1);
    // Attached before any Open, so the notification raised by opening is recorded too. Tests that
    // look at later events clear the list first. RecNo counts from 0 and is -1 when no record is
    // visible.
    table.AfterScroll = [this](TTable& self) { scrolls.push_back(self.RecNo()); };
  }

  // The Key values of the visible records, walked with First/Next/Eof.
  std::vector<int> WalkKeys() {
    std::vector<int> keys;
    // The walk itself raises after-scroll: with two visible records First adds 0 to scrolls, the
    // first Next adds 1, and the Next that reaches the end adds nothing. An empty Key would appear
    // in the result as 0.
    for (table.First(); !table.Eof(); table.Next()) keys.push_back(key->AsInteger());
    return keys;
  }

  // Declared before the table, so it is destroyed after it; the table holds a pointer to this
  // database's storage.
  MemoryDatabase db;
  TTable table{"TBL_Parts", "Parts.DB"};
  TField* key = nullptr;
  TField* name = nullptr;
  TField* weight = nullptr;
  TField* notes = nullptr;
  std::vector<int> scrolls;  // RecNo at each after-scroll notification
};

TEST_F(TableFixture, FiltersCompareTheWholeValue) {
  struct Case {
    const char* expression;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"Key = 1", {"abc", "O'Brien"}},
      {"Key = 2", {"ABC"}},
      {"Key = 0", {}},            // an empty Key is not 0
      {"Name = 'abc'", {"abc"}},  // neither "ABC" (case) nor "abcd" (whole value)
      {"Name = 'ABC'", {"ABC"}},
      {"Name = 'ab'", {}},
      {"Name = 'O''Brien'", {"O'Brien"}},
      {"Weight = 2", {}},
      {"name = 'abcd'", {"abcd"}},  // field names ignore letter case
  };
  table.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // Switching off first means the new expression is merely stored by SetFilter and takes effect
    // in SetFiltered(true). With the filter still on, SetFilter would already refilter the open
    // table.
    table.SetFiltered(false);
    table.SetFilter(c.expression);
    table.SetFiltered(true);
    std::vector<std::string> names;
    for (table.First(); !table.Eof(); table.Next()) names.push_back(name->AsString());
    EXPECT_EQ(names, c.names);
    // The count covers the visible records, so it must agree with the walk: two for "Key = 1",
    // none for "Key = 0".
    EXPECT_EQ(table.RecordCount(), static_cast<int>(c.names.size()));
    EXPECT_EQ(table.IsEmpty(), c.names.empty());
  }
  // Off again: every record.
  table.SetFiltered(false);
  EXPECT_EQ(table.RecordCount(), 4);
}

TEST_F(TableFixture, ReopeningSeesTheStoredValuesAnew) {
  // Set before the table is open: the expression and the switch are kept and applied by Open.
  table.SetFilter("Key = 2");
  table.SetFiltered(true);
  table.Open();
  EXPECT_EQ(WalkKeys(), std::vector<int>{2});
  // Closing does not drop the filter; the walk after reopening is still limited to Key 2, now over
  // the changed values.
  table.Close();
  db.table("Parts.DB").Set(0, "Key", Cell(2));  // the first record now belongs to Key 2 as well
  table.Open();
  EXPECT_EQ(WalkKeys(), (std::vector<int>{2, 2}));
  // The filter is on, so the new expression applies at once. Record 0 was moved to Key 2 above,
  // which leaves the third record as the one match.
  table.SetFilter("Key = 1");
  std::vector<std::string> names;
  for (table.First(); !table.Eof(); table.Next()) names.push_back(name->AsString());
  EXPECT_EQ(names, std::vector<std::string>{"O'Brien"});
}

TEST_F(TableFixture, FilterOnAMissingFieldOrWithTheWrongConstantFails) {
  table.Open();
  // The expression is well formed and the filter is off, so the unknown field goes unnoticed here;
  // it is looked up when the filter is switched on.
  table.SetFilter("Colour = 1");
  try {
    table.SetFiltered(true);
    FAIL() << "filter on a missing field accepted";
  } catch (const StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Colour\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Parts.DB"), std::string::npos) << e.what();
  }
  // A failed switch must leave the table usable: the filter stays off and the four records remain
  // visible.
  EXPECT_FALSE(table.Filtered());
  EXPECT_EQ(table.RecordCount(), 4);

  // The constant's type must suit the field: a number against a text field, or a quoted text
  // against an integer field, is refused, and a memo field cannot be filtered even with a text.
  // Each SetFilter here succeeds because the failed switch before it left the filter off.
  table.SetFilter("Name = 5");
  EXPECT_THROW(table.SetFiltered(true), StorageError);
  table.SetFilter("Key = '1'");
  EXPECT_THROW(table.SetFiltered(true), StorageError);
  table.SetFilter("Notes = 'first'");
  EXPECT_THROW(table.SetFiltered(true), StorageError);
}

TEST_F(TableFixture, MalformedExpressionLeavesTheFilterAsItWas) {
  table.Open();
  table.SetFilter("Key = 2");
  table.SetFiltered(true);
  // A syntax error comes from SetFilter itself as std::invalid_argument, unlike the StorageError
  // for an expression that parses but does not fit the table. The old filter stays in force
  // because the parse fails before anything is replaced.
  EXPECT_THROW(table.SetFilter("Key = two"), std::invalid_argument);
  EXPECT_EQ(table.Filter(), "Key = 2");
  EXPECT_EQ(WalkKeys(), (std::vector<int>{2}));
}

TEST_F(TableFixture, OpeningWithAFilterOnAMissingFieldFailsAndLeavesItClosed) {
  table.SetFilter("Colour = 1");
  // Does not throw on a closed table, even though the field does not exist; the check against the
  // stored fields waits for Open.
  table.SetFiltered(true);
  EXPECT_THROW(table.Open(), StorageError);
  EXPECT_FALSE(table.Active());
}

// ---- Navigation --------------------------------------------------------------------------------

TEST_F(TableFixture, WalksFirstNextEofBof) {
  table.Open();
  EXPECT_TRUE(table.Bof());
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.RecNo(), 0);
  EXPECT_EQ(name->AsString(), "abc");
  table.Next();
  EXPECT_FALSE(table.Bof());
  EXPECT_EQ(table.RecNo(), 1);
  table.Next();
  table.Next();
  EXPECT_EQ(table.RecNo(), 3);
  // Standing on the last record, number 3 of 0 to 3, is not yet Eof. It takes one more Next to set
  // it, which is what lets a First/Next/Eof loop visit the last record.
  EXPECT_FALSE(table.Eof());
  table.Next();  // past the last record: the values stay those of the last one
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(name->AsString(), "abcd");
  table.Next();
  EXPECT_TRUE(table.Eof());
  table.First();
  EXPECT_TRUE(table.Bof());
  EXPECT_FALSE(table.Eof());
  table.MoveTo(2);
  EXPECT_EQ(name->AsString(), "O'Brien");
  // Reads the field from record 1 while the table stands on record 2.
  EXPECT_EQ(table.ValueAt(1, *name).text, "ABC");
  // With four visible records the valid positions are 0 to 3, so the count itself is already out
  // of range.
  EXPECT_THROW(table.MoveTo(4), std::out_of_range);
  EXPECT_THROW(table.MoveTo(-1), std::out_of_range);
}

TEST_F(TableFixture, EmptyUnderTheFilterIsBothEofAndBof) {
  table.Open();
  table.SetFilter("Key = 9");
  table.SetFiltered(true);
  EXPECT_TRUE(table.Eof());
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.RecNo(), -1);
  // An empty value and a stored 0 or "" give the same result through the typed reads; IsNull is
  // what tells them apart.
  EXPECT_TRUE(key->IsNull());
  EXPECT_EQ(key->AsInteger(), 0);
  EXPECT_EQ(name->AsString(), "");
}

TEST_F(TableFixture, ClosedTableRefusesToMove) {
  // Moving a closed table is an error, but asking about it is not: the queries below answer as
  // they would for an empty table.
  EXPECT_THROW(table.First(), std::logic_error);
  EXPECT_THROW(table.Next(), std::logic_error);
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(key->IsNull());
}

// ---- After-scroll rules ------------------------------------------------------------------------

TEST_F(TableFixture, SettingsOnAClosedTableRaiseNothing) {
  table.SetFilter("Key = 1");
  table.SetFiltered(true);
  table.SetFiltered(false);
  table.SetFilter("Key = 2");
  EXPECT_TRUE(scrolls.empty());
}

TEST_F(TableFixture, OpeningRaisesOnlyWhenRecordsAreVisible) {
  table.Open();
  EXPECT_EQ(scrolls, (std::vector<int>{0}));
  table.Open();  // already open: nothing happens
  EXPECT_EQ(scrolls.size(), 1U);
  table.Close();
  scrolls.clear();

  table.SetFilter("Key = 9");
  table.SetFiltered(true);
  table.Open();
  // Opening on an empty result stays silent. This differs from changing the filter of an open
  // table, which raises with RecNo -1 even when nothing matches.
  EXPECT_TRUE(scrolls.empty());
  table.Close();

  // The filter is still switched on from before the Close, so the new expression alone decides
  // what the next Open shows.
  table.SetFilter("Key = 2");
  table.Open();
  // RecNo is the position among the visible records: the match is the second stored record, yet it
  // is reported as 0.
  EXPECT_EQ(scrolls, (std::vector<int>{0}));
  EXPECT_EQ(key->AsInteger(), 2);
}

TEST_F(TableFixture, SwitchingTheFilterAlwaysReturnsToTheFirstRecordAndRaises) {
  table.Open();
  table.SetFilter("Key = 1");  // filter off: no change of record
  // Moves away from the first record so that the return to it can be seen; this record, with its
  // empty Key, is also hidden by the filter switched on next.
  table.MoveTo(3);
  scrolls.clear();

  table.SetFiltered(true);  // on
  EXPECT_EQ(scrolls, (std::vector<int>{0}));
  EXPECT_EQ(name->AsString(), "abc");
  table.Next();
  scrolls.clear();
  // Setting the same state again is not skipped: the table goes back from record 1 to record 0 and
  // notifies.
  table.SetFiltered(true);  // on again, unchanged
  EXPECT_EQ(scrolls, (std::vector<int>{0}));
  EXPECT_EQ(table.RecNo(), 0);
  table.Next();
  scrolls.clear();
  table.SetFiltered(false);  // off
  EXPECT_EQ(scrolls, (std::vector<int>{0}));
  EXPECT_EQ(table.RecordCount(), 4);
  table.SetFiltered(false);  // off again, unchanged
  // The list was not cleared between the two calls, so 2 means one notification from each.
  EXPECT_EQ(scrolls.size(), 2U);
}

TEST_F(TableFixture, ChangingTheExpressionRaisesOnlyWhileTheFilterIsOn) {
  table.Open();
  scrolls.clear();
  table.SetFilter("Key = 2");  // off
  EXPECT_TRUE(scrolls.empty());
  table.SetFiltered(true);
  scrolls.clear();
  table.SetFilter("Key = 1");  // on, changed
  EXPECT_EQ(scrolls, (std::vector<int>{0}));
  EXPECT_EQ(WalkKeys(), (std::vector<int>{1, 1}));
  scrolls.clear();
  // The text is compared with the current expression, and an equal one is ignored. SetFiltered has
  // no such shortcut.
  table.SetFilter("Key = 1");  // on, the same text
  EXPECT_TRUE(scrolls.empty());
  table.SetFilter("Key = 7");  // on, changed, nothing matches: raised all the same
  EXPECT_EQ(scrolls, (std::vector<int>{-1}));
  // An empty expression with the filter on means no restriction, so the position goes from -1 back
  // to 0 and that is raised as well.
  table.SetFilter("");  // on, no expression: every record
  EXPECT_EQ(scrolls, (std::vector<int>{-1, 0}));
  EXPECT_EQ(table.RecordCount(), 4);
}

TEST_F(TableFixture, FirstRaisesAlsoWhenEmptyNextOnlyWhenItMoves) {
  table.Open();
  scrolls.clear();
  // The table already stands on record 0, and First raises nevertheless.
  table.First();
  EXPECT_EQ(scrolls, (std::vector<int>{0}));
  table.Next();
  table.Next();
  table.Next();
  EXPECT_EQ(scrolls, (std::vector<int>{0, 1, 2, 3}));
  table.Next();  // past the end: no move
  table.Next();
  EXPECT_EQ(scrolls.size(), 4U);
  // RecNo is 3 before and after, but the table was past the end. Leaving that state counts as a
  // move, so handlers are told.
  table.MoveTo(3);  // back onto the last record from past the end: a move
  EXPECT_EQ(scrolls.size(), 5U);
  table.MoveTo(3);  // where it stands: no move
  EXPECT_EQ(scrolls.size(), 5U);

  table.SetFilter("Key = 9");
  table.SetFiltered(true);
  scrolls.clear();
  table.First();
  table.Next();
  // The single -1 comes from First; Next has nowhere to go on an empty table and adds nothing.
  EXPECT_EQ(scrolls, (std::vector<int>{-1}));
}

// A master and detail pair: when table A moves, its handler narrows table B to the records whose
// Owner equals A's Id and reads the first of them.
TEST(TableReentrancy, HandlersMayRefilterOtherTablesAndReplaceThemselves) {
  MemoryDatabase db;
  auto& a = db.CreateTable("A.DB", {{"Id", StoredKind::Short, 0}});
  auto& b = db.CreateTable("B.DB", {{"Owner", StoredKind::Short, 0}, {"Tag", StoredKind::Alpha, 5}});
  a.AddRow({{"Id", 1}});
  a.AddRow({{"Id", 2}});
  b.AddRow({{"Owner", 1}, {"Tag", "x"}});
  b.AddRow({{"Owner", 2}, {"Tag", "y"}});
  b.AddRow({{"Owner", 2}, {"Tag", "z"}});
  TTable ta("TBL_A", "A.DB"), tb("TBL_B", "B.DB");
  ta.SetStorage(&db.storage());
  tb.SetStorage(&db.storage());
  TField& id = ta.AddField("Id", TFieldType::SmallInt);
  TField& tag = tb.AddField("Tag", TFieldType::Text, 5);
  tb.AddField("Owner", TFieldType::SmallInt);
  std::vector<std::string> seen;
  int bScrolls = 0;
  tb.AfterScroll = [&](TTable&) { ++bScrolls; };
  ta.AfterScroll = [&](TTable& self) {
    // Switching off before changing the text keeps SetFilter from raising a notification of its
    // own, which would make the count checked below 4 instead of 3.
    tb.SetFiltered(false);
    tb.SetFilter("Owner = " + std::to_string(id.AsInteger()));
    tb.SetFiltered(true);
    tb.First();
    seen.push_back(tag.AsString());
    // Replacing the running handler must not cut it short or run the new one now.
    const std::function<void(TTable&)> again = self.AfterScroll;
    self.AfterScroll = again;
  };
  // B must be open before A, because opening A runs the handler at once and First throws on a
  // closed table.
  tb.Open();
  // Discards the notification raised by B's own opening.
  bScrolls = 0;
  ta.Open();
  EXPECT_EQ(seen, (std::vector<std::string>{"x"}));
  EXPECT_EQ(bScrolls, 3);  // off, on, First
  ta.Next();
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
  // For Id 2 the detail table shows "y" and "z"; the handler read the tag of the first, hence "y"
  // above.
  EXPECT_EQ(tb.RecordCount(), 2);
}

// ---- Binding -----------------------------------------------------------------------------------

class BindingFixture : public ::testing::Test {
 protected:
  // The table stays closed here, because the tests change the stored structure first and the
  // fields are matched against it when the table opens.
  void SetUp() override {
    db.CreateTable("Engines.DB", {{"IDNumber", StoredKind::Short, 0},
                                  {"Name", StoredKind::Alpha, 40},
                                  {"ScreenSystemTabName", StoredKind::Alpha, 40},
                                  {"TDCOffsets", StoredKind::Memo, 100}})
        .AddRow({{"IDNumber", 4}, {"Name", "Main engine"}, {"TDCOffsets", "1.0\r\n"}});
    table.SetStorage(&db.storage());
    table.AddField("IDNumber", TFieldType::SmallInt);
    name = &table.AddField("Name", TFieldType::Text, 40);
    table.AddField("ScreenSystemTabName", TFieldType::Text, 40);
    memo = &table.AddField("TDCOffsets", TFieldType::Memo, 100);
  }
  // Gives the text of the StorageError from Open, after checking that the failed Open left the
  // table closed. Another kind of exception is not caught and fails the test.
  std::string OpenError() {
    try {
      table.Open();
    } catch (const StorageError& e) {
      EXPECT_FALSE(table.Active());
      return e.what();
    }
    // Matches none of the expected messages, so an unexpected success shows up as a failed
    // comparison in the caller.
    return "opened";
  }
  MemoryDatabase db;
  TTable table{"TBL_Engines", "Engines.DB"};
  TField* name = nullptr;
  TField* memo = nullptr;
};

TEST_F(BindingFixture, AMissingListedFieldFailsNamingTableAndField) {
  db.table("Engines.DB").RemoveField("ScreenSystemTabName");
  EXPECT_EQ(OpenError(), "\"Engines.DB\": field \"ScreenSystemTabName\" not found");
}

TEST_F(BindingFixture, AnUnsuitableStoredKindFailsNamingTypes) {
  const struct {
    const char* field;
    StoredKind kind;
    const char* text;
  } cases[] = {
      {"IDNumber", StoredKind::Alpha,
       "\"Engines.DB\": field \"IDNumber\" is stored as Alpha, which cannot serve a smallint field"},
      {"IDNumber", StoredKind::Long,
       "\"Engines.DB\": field \"IDNumber\" is stored as Long, which cannot serve a smallint field"},
      {"Name", StoredKind::Memo,
       "\"Engines.DB\": field \"Name\" is stored as Memo, which cannot serve a text field"},
      {"TDCOffsets", StoredKind::Blob,
       "\"Engines.DB\": field \"TDCOffsets\" is stored as Blob, which cannot serve a memo field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    MemoryTable& t = db.table("Engines.DB");
    // Remembered so that it can be put back below. Otherwise IDNumber would still be stored as
    // Long when the Name case runs, and the error could name the wrong field.
    const StoredKind before = t.fields()[t.FieldIndex(c.field)].kind;
    t.SetFieldKind(c.field, c.kind);
    EXPECT_EQ(OpenError(), c.text);
    t.SetFieldKind(c.field, before);
  }
}

TEST_F(BindingFixture, ShorterStoredTextIsAcceptedWithItsSizeLongerIsNot) {
  db.table("Engines.DB").SetFieldSize("Name", 30);
  table.Open();
  // While the table is open the field reports the stored size, 30; after Close it returns to the
  // declared 40. A stored size above the declared one, such as 41, is refused.
  EXPECT_EQ(name->Size(), 30);
  EXPECT_EQ(name->AsString(), "Main engine");
  table.Close();
  EXPECT_EQ(name->Size(), 40);

  db.table("Engines.DB").SetFieldSize("Name", 41);
  EXPECT_NE(OpenError().find("\"Name\" is stored with size 41"), std::string::npos);
}

TEST_F(BindingFixture, ExtraStoredFieldsAreIgnoredAndMemoSizeIsTheStoredOne) {
  db.table("Engines.DB").AddField({"Extra", StoredKind::Bytes, 8});
  // The memo is declared with 100 and stored with 20. The field takes over the stored number, and
  // the text is still read in full.
  db.table("Engines.DB").SetFieldSize("TDCOffsets", 20);
  table.Open();
  EXPECT_EQ(table.Fields().size(), 4U);
  EXPECT_EQ(table.FindField("Extra"), nullptr);
  EXPECT_EQ(memo->AsString(), "1.0\r\n");
  EXPECT_EQ(memo->Size(), 20);
}

TEST_F(BindingFixture, StoredFieldNamesMatchWithoutRegardToCase) {
  // Creating a table under a name already in use replaces it: the read below finds "Aux", not the
  // fixture's "Main engine".
  db.CreateTable("Engines.DB", {{"IDNUMBER", StoredKind::Short, 0},
                                {"name", StoredKind::Alpha, 40},
                                {"screensystemtabname", StoredKind::Alpha, 40},
                                {"TdcOffsets", StoredKind::Memo, 100}})
      .AddRow({{"name", "Aux"}});
  table.Open();
  EXPECT_EQ(name->AsString(), "Aux");
}

TEST_F(BindingFixture, AMissingTableOrAliasFailsWithTheStoragesWords) {
  db.DropTable("Engines.DB");
  EXPECT_NE(OpenError().find("Engines.DB"), std::string::npos);
  db.table("Engines.DB");
  db.RemoveAlias("PMX");
  EXPECT_NE(OpenError().find("alias \"PMX\""), std::string::npos);
}

// ---- Typed reads -------------------------------------------------------------------------------

class TypedReads : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& t = db.CreateTable("T.DB", {{"I", StoredKind::Long, 0},
                                      {"S", StoredKind::Short, 0},
                                      {"F", StoredKind::Number, 0},
                                      {"B", StoredKind::Logical, 0},
                                      {"D", StoredKind::Date, 0},
                                      {"T", StoredKind::Time, 0},
                                      {"TS", StoredKind::Timestamp, 0},
                                      {"A", StoredKind::Alpha, 10},
                                      {"M", StoredKind::Memo, 1},
                                      {"FM", StoredKind::FormattedMemo, 1}});
    t.AddRow({});  // every value empty
    // -70000 does not fit in 16 bits, so it shows that the Long field is read at its full width.
    t.AddRow({{"I", -70000},
              {"S", -3},
              {"F", 1234.5},
              {"B", true},
              {"D", Cell::Date(2016, 1, 27)},
              {"T", Cell::Time(14, 5, 9)},
              {"TS", Cell::DateTime(EncodeDateTime(2016, 1, 27, 14, 5))},
              {"A", "text"},
              {"M", "a\r\nb\r\n"},
              {"FM", "rich"}});
    // Two special cases for text output: a timestamp at midnight, and a sum that in binary is
    // slightly more than 0.3.
    t.AddRow({{"TS", Cell::Date(2016, 1, 27)}, {"F", 0.1 + 0.2}});
    table.SetStorage(&db.storage());
    i = &table.AddField("I", TFieldType::Integer);
    s = &table.AddField("S", TFieldType::SmallInt);
    f = &table.AddField("F", TFieldType::Float);
    b = &table.AddField("B", TFieldType::Boolean);
    d = &table.AddField("D", TFieldType::Date);
    tm = &table.AddField("T", TFieldType::Time);
    ts = &table.AddField("TS", TFieldType::DateTime);
    a = &table.AddField("A", TFieldType::Text, 10);
    m = &table.AddField("M", TFieldType::Memo, 1);
    fm = &table.AddField("FM", TFieldType::FormattedMemo, 1);
    // The texts expected below depend on these settings. The '/' in the date format is replaced by
    // DateSeparator, so 27 January 2016 appears as 27.01.2016, and 1234.5 appears as 1234,5.
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().DateSeparator = '.';
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    FormatSettings().LongTimeFormat = "hh:nn:ss";
    table.Open();
  }
  pmx::testing::RegionalSettings regional;
  MemoryDatabase db;
  TTable table{"TBL_T", "T.DB"};
  TField *i, *s, *f, *b, *d, *tm, *ts, *a, *m, *fm;
};

TEST_F(TypedReads, EmptyValuesReadAsZeroFalseZeroDateAndEmptyText) {
  EXPECT_EQ(i->AsInteger(), 0);
  EXPECT_EQ(s->AsInteger(), 0);
  EXPECT_EQ(f->AsFloat(), 0.0);
  EXPECT_FALSE(b->AsBoolean());
  EXPECT_EQ(d->AsDateTime(), 0.0);
  EXPECT_EQ(tm->AsDateTime(), 0.0);
  EXPECT_EQ(ts->AsDateTime(), 0.0);
  EXPECT_EQ(a->AsString(), "");
  EXPECT_EQ(m->AsString(), "");
  EXPECT_EQ(fm->AsString(), "");
  EXPECT_EQ(i->AsString(), "0");
  EXPECT_EQ(f->AsString(), "0");
  EXPECT_EQ(b->AsString(), "False");
  // Date values count days from 30 December 1899, so an empty date, read as 0, prints as that day
  // and not as empty text.
  EXPECT_EQ(d->AsString(), "30.12.1899");
  EXPECT_TRUE(a->IsNull());
}

TEST_F(TypedReads, ValuesAndTheirTexts) {
  table.Next();
  EXPECT_EQ(i->AsInteger(), -70000);
  EXPECT_EQ(s->AsInteger(), -3);
  EXPECT_EQ(s->AsFloat(), -3.0);
  EXPECT_EQ(f->AsFloat(), 1234.5);
  EXPECT_EQ(f->AsInteger(), 1234);  // halves to even
  EXPECT_TRUE(b->AsBoolean());
  // 27 January 2016 is day 42396 of that count; the fraction would carry the time of day.
  EXPECT_EQ(d->AsDateTime(), 42396.0);
  EXPECT_EQ(i->AsString(), "-70000");
  EXPECT_EQ(f->AsString(), "1234,5");
  EXPECT_EQ(b->AsString(), "True");
  EXPECT_EQ(d->AsString(), "27.01.2016");
  EXPECT_EQ(tm->AsString(), "14:05:09");
  EXPECT_EQ(ts->AsString(), "27.01.2016 14:05:00");
  EXPECT_EQ(a->AsString(), "text");
  EXPECT_EQ(m->AsString(), "a\r\nb\r\n");
  EXPECT_EQ(fm->AsString(), "rich");
  // Text is converted when read as a number, and "text" is not one. An empty text field is not
  // covered by this check.
  EXPECT_THROW(a->AsInteger(), EConvertError);
  table.Next();
  EXPECT_EQ(ts->AsString(), "27.01.2016");  // midnight: the date alone
  EXPECT_EQ(f->AsString(), "0,3");          // 15 significant digits
}

// A real number read as a whole number must round into the 32-bit range, and one read where a
// finite number is needed must be finite; otherwise FieldValueError names table, field and value.
TEST_F(TypedReads, OutOfRangeAndNonFiniteNumbersAreNamed) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::string asInteger;  // the number, or the error's message
    std::string asFinite;   // empty: the value itself
  };
  // The range is checked after rounding: 2147483647.4 becomes 2147483647 and fits, while
  // -2147483648 is the lowest value allowed. Infinity and NaN get a message of their own, ahead of
  // the range message.
  const Case cases[] = {
      {2147483647.4, "2147483647", ""},
      {-2147483648.0, "-2147483648", ""},
      {2147483647.5, "T.DB, F: 2147483647.5 is outside the integer range", ""},  // rounds to 2^31
      {-2147483649.0, "T.DB, F: -2147483649 is outside the integer range", ""},
      {1e308, "T.DB, F: 1E308 is outside the integer range", ""},
      {kInf, "T.DB, F: +INF is not a finite number", "T.DB, F: +INF is not a finite number"},
      {-kInf, "T.DB, F: -INF is not a finite number", "T.DB, F: -INF is not a finite number"},
      {std::numeric_limits<double>::quiet_NaN(), "T.DB, F: NAN is not a finite number",
       "T.DB, F: NAN is not a finite number"},
  };
  table.Next();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asInteger);
    // Record 1 is the one the open table stands on, and the reads below see the new value without
    // a move or a reopening.
    db.table("T.DB").Set(1, "F", c.value);
    try {
      // Number and message share one expected text. A read that should fail but returns compares
      // digits with a message, and one that should succeed but throws compares a message with
      // digits; both fail.
      EXPECT_EQ(std::to_string(f->AsInteger()), c.asInteger);
    } catch (const FieldValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.asInteger);
    }
    try {
      const double value = f->AsFiniteFloat();
      // Reached when the read returned a value, which is right just for the cases with an empty
      // asFinite.
      EXPECT_EQ(c.asFinite, "");
      EXPECT_EQ(value, c.value);
    } catch (const FieldValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.asFinite);
      EXPECT_EQ(e.table(), "T.DB");
      EXPECT_EQ(e.field(), "F");
      // Drops the nine characters of "T.DB, F: ", which leaves the reason, for example "+INF is
      // not a finite number".
      EXPECT_EQ(e.reason(), c.asFinite.substr(9));
    }
    // Compares whether both are NaN, because NaN is not equal even to itself. AsFloat hands such
    // values through without an error.
    EXPECT_EQ(std::isnan(f->AsFloat()), std::isnan(c.value));  // the plain read is unchanged
  }
  // A stored whole number wider than 32 bits (no reader makes one; the check is the same).
  StoredValue wide;
  wide.isNull = false;
  // The 1 is made 64 bits wide before the shift, since shifting an int by 40 is undefined. The
  // result is 1099511627776.
  wide.integer = std::int64_t{1} << 40;
  db.table("T.DB").SetStored(1, db.table("T.DB").FieldIndex("I"), wide);
  try {
    i->AsInteger();
    ADD_FAILURE() << "read";
  } catch (const FieldValueError& e) {
    EXPECT_EQ(std::string(e.what()), "T.DB, I: 1099511627776 is outside the integer range");
    // value() carries the offending number alone, without the table and field that precede it in
    // what().
    EXPECT_EQ(e.value(), "1099511627776");
  }
}

}  // namespace
}  // namespace pmx::data
