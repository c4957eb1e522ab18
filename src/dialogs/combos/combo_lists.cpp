// Grid combos and combo fillers.
#include "dialogs/combos/combo_lists.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "dialogs/combos/combo_popup.h"
#include "dialogs/combos/combo_rows.h"
#include "dialogs/combos/company_files.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/grid_combo.h"
#include "dialogs/host/resources.h"
#include "log/log.h"
#include "log/log_format.h"

namespace vl40::dialogs {

namespace {

constexpr int32_t kCurrencyFile = 20;
constexpr int32_t kAccountStatusFile = 49;
constexpr int32_t kCourierFile = 50;
constexpr int32_t kBureauFile = 52;
// Length of the status text at the start of each account status record.
constexpr size_t kStatusTextLength = 75;
// SETUP.DTA record 1: the quantity discount tables' names.
constexpr size_t kDiscountTableNames = 1747;
// The five names lie back to back from offset 1747: 1747, 1778, 1809, 1840 and 1871.
constexpr size_t kDiscountTableNameLength = 31;
constexpr size_t kDiscountTables = 5;
// PCSTAT.DTA (status id at 0, name (31) at 20) with its reference index; PCCOSTTP.DTA
// (cost type id at 0, name (31) at 4).
constexpr int32_t kProjectStatusFile = 86;
constexpr int32_t kProjectStatusIndex = 87;
constexpr int32_t kProjectCostTypeFile = 146;

// Finds the entry whose item data equals `data` with ordinary combo box messages and selects the
// first one found. Returns its index, or -1 when none matches, leaving the selection as it was.
int SelectByData(HWND combo, intptr_t data) {
  const auto count = host::DESendControlMessage(combo, host::kCbGetCount, 0, 0);
  for (host::LRESULT i = 0; i < count; ++i) {
    if (host::DESendControlMessage(combo, host::kCbGetItemData, static_cast<host::WPARAM>(i), 0) ==
        data) {
      host::DESendControlMessage(combo, host::kCbSetCurSel, static_cast<host::WPARAM>(i), 0);
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Builds the rows once to tell the virtual grid how many there are. The rows themselves are only
// painted later, through GetItem.
int Startup(ComboRowSource source, HWND dialog, int gridId) {
  const std::vector<ComboRow> rows = source(dialog);
  host::DESendDlgItemGridMessage(dialog, gridId, host::kGridSetVirtualRows, 0,
                                 static_cast<host::LPARAM>(rows.size()));
  return static_cast<int>(rows.size());
}

// Rows are built again from the grid's parent dialog on every paint request. The source must
// therefore give the same rows in the same order each time, or painted rows and the count set at
// startup disagree.
int GetItem(ComboRowSource source, HWND grid, int code) {
  if (code != kComboPaintCode) return 0;
  const std::vector<ComboRow> rows = source(host::DEGetParent(grid));
  PaintComboRows(grid, rows);
  return 1;
}

// Adds an entry to a grid combo or an ordinary combo box; its index.
int ComboAdd(HWND combo, bool gridCombo, const std::string& text, intptr_t data) {
  // A grid combo entry carries no item data, so `data` is used only for an ordinary combo box.
  // There it is attached only when the add returned a valid index.
  if (gridCombo) {
    return static_cast<int>(host::DESendControlMessage(
        combo, host::kComboAddEntry, 0, reinterpret_cast<host::LPARAM>(text.c_str())));
  }
  const auto index = host::DESendControlMessage(combo, host::kCbAddString, 0,
                                                reinterpret_cast<host::LPARAM>(text.c_str()));
  if (index >= 0)
    host::DESendControlMessage(combo, host::kCbSetItemData, static_cast<host::WPARAM>(index), data);
  return static_cast<int>(index);
}

bool IsGridCombo(HWND combo) {
  // The class name decides which message set applies: grid combo entries or standard combo box
  // messages.
  return host::DEGetClassName(combo) == host::kGridComboClass;
}

void ComboEmpty(HWND combo, bool gridCombo) {
  host::DESendControlMessage(combo, gridCombo ? host::kComboEmptyEntries : host::kCbResetContent, 0,
                             0);
}

// Fills with (text, data) pairs; the first entry made current when `selectFirst`.
int Fill(HWND combo, const std::vector<std::pair<std::string, intptr_t>>& entries,
         bool selectFirst) {
  const bool grid = IsGridCombo(combo);
  // The old entries are emptied first, so filling twice replaces rather than appends. The count
  // returned is the number of entries offered, not the number added.
  ComboEmpty(combo, grid);
  for (const auto& [text, data] : entries) ComboAdd(combo, grid, text, data);
  // A current entry is only set on ordinary combo boxes. A grid combo is left without a selection.
  if (selectFirst && !grid && !entries.empty())
    host::DESendControlMessage(combo, host::kCbSetCurSel, 0, 0);
  return static_cast<int>(entries.size());
}

std::vector<std::pair<std::string, intptr_t>> NamedRecords(int32_t file, size_t nameLength) {
  std::vector<std::pair<std::string, intptr_t>> entries;
  for (const KeyedRecord& r : RecordsInOrder(file)) {
    // The name is the text at offset 0 of the given length. The item data is the record number,
    // not a field of the record.
    entries.emplace_back(FieldText(r.record, 0, nameLength), static_cast<intptr_t>(r.number));
  }
  return entries;
}

int FillCountries(HWND combo, bool spaced, const char* defaultCode) {
  std::vector<std::pair<std::string, intptr_t>> entries;
  int chosen = 0;
  for (const ComboRow& row : CountryRows(0)) {
    // Each line is the code and the name, with a space between them only when `spaced`.
    const std::string text = row.cells[0] + (spaced ? " " : "") + row.cells[1];
    if (defaultCode != nullptr && row.cells[0] == defaultCode)
      chosen = static_cast<int>(entries.size());
    entries.emplace_back(text, static_cast<intptr_t>(row.tag));
  }
  const int count = Fill(combo, entries, false);
  if (count > 0 && !IsGridCombo(combo))
    host::DESendControlMessage(combo, host::kCbSetCurSel, static_cast<host::WPARAM>(chosen), 0);
  return count;
}

}  // namespace

void PaintComboRows(HWND grid, const std::vector<ComboRow>& rows) {
  host::GridPaintRange range;
  host::DESendGridMessage(grid, host::kGridPaintRange, 0, reinterpret_cast<host::LPARAM>(&range));
  // Only the rows in the range the grid asks for are added. Rows past the end of `rows` stop the
  // loop, and a range starting below 0 adds nothing.
  for (int32_t r = range.first; r < range.first + range.count; ++r) {
    if (r < 0 || static_cast<size_t>(r) >= rows.size()) break;
    const ComboRow& row = rows[static_cast<size_t>(r)];
    std::vector<const char*> cells;
    // The cell pointers point into `rows`, which the caller keeps alive until the add message has
    // returned.
    for (const std::string& cell : row.cells) cells.push_back(cell.c_str());
    host::GridRowCells rowCells{cells.data(), static_cast<int32_t>(cells.size())};
    host::DESendGridMessage(grid, host::kGridAddRow, 0, reinterpret_cast<host::LPARAM>(&rowCells));
    // The row just added is tagged with the row's tag. This is how the grid maps a painted row
    // back to its record or type.
    host::DESendGridMessage(grid, host::kGridTagRow, host::kGridLastAddedRow,
                            static_cast<host::LPARAM>(row.tag));
  }
}

extern "C" {

int TaxComboStartup(HWND dialog, int gridId, int) {
  return Startup(TaxRows, dialog, gridId);
}
int TaxComboGetItem(HWND grid, int code, int) {
  return GetItem(TaxRows, grid, code);
}
int EUCountryCodeComboStartup(HWND dialog, int gridId, int) {
  return Startup(EUCountryRows, dialog, gridId);
}
int EUCountryCodeComboGetItem(HWND grid, int code, int) {
  return GetItem(EUCountryRows, grid, code);
}
int DeptComboStartup(HWND dialog, int gridId, int) {
  return Startup(DeptRows, dialog, gridId);
}
int DeptComboGetItem(HWND grid, int code, int) {
  return GetItem(DeptRows, grid, code);
}
int CISNominalComboStartup(HWND dialog, int gridId, int) {
  return Startup(CISNominalRows, dialog, gridId);
}
int CISNominalComboGetItem(HWND grid, int code, int) {
  return GetItem(CISNominalRows, grid, code);
}
int CashRegisterPaymentTypeComboStartup(HWND dialog, int gridId, int) {
  const int count = Startup(CashRegisterPaymentTypeRows, dialog, gridId);
  const std::string text = OwningFieldText(dialog);
  const auto& types = CashRegisterPaymentTypes();
  for (size_t i = 0; i < types.size(); ++i) {
    // The current row becomes the position of the type equal to the owning field's text. Unlike
    // the auto-complete, case must match, and with repeated types the last one wins.
    if (types[i] == text) {
      host::DESendDlgItemGridMessage(dialog, gridId, host::kGridSetCurrentRow, 0,
                                     static_cast<host::LPARAM>(i));
    }
  }
  return count;
}
int CashRegisterPaymentTypeComboGetItem(HWND grid, int code, int) {
  return GetItem(CashRegisterPaymentTypeRows, grid, code);
}
int TraderAddressComboStartup(HWND dialog, int gridId, int) {
  return Startup(TraderAddressRows, dialog, gridId);
}
int TraderAddressComboGetItem(HWND grid, int code, int) {
  return GetItem(TraderAddressRows, grid, code);
}
int CountryPopup_Startup(HWND dialog, int gridId, int) {
  return Startup(CountryRows, dialog, gridId);
}
int CountryPopup_GetItem(HWND grid, int code, int) {
  return GetItem(CountryRows, grid, code);
}

int TaxComboList(HWND combo) {
  std::vector<std::pair<std::string, intptr_t>> entries;
  for (const ComboRow& row : TaxRows(0)) {
    char text[48];
    // Tag 1 at a rate of 20 gives "T1  20.00": the tag is left-aligned in two places, then a
    // space, then the rate to two decimals.
    std::snprintf(text, sizeof text, "T%-2d %-2.2f", static_cast<int>(row.tag),
                  TaxRate(static_cast<int>(row.tag)));
    entries.emplace_back(text, static_cast<intptr_t>(row.tag));
  }
  return Fill(combo, entries, false);
}

int CurrencyComboList(HWND combo) {
  // Every currency record: the last one is a currency like any other.
  std::vector<std::pair<std::string, intptr_t>> entries;
  for (const KeyedRecord& r : RecordsInOrder(kCurrencyFile)) {
    char text[64];
    // Record 5 named "Euro" gives "5   Euro": the number is left-aligned in three places. The item
    // data is the record number.
    std::snprintf(text, sizeof text, "%-3d %s", static_cast<int>(r.number),
                  FieldText(r.record, 0, 31).c_str());
    entries.emplace_back(text, static_cast<intptr_t>(r.number));
  }
  const bool grid = IsGridCombo(combo);
  // Redrawing is switched off while an ordinary combo box is refilled and on again after. The
  // first currency is then selected.
  if (!grid) host::DESendControlMessage(combo, host::kWmSetRedraw, 0, 0);
  const int count = Fill(combo, entries, true);
  if (!grid) host::DESendControlMessage(combo, host::kWmSetRedraw, 1, 0);
  return count;
}

int DiscountTypesList(HWND combo) {
  std::vector<std::pair<std::string, intptr_t>> entries;
  entries.emplace_back(host::GetResourceString(kStringNoAdditional, 0), 0);
  entries.emplace_back(host::GetResourceString(kStringInvoiceValue, 0), 1);
  // The five table names are fields of 31 bytes each in the setup record: taken a fixed
  // 21 bytes apart they would start inside the previous name.
  if (host::g_lpGlobVar != nullptr) {
    for (size_t i = 0; i < kDiscountTables; ++i) {
      entries.emplace_back(
          FieldText(host::g_lpGlobVar->setup, kDiscountTableNames + i * kDiscountTableNameLength,
                    kDiscountTableNameLength),
          static_cast<intptr_t>(i + 2));
    }
  }
  return Fill(combo, entries, false);
}

int FillAccStatusCombo(HWND combo) {
  // Records 1 to the file's record count are read one at a time. A record that cannot be read
  // comes back empty and is skipped, and the loop logs every pass.
  const auto maxNo = static_cast<int>(FileRecordCount(kAccountStatusFile));
  std::vector<std::pair<std::string, intptr_t>> entries;
  for (int loop = 1; loop <= maxNo; ++loop) {
    VL40_LOGF(log::kLogNormal, "FillAccStatusCombo iLoop=%d (iMaxNo=%d)", loop, maxNo);
    const std::vector<uint8_t> record =
        ReadOneRecord(kAccountStatusFile, static_cast<uint32_t>(loop));
    if (record.empty()) continue;
    // The status number is the record number less one.
    entries.emplace_back(FieldText(record, 0, kStatusTextLength), loop - 1);
  }
  return Fill(combo, entries, false);
}

int FillCountryCombo(HWND combo) {
  return FillCountries(combo, false, nullptr);
}

int FillCountryComboAndSetDefault(HWND combo, const char* defaultCode) {
  return FillCountries(combo, true, defaultCode);
}

int FillCurrencyCombo(HWND combo) {
  // Same currencies as CurrencyComboList, but the name alone without the number, with the first
  // selected.
  return Fill(combo, NamedRecords(kCurrencyFile, 31), true);
}

int CourierComboList(HWND combo) {
  return Fill(combo, NamedRecords(kCourierFile, 61), false);
}

int BureauComboList(HWND combo) {
  return Fill(combo, NamedRecords(kBureauFile, 61), false);
}

int ProjectStatusCombo_Startup(HWND combo) {
  std::vector<std::pair<std::string, intptr_t>> entries;
  // Statuses come in the order of the status index. The item data is the status id at offset 0,
  // not the record number, and the name is at offset 20.
  for (const KeyedRecord& r : RecordsInIndexOrder(kProjectStatusIndex, kProjectStatusFile)) {
    entries.emplace_back(FieldText(r.record, 20, 31),
                         static_cast<intptr_t>(develop::DecodeU32(r.record.data())));
  }
  return Fill(combo, entries, false);
}

int ProjectCostTypeCombo_Startup(HWND combo) {
  std::vector<std::pair<std::string, intptr_t>> entries;
  // Cost types come in record order. The item data is the id at offset 0 and the name is at offset
  // 4.
  for (const KeyedRecord& r : RecordsInOrder(kProjectCostTypeFile)) {
    entries.emplace_back(FieldText(r.record, 4, 31),
                         static_cast<intptr_t>(develop::DecodeU32(r.record.data())));
  }
  return Fill(combo, entries, false);
}

int ComboSelectProjectStatus(HWND combo, int statusId) {
  // Selects by item data, so `statusId` is the id stored by ProjectStatusCombo_Startup, not a
  // position in the list.
  return SelectByData(combo, statusId);
}

int ComboSelectProjectCostType(HWND combo, int costTypeId) {
  return SelectByData(combo, costTypeId);
}

int GetSelectedProjectCostTypeID(HWND combo) {
  const auto selected = host::DESendControlMessage(combo, host::kCbGetCurSel, 0, 0);
  // With no current selection the result is 0.
  if (selected < 0) return 0;
  return static_cast<int>(host::DESendControlMessage(combo, host::kCbGetItemData,
                                                     static_cast<host::WPARAM>(selected), 0));
}

}  // extern "C"

}  // namespace vl40::dialogs
