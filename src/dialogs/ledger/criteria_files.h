// Criteria files: a list's search saved to, loaded from or deleted from a file of the
// company's CRITERIA folder, through the host's file dialogs; the search editor's fixed
// choice lists; and the reset of the main lists' sort and search state.
#pragma once

#include <cstdint>
#include <string_view>

#include "dialogs/host/host_types.h"

namespace vl40::dialogs {

// The criteria file kind (its extension) of a list type: "SLC" customers, "PLC"
// suppliers, "NLC" nominal, "PRC" products, "INC" invoices, "SOC" sales orders, "POC"
// purchase orders and projects; "" for a list without criteria files.
std::string_view CriteriaFileKind(int32_t listType);

// The texts of the criteria file dialogs (the library's string table).
constexpr int kStringCriteriaFilter = 2078;  // "Criteria (*.%s)|*.%s|"
constexpr int kStringCriteriaTemplate = 2079;
constexpr int kStringCriteriaFolder = 2080;
constexpr int kStringLoadCriteria = 2081;
constexpr int kStringSaveCriteria = 2082;
constexpr int kStringDeleteCriteria = 2083;
constexpr int kStringCriteriaNoWrite = 2084;
constexpr int kStringCriteriaNoRead = 2087;

enum CriteriaFileMode : int { kCriteriaLoad = 0, kCriteriaSave = 1, kCriteriaDelete = 2 };

// The Load, Save and Delete Criteria dialogs of the list window `dialog` (its list type
// chooses the kind). `block` is the list's criteria block of `size` bytes: written by a
// save, filled by a load. The file dialog starts in `folder` followed by "CRITERIA". A
// load gives the file's name without folder and extension, cut to 3 characters, in
// `nameOut` (4 bytes with the NUL). A name that leaves the CRITERIA folder is refused.
// Returns 1 on success, 0 when cancelled or failed (with its box where one is shown).
extern "C" int OpenSaveDeleteCriteria(host::HWND dialog, int mode, void* block, int size,
                                      const char* folder, char* nameOut);

// The search editor's pop-up lists (grid combos): each empties the list and adds its
// texts.
extern "C" void FillCritCombo1(host::HWND grid);
extern "C" void FillCritCombo2(host::HWND grid);
extern "C" void FillCritCombo3(host::HWND grid);
extern "C" void FillCritCombo4(host::HWND grid);
extern "C" void FillSopPopStatusCombo(host::HWND grid);

// Search off, sort column 0, ascending for the main lists (customers, suppliers, nominal,
// bank, products, sales and purchase orders, invoices, transactions, projects).
extern "C" void ResetSortAndCriteriaIndexes();

}  // namespace vl40::dialogs
