// The grid: virtual rows painted through the owner, selection and its enumeration, the sort
// mark and heading clicks, type-ahead, record requests, and messages nobody handles.
#include <string>

#include "host_fixture.h"

namespace vl40::host::test {
namespace {

// A list over `names` in the way a ledger list serves its grid: rows on request (6), the
// sort state stored on a heading click (11), type-ahead on the first letters (8, 18), the
// record of the current row (10).
class ListOwner : public RecordingDialog {
 public:
  // The owner opens as the list dialog in modeless kind. `names_` is indexed by row number in
  // Paint and TypeAhead, so it must hold an entry for every row the grid can ask about.
  explicit ListOwner(std::vector<std::string> names)
      : RecordingDialog(kListDialog, kDEKindModeless), names_(std::move(names)) {}

  // Commands from other controls go to RecordingDialog, which records them itself. Grid
  // notifications are recorded here and then dispatched by code. Every grid notification returns
  // 1, including ones this owner ignores.
  LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    if (id != kGridId) return RecordingDialog::OnDECommand(hwnd, id, control, code);
    heard.push_back(Heard{id, code});
    switch (code) {
      case kGridNotifyPaint:
        Paint(control);
        break;
      case kGridNotifyHeaderClick: {
        // The sort state packs the column into the low word and the order into the high word. For
        // example, (1 << 16) | 2 reads as column 2, order 1.
        const LRESULT state = DESendGridMessage(control, kGridSortState, 0, 0);
        sortColumn = LowWord(static_cast<uintptr_t>(state));
        sortOrder = static_cast<int>(HighWord(static_cast<uintptr_t>(state)));
        // The header-click test expects each of these calls to raise the shown-mark count by one,
        // with the mark's column following the state just read.
        DESendGridMessage(control, kGridSetSortMark, 0, -1);
        break;
      }
      case kGridNotifyTypeAhead:
      case kGridNotifyTypeAheadText:
        TypeAhead(control);
        break;
      case kGridNotifyRecordWanted: {
        // A negative row leaves the record unset. The record test then expects DEGridRequestRecord
        // to give 0 when there is no current row.
        const LRESULT row = DESendGridMessage(control, kGridRecordRow, 0, 0);
        if (row >= 0) DESendGridMessage(control, kGridSetRecord, 0, Record(row));
        break;
      }
      default:
        break;
    }
    return 1;
  }

  // The same value serves as a painted row's tag and as the record of the current row, so either
  // can be checked against it. Row 6 gives 1006.
  static LPARAM Record(LRESULT row) { return 1000 + row; }

  // Holds one entry for each paint notification, in the order they came. Tests compare its size
  // before and after to count repaints.
  std::vector<GridPaintRange> asked;
  // Both values stay at -1 until the first header click reaches the owner.
  int sortColumn = -1;
  int sortOrder = -1;

 private:
  // The grid fills `range` and returns its count; the two are expected to agree. Each row from
  // first to first+count-1 is added with three cells: "A<row>", the name, and "0.00". kGridAddRow
  // is expected to return the row being filled. Tag and colour then target that row through
  // kGridLastAddedRow.
  void Paint(HWND grid) {
    GridPaintRange range;
    const LRESULT count =
        DESendGridMessage(grid, kGridPaintRange, 0, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(count, range.count);
    asked.push_back(range);
    for (int32_t row = range.first; row < range.first + range.count; ++row) {
      const std::string& name = names_[static_cast<size_t>(row)];
      const std::string account = "A" + std::to_string(row);
      const char* cells[] = {account.c_str(), name.c_str(), "0.00"};
      const GridRowCells rowCells{cells, 3};
      EXPECT_EQ(DESendGridMessage(grid, kGridAddRow, 0, reinterpret_cast<LPARAM>(&rowCells)), row);
      DESendGridMessage(grid, kGridTagRow, kGridLastAddedRow, Record(row));
      // Names starting with 'Z' get colour 255. The colour test relies on this rule when it shows
      // "Zenith" in that colour.
      if (name[0] == 'Z') DESendGridMessage(grid, kGridColourRow, kGridLastAddedRow, 255);
    }
  }

  // The grid either holds a typed text (edit-text flag set) or a single typed character. That
  // prefix is matched against the names, starting after the current row and wrapping around. If no
  // name matches, the current row stays as it was.
  void TypeAhead(HWND grid) {
    std::string typed;
    if (DESendGridMessage(grid, kGridFlags, 0, 0) & kGridFlagEditText) {
      char buffer[291];
      // The buffer size is passed so the grid bounds the copy. The type-ahead test shows that a
      // 4-byte buffer yields "Bol" and a result of 3.
      DESendGridMessage(grid, kGridEditText, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
      typed = buffer;
    } else {
      typed = std::string(1, static_cast<char>(DESendGridMessage(grid, kGridTypedChar, 0, 0)));
    }
    // Repeated typing moves on to the next match after the current row.
    const auto current = static_cast<int32_t>(DESendGridMessage(grid, kGridCurrentRow, 0, 0));
    // With no names, n is 0 and the loop body never runs, so the modulo by zero is never reached.
    const auto n = static_cast<int32_t>(names_.size());
    for (int32_t k = 1; k <= n; ++k) {
      // Adding n keeps the sum non-negative if the current row is -1, so the scan then starts at
      // row 0. With the current row at 1 in {Acme, Bolt, Brass, Bolton, Cafe}, k=1 gives row 2,
      // "Brass", which matches "B".
      const int32_t row = (current + k + n) % n;
      if (names_[static_cast<size_t>(row)].starts_with(typed)) {
        DESendGridMessage(grid, kGridSetCurrentRow, 0, row);
        return;
      }
    }
  }

  std::vector<std::string> names_;
};

// Each test opens a fresh ListOwner through Open. It then drives the grid through the host's grid
// messages and helpers, and reads back what the owner heard.
class GridTest : public HostTest {
 protected:
  // The grid is emptied first, then switched to virtual rows with one row per name. The ASSERT_NE
  // returns from Open early if the grid control is missing.
  void Open(std::vector<std::string> names) {
    owner = new ListOwner(names);
    dialog = static_cast<HWND>(owner->ShowDEDialog(0));
    grid = owner->GetDlgItem(kGridId);
    ASSERT_NE(grid, 0u);
    DESendGridMessage(grid, kGridEmpty, 0, 0);
    DESendGridMessage(grid, kGridSetVirtualRows, 0, static_cast<LPARAM>(names.size()));
  }

  // Row i gets "Name i", so a painted name shows which row the owner was asked for.
  static std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("Name " + std::to_string(i));
    return names;
  }

  ListOwner* owner = nullptr;
  HWND dialog = 0;
  HWND grid = 0;
};

// A view of rows 40 to 49 triggers one paint for exactly those 10 rows. Each painted row carries
// tag 1040+i from Record, and rows outside the view hold no cells.
TEST_F(GridTest, PaintAsksTheOwnerForExactlyTheRowsInView) {
  Open(Names(100));
  const auto shown = DEGridScrollTo(grid, 40, 49);
  ASSERT_EQ(owner->asked.size(), 1u);
  EXPECT_EQ(owner->asked[0].first, 40);
  EXPECT_EQ(owner->asked[0].count, 10);
  ASSERT_EQ(shown.size(), 10u);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].row, static_cast<int32_t>(40 + i));
    EXPECT_EQ(shown[i].cells[1], "Name " + std::to_string(40 + i));
    EXPECT_EQ(shown[i].tag, static_cast<uint32_t>(1040 + i));
  }
  EXPECT_EQ(GetGRIDValue(grid, 45, 0), "A45");
  EXPECT_EQ(GetGRIDValue(grid, 10, 0), "") << "rows out of view are not held";
}

// Each case gives the row count, the view's first and last rows, and the range the owner should be
// asked for. For example, 25 rows viewed at 20..29 clip to 5 rows starting at 20, which are rows
// 20 to 24.
TEST_F(GridTest, PaintClipsTheViewToTheRowCount) {
  struct Case {
    int32_t count, first, last, wantedFirst, wantedCount;
  };
  const Case cases[] = {
      {25, 20, 29, 20, 5},  // the end of the list
      {25, 0, 9, 0, 10},
      {3, 0, 19, 0, 3},
      {1, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The framework is reset before each case, so each Open starts on a new dialog and a new owner
    // whose `asked` list is empty.
    DEResetFramework();
    Open(Names(c.count));
    const auto shown = DEGridScrollTo(grid, c.first, c.last);
    ASSERT_EQ(owner->asked.size(), 1u);
    EXPECT_EQ(owner->asked[0].first, c.wantedFirst);
    EXPECT_EQ(owner->asked[0].count, c.wantedCount);
    EXPECT_EQ(shown.size(), static_cast<size_t>(c.wantedCount));
  }
}

// With zero rows, the owner is never asked to paint. An add outside a paint returns -1 and records
// one fault, so expectNoFaults is cleared to keep TearDown from failing the test.
TEST_F(GridTest, EmptyListIsNotAskedAndOwnerRowsBeyondTheRangeAreRefused) {
  Open({});
  EXPECT_TRUE(DEGridScrollTo(grid, 0, 9).empty());
  EXPECT_TRUE(owner->asked.empty());
  // An owner adding rows outside a paint of a virtual grid is told no.
  expectNoFaults = false;
  const char* cells[] = {"x"};
  const GridRowCells row{cells, 1};
  EXPECT_EQ(DESendGridMessage(grid, kGridAddRow, 0, reinterpret_cast<LPARAM>(&row)), -1);
  EXPECT_EQ(HostFaults().size(), 1u);
}

// After the count drops from 30 to 5 and the grid is invalidated, nothing is painted until
// DEGridShownRows looks. Then exactly one more paint, covering 5 rows, is asked for.
TEST_F(GridTest, CountChangedAndInvalidatedRepaintsWhenNextLookedAt) {
  Open(Names(30));
  DEGridScrollTo(grid, 0, 9);
  DESendGridMessage(grid, kGridSetVirtualRows, 0, 5);
  DEInvalidateGrid(grid);
  EXPECT_EQ(owner->asked.size(), 1u) << "no paint until someone looks";
  const auto shown = DEGridShownRows(grid);
  ASSERT_EQ(owner->asked.size(), 2u);
  EXPECT_EQ(owner->asked[1].count, 5);
  EXPECT_EQ(shown.size(), 5u);
  EXPECT_EQ(DESendGridMessage(grid, kGridRowCount, 0, 0), 5);
}

// "Zenith" (row 1) gets colour 255 from Paint's 'Z' rule, while "Acme" keeps 0. A write through
// the dialog and control id to row 2, column 2 succeeds. A write to row 7 of a 3-row grid fails.
TEST_F(GridTest, ColouredRowsAndCellsSetByTheDialog) {
  Open({"Acme", "Zenith", "Bolt"});
  auto shown = DEGridScrollTo(grid, 0, 2);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].colour, 0u);
  EXPECT_EQ(shown[1].colour, 255u);
  EXPECT_TRUE(CtrlGRIDValue(dialog, kGridId, 2, 2, "12.34"));
  EXPECT_FALSE(SetGRIDValue(grid, 7, 0, "out of range"));
  EXPECT_EQ(GetGRIDValue(grid, 2, 2), "12.34");
}

// The expected notifications trace as follows. The first click on row 3 gives current row, then
// selection. The repeated click gives nothing. The click with true adds row 5 and gives current
// row, then selection. DEGridSelectRows gives one selection notification. The double click on row
// 2 gives current row, selection, then double click.
TEST_F(GridTest, ClickingRowsNotifiesCurrentRowAndSelectionSeparately) {
  Open(Names(10));
  DEGridClickRow(grid, 3);
  DEGridClickRow(grid, 3);  // nothing changes: nothing heard
  DEGridClickRow(grid, 5, true);
  EXPECT_EQ(DEGridSelection(grid), (std::vector<int32_t>{3, 5}));
  DEGridSelectRows(grid, {1, 2, 3});
  DEGridDoubleClickRow(grid, 2);
  using Heard = RecordingDialog::Heard;
  EXPECT_EQ(owner->heard, (std::vector<Heard>{{kGridId, kGridNotifyCurrentRow},
                                              {kGridId, kGridNotifySelection},
                                              {kGridId, kGridNotifyCurrentRow},
                                              {kGridId, kGridNotifySelection},
                                              {kGridId, kGridNotifySelection},
                                              {kGridId, kGridNotifyCurrentRow},
                                              {kGridId, kGridNotifySelection},
                                              {kGridId, kGridNotifyDoubleClick}}));
  EXPECT_EQ(DESendGridMessage(grid, kGridCurrentRow, 0, 0), 2);
}

TEST_F(GridTest, SelectionEnumerationForwardsAndBackwards) {
  Open(Names(10));
  // A wParam of 1 selects a row and 0 deselects it. Rows are selected in the order 7, 2, 4, yet
  // enumeration below returns them in row order.
  for (int32_t row : {7, 2, 4}) DESendGridMessage(grid, kGridSelectRow, 1, row);
  EXPECT_EQ(DESendGridMessage(grid, kGridSelectedCount, 0, 0), 3);
  // The helper calls the message with one block until it returns a negative row. It checks that
  // the block has reset to -1, so a later walk starts again from the end.
  auto walk = [&](unsigned message) {
    std::vector<LRESULT> rows;
    GridEnumBlock block;
    for (LRESULT row;
         (row = DESendGridMessage(grid, message, 0, reinterpret_cast<LPARAM>(&block))) >= 0;) {
      rows.push_back(row);
    }
    EXPECT_EQ(block.row, -1) << "the block starts again after the end";
    return rows;
  };
  EXPECT_EQ(walk(kGridNextSelected), (std::vector<LRESULT>{2, 4, 7}));
  EXPECT_EQ(walk(kGridPrevSelected), (std::vector<LRESULT>{7, 4, 2}));
  // Changing direction in the middle goes back from where it stands.
  GridEnumBlock block;
  // This first call returns 2, the next returns 4, and going back from 4 returns 2 rather than
  // restarting at 7.
  DESendGridMessage(grid, kGridNextSelected, 0, reinterpret_cast<LPARAM>(&block));
  EXPECT_EQ(DESendGridMessage(grid, kGridNextSelected, 0, reinterpret_cast<LPARAM>(&block)), 4);
  EXPECT_EQ(DESendGridMessage(grid, kGridPrevSelected, 0, reinterpret_cast<LPARAM>(&block)), 2);

  // Inverting {2, 4, 7} in a 10-row grid selects the other seven rows. Deselecting row 5 then
  // leaves a count of 6.
  DESendGridMessage(grid, kGridInvertSelection, 0, 0);
  EXPECT_EQ(DEGridSelection(grid), (std::vector<int32_t>{0, 1, 3, 5, 6, 8, 9}));
  DESendGridMessage(grid, kGridSelectRow, 0, 5);
  EXPECT_EQ(DESendGridMessage(grid, kGridSelectedCount, 0, 0), 6);
  DESendGridMessage(grid, kGridDeselectAll, 0, 0);
  EXPECT_EQ(walk(kGridNextSelected), std::vector<LRESULT>{});
  // Rows past a smaller count leave the selection.
  DESendGridMessage(grid, kGridSelectRow, 1, 8);
  DESendGridMessage(grid, kGridSelectRow, 1, 1);
  // Shrinking to 5 rows drops row 8 from the selection. Selecting row 5 afterwards returns 0,
  // because only rows 0 to 4 remain.
  DESendGridMessage(grid, kGridSetVirtualRows, 0, 5);
  EXPECT_EQ(DEGridSelection(grid), (std::vector<int32_t>{1}));
  EXPECT_EQ(DESendGridMessage(grid, kGridSelectRow, 1, 5), 0);
}

// The sort state starts as column 2, order 1. Clicking the sorted column toggles the order: 2
// gives 0, then 1. Clicking another column starts it at order 0. `marks` begins at the current
// shown count, and each click is expected to add exactly one mark.
TEST_F(GridTest, HeaderClicksTurnTheSortAndTheOwnerShowsTheMark) {
  Open(Names(10));
  EXPECT_EQ(DESendGridMessage(grid, kGridColumnCount, 0, 0), 3);
  DESendGridMessage(grid, kGridSetSortMark, 0, (1 << 16) | 2);
  EXPECT_EQ(DESendGridMessage(grid, kGridSortState, 0, 0), (1 << 16) | 2);
  struct Click {
    int column, wantedColumn, wantedOrder;
  };
  const Click clicks[] = {{2, 2, 0}, {2, 2, 1}, {0, 0, 0}, {1, 1, 0}, {1, 1, 1}};
  int marks = DEGridSortMark(grid).shown;
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.column);
    DEGridClickHeader(grid, click.column);
    EXPECT_EQ(owner->sortColumn, click.wantedColumn);
    EXPECT_EQ(owner->sortOrder, click.wantedOrder);
    EXPECT_EQ(DEGridSortMark(grid).shown, ++marks);
    EXPECT_EQ(DEGridSortMark(grid).column, click.wantedColumn);
  }
  EXPECT_EQ(owner->heard.back(), (RecordingDialog::Heard{kGridId, kGridNotifyHeaderClick}));
  // Column 3 is past the three columns, so no notification is sent and `heard` keeps the five
  // header clicks.
  DEGridClickHeader(grid, 3);  // no such column: nothing
  EXPECT_EQ(owner->heard.size(), 5u);
}

// A single letter arrives as a typed character with a plain type-ahead notification and the
// edit-text flag clear. "Bolto" arrives as text, with the flag set and the text notification.
TEST_F(GridTest, TypeAheadKeysAndText) {
  Open({"Acme", "Bolt", "Brass", "Bolton", "Cafe"});
  DEGridTypeAhead(grid, "B");
  EXPECT_EQ(DESendGridMessage(grid, kGridCurrentRow, 0, 0), 1);
  EXPECT_EQ(DESendGridMessage(grid, kGridFlags, 0, 0) & kGridFlagEditText, 0);
  DEGridTypeAhead(grid, "B");  // the same letter again: the next match
  EXPECT_EQ(DESendGridMessage(grid, kGridCurrentRow, 0, 0), 2);
  DEGridTypeAhead(grid, "Bolto");
  EXPECT_EQ(DESendGridMessage(grid, kGridCurrentRow, 0, 0), 3);
  EXPECT_NE(DESendGridMessage(grid, kGridFlags, 0, 0) & kGridFlagEditText, 0);
  char small[4];
  EXPECT_EQ(DESendGridMessage(grid, kGridEditText, sizeof small, reinterpret_cast<LPARAM>(small)),
            3);
  EXPECT_STREQ(small, "Bol");
  using Heard = RecordingDialog::Heard;
  EXPECT_EQ(owner->heard, (std::vector<Heard>{{kGridId, kGridNotifyTypeAhead},
                                              {kGridId, kGridNotifyTypeAhead},
                                              {kGridId, kGridNotifyTypeAheadText}}));
}

// No row is current at first, so the request gives 0. After clicking row 6, the owner answers
// Record(6), which is 1006.
TEST_F(GridTest, RecordOfTheCurrentRow) {
  Open(Names(10));
  EXPECT_EQ(DEGridRequestRecord(grid), 0u) << "no current row";
  DEGridClickRow(grid, 6);
  EXPECT_EQ(DEGridRequestRecord(grid), 1006u);
}

// Titles come from the list dialog's column table. The position message maps column id 103 to
// position 2 and an unknown id to -1. For kGridShowColumn, a wParam of 0 hides column 1 and 1
// shows it again.
TEST_F(GridTest, ColumnsAppearanceAndPositions) {
  Open(Names(3));
  EXPECT_EQ(DEGridColumnTitles(grid), (std::vector<std::string>{"A/C", "Name", "Balance"}));
  EXPECT_EQ(DESendDlgItemGridMessage(dialog, kGridId, kGridColumnPosition, 0, 103), 2);
  EXPECT_EQ(DESendDlgItemGridMessage(dialog, kGridId, kGridColumnPosition, 0, 999), -1);
  DESendGridMessage(grid, kGridShowColumn, 0, 1);
  EXPECT_FALSE(DEGridColumnVisible(grid, 1));
  DESendGridMessage(grid, kGridShowColumn, 1, 1);
  EXPECT_TRUE(DEGridColumnVisible(grid, 1));
  DESendGridMessage(grid, kGridSetAppearance, 0, 3);
  EXPECT_EQ(DEGridAppearance(grid), 3);
}

// Each of the three sends returns 0 and records one fault. The first is an unknown message number,
// whose text includes "1999". The second targets the dialog's own handle, which is a bad control.
// The third uses a control id the dialog lacks.
TEST_F(GridTest, MessageNobodyHandlesIsAFault) {
  expectNoFaults = false;
  Open(Names(3));
  EXPECT_EQ(DESendGridMessage(grid, 1999, 0, 0), 0);
  EXPECT_EQ(DESendGridMessage(dialog, kGridRowCount, 0, 0), 0) << "a dialog is no grid";
  EXPECT_EQ(DESendDlgItemGridMessage(dialog, 4242, kGridRowCount, 0, 0), 0);
  ASSERT_EQ(HostFaults().size(), 3u);
  EXPECT_EQ(HostFaults()[0].kind, HostFaultKind::kUnhandledMessage);
  EXPECT_NE(HostFaults()[0].text.find("1999"), std::string::npos);
  EXPECT_EQ(HostFaults()[1].kind, HostFaultKind::kBadControl);
}

// Without kGridEmpty and kGridSetVirtualRows from Open, the grid stays plain. Added rows are
// stored as given, and the owner is never asked to paint.
TEST_F(GridTest, PlainGridTakesRowsAsTheyAreAdded) {
  owner = new ListOwner({});
  dialog = static_cast<HWND>(owner->ShowDEDialog(0));
  grid = owner->GetDlgItem(kGridId);
  for (const char* name : {"one", "two"}) {
    const char* cells[] = {name};
    const GridRowCells row{cells, 1};
    DESendGridMessage(grid, kGridAddRow, 0, reinterpret_cast<LPARAM>(&row));
  }
  EXPECT_EQ(DESendGridMessage(grid, kGridRowCount, 0, 0), 2);
  EXPECT_EQ(GetGRIDValue(grid, 1, 0), "two");
  EXPECT_TRUE(owner->asked.empty());
}

// A plain grid of rows "r0".."r4" with rows 1 and 3 selected and row 3 current: 1894
// inserts a row after a row (-1: before the first) or removes one, and the cells,
// selection and current row after the place move with their rows.
TEST_F(GridTest, RowsInsertedAndRemovedCarryCellsSelectionAndCurrentRow) {
  // `action` and `row` are the message's wParam and lParam. `result` is its return value. `cells`
  // lists the column 0 text of every row afterwards, followed by the expected selection and
  // current row.
  struct Case {
    const char* what;
    WPARAM action;
    LPARAM row;
    LRESULT result;
    std::vector<std::string> cells;
    std::vector<int32_t> selection;
    LRESULT current;
  };
  const std::vector<std::string> all = {"r0", "r1", "r2", "r3", "r4"};
  // "insert after 1" puts an empty row at position 2, so the selected row 3 and the current row 3
  // both become 4, giving {1, 4}. Removing the current row 3 keeps the current index at 3, now
  // showing "r4". Every refused case returns 0 and leaves all five rows, the selection and the
  // current row unchanged.
  const Case cases[] = {
      {"insert after 1", kGridInsertRow, 1, 1, {"r0", "r1", "", "r2", "r3", "r4"}, {1, 4}, 4},
      {"insert first", kGridInsertRow, -1, 1, {"", "r0", "r1", "r2", "r3", "r4"}, {2, 4}, 4},
      {"insert after last", kGridInsertRow, 4, 1, {"r0", "r1", "r2", "r3", "r4", ""}, {1, 3}, 3},
      {"remove a selected row", kGridRemoveRow, 1, 1, {"r0", "r2", "r3", "r4"}, {2}, 2},
      {"remove the current row", kGridRemoveRow, 3, 1, {"r0", "r1", "r2", "r4"}, {1}, 3},
      {"remove the last row", kGridRemoveRow, 4, 1, {"r0", "r1", "r2", "r3"}, {1, 3}, 3},
      {"insert beyond the rows", kGridInsertRow, 5, 0, all, {1, 3}, 3},
      {"insert before -1", kGridInsertRow, -2, 0, all, {1, 3}, 3},
      {"remove beyond the rows", kGridRemoveRow, 5, 0, all, {1, 3}, 3},
      {"remove row -1", kGridRemoveRow, -1, 0, all, {1, 3}, 3},
      {"neither insert nor remove", 2, 1, 0, all, {1, 3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DEResetFramework();
    // The case's grid is plain and holds "r0" to "r4" in column 0, with rows 1 and 3 selected and
    // row 3 current.
    owner = new ListOwner({});
    dialog = static_cast<HWND>(owner->ShowDEDialog(0));
    grid = owner->GetDlgItem(kGridId);
    for (const std::string& name : all) {
      const char* cells[] = {name.c_str()};
      const GridRowCells row{cells, 1};
      DESendGridMessage(grid, kGridAddRow, 0, reinterpret_cast<LPARAM>(&row));
    }
    DESendGridMessage(grid, kGridSelectRow, 1, 1);
    DESendGridMessage(grid, kGridSelectRow, 1, 3);
    DESendGridMessage(grid, kGridSetCurrentRow, 0, 3);

    EXPECT_EQ(DESendGridMessage(grid, kGridInsertRemoveRow, c.action, c.row), c.result);
    EXPECT_EQ(DESendGridMessage(grid, kGridRowCount, 0, 0), static_cast<LRESULT>(c.cells.size()));
    std::vector<std::string> cells;
    for (size_t row = 0; row < c.cells.size(); ++row)
      cells.push_back(GetGRIDValue(grid, static_cast<int32_t>(row), 0));
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(DEGridSelection(grid), c.selection);
    EXPECT_EQ(DESendGridMessage(grid, kGridCurrentRow, 0, 0), c.current);
  }
}

// In a virtual grid the painted rows move with their tags, the count follows, and the owner
// is asked again for what it shows once the grid is repainted.
TEST_F(GridTest, VirtualRowsMoveWithTheirTagsAndAreRepaintedOnRequest) {
  // Removing row 2 of 6 leaves 5 rows. Row 2 then holds "Name 3" with tag Record(3), and the
  // selected row 4 becomes 3. Inserting after row 0 adds an empty row 1 and pushes "Name 1" down
  // to row 2.
  Open(Names(6));
  DEGridScrollTo(grid, 0, 5);
  DESendGridMessage(grid, kGridSelectRow, 1, 4);
  ASSERT_EQ(DESendGridMessage(grid, kGridInsertRemoveRow, kGridRemoveRow, 2), 1);
  EXPECT_EQ(DESendGridMessage(grid, kGridRowCount, 0, 0), 5);
  EXPECT_EQ(GetGRIDValue(grid, 2, 1), "Name 3");
  EXPECT_EQ(DEGridSelection(grid), std::vector<int32_t>{3});
  auto shown = DEGridShownRows(grid);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[2].tag, static_cast<uint32_t>(ListOwner::Record(3)));
  EXPECT_TRUE(shown[3].selected);

  const size_t asked = owner->asked.size();
  ASSERT_EQ(DESendGridMessage(grid, kGridInsertRemoveRow, kGridInsertRow, 0), 1);
  EXPECT_EQ(DESendGridMessage(grid, kGridRowCount, 0, 0), 6);
  EXPECT_EQ(GetGRIDValue(grid, 1, 1), "") << "the new row waits for its owner";
  EXPECT_EQ(GetGRIDValue(grid, 2, 1), "Name 1");
  // After invalidation, the next look asks the owner once more. Paint fills rows by number, so row
  // 1 shows "Name 1" again.
  DEInvalidateGrid(grid);
  shown = DEGridShownRows(grid);
  EXPECT_EQ(owner->asked.size(), asked + 1);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[1].cells[1], "Name 1") << "the owner paints its rows again";
}

// 1808 rewrites a row the grid holds, 1822 and 1824 tag and colour a row by its number,
// 1826 tells whether a row is selected.
TEST_F(GridTest, HeldRowRewrittenTaggedColouredAndAskedForItsSelection) {
  // Rows 0 to 9 are held after the scroll, with row 4 selected. Writing, tagging and colouring row
  // 5 each return 1. The neighbouring row 6 keeps its painted "Name 6".
  Open(Names(30));
  DEGridScrollTo(grid, 0, 9);
  DESendGridMessage(grid, kGridSelectRow, 1, 4);
  const char* cells[] = {"X1", "Changed", "9.99"};
  const GridRowCells row{cells, 3};
  EXPECT_EQ(DESendGridMessage(grid, kGridSetRowCells, 5, reinterpret_cast<LPARAM>(&row)), 1);
  EXPECT_EQ(DESendGridMessage(grid, kGridTagRow, 5, 777), 1);
  EXPECT_EQ(DESendGridMessage(grid, kGridColourRow, 5, 255), 1);
  EXPECT_EQ(GetGRIDValue(grid, 5, 1), "Changed");
  EXPECT_EQ(GetGRIDValue(grid, 5, 2), "9.99");
  EXPECT_EQ(GetGRIDValue(grid, 6, 1), "Name 6");
  // Rows out of view are not held: nothing to write, tag or colour.
  EXPECT_EQ(DESendGridMessage(grid, kGridSetRowCells, 20, reinterpret_cast<LPARAM>(&row)), 0);
  EXPECT_EQ(DESendGridMessage(grid, kGridTagRow, 20, 1), 0);
  // A null cells pointer for a held row is refused with 0.
  EXPECT_EQ(DESendGridMessage(grid, kGridSetRowCells, 5, 0), 0);

  // A selected row gives 1, while an unselected row and a row past the 30-row count both give 0.
  const LRESULT selected[] = {DESendGridMessage(grid, kGridIsRowSelected, 0, 4),
                              DESendGridMessage(grid, kGridIsRowSelected, 0, 5),
                              DESendGridMessage(grid, kGridIsRowSelected, 0, 99)};
  EXPECT_EQ(selected[0], 1);
  EXPECT_EQ(selected[1], 0);
  EXPECT_EQ(selected[2], 0);

  // Held cells are what the grid shows until it is painted again.
  const auto shown = DEGridShownRows(grid);
  ASSERT_GE(shown.size(), 6u);
  EXPECT_EQ(shown[5].tag, 777u);
  EXPECT_EQ(shown[5].colour, 255u);
}

}  // namespace
}  // namespace vl40::host::test
