// The list type table and the stored criteria counts.
#include "dialogs/ledger/list_types.h"

#include <algorithm>

#include "develop/bytes.h"
#include "dialogs/host/globvar.h"

namespace vl40::dialogs {

namespace {

using enum ListCount;

// Activity views and the other lists that always use their own index get it (and its data
// file) from the request's filter block.
constexpr ListTypeInfo kListTypes[] = {
    {60, 203, 204, 0, kIndexKeys, 0, 13000},
    {256, 8, 13, 247, kControlRecord, 256, 1000},
    {257, 9, 14, 248, kControlRecord, 257, 1200},
    {258, 10, 15, 249, kControlRecord, 258, 1419},
    {259, 4, 5, 251, kControlRecord, 259, 1829},
    {260, 11, 16, 250, kControlRecord, 260, 1606},
    {261, 1, 2, 252, kControlRecord, 261, 2001},
    {267, 25, 26, 253, kControlRecord, 267, 2201},
    {268, 28, 29, 254, kControlRecord, 268, 2601},
    {285, 34, 33, 283, kControlRecord, 285, 2807},
    {288, 12, 0, 265, kDataRecords, 0, 0},
    {306, 83, 84, 267, kIndexKeys, 0, 4600},
    {311, 89, 90, 269, kIndexKeys, 0, 0},
    {329, 19, 145, 277, kDataRecords, 0, 5551},
    {334, 25, 26, 271, kControlRecord, 267, 0},
    {338, 1, 2, 273, kControlRecord, 261, 0},
    {339, 28, 29, 275, kControlRecord, 268, 0},
    {335, 157, 160, 287, kIndexKeys, 0, 1446},
    {344, 168, 169, 0, kIndexKeys, 0, 5606},
    {362, 8, 13, 279, kControlRecord, 256, 1671},
    {363, 9, 14, 280, kControlRecord, 257, 1672},
    {365, 12, -1, 285, kOwnIndex, 0, 0},
    {309, -1, -1, 0, kOwnIndex, 0, 0},
    {336, -1, -1, 0, kOwnIndex, 0, 0},
    {337, -1, -1, 0, kOwnIndex, 0, 0},
    {366, 12, -1, 0, kOwnIndex, 0, 0},
    {367, 12, -1, 0, kOwnIndex, 0, 0},
    {370, 12, -1, 0, kOwnIndex, 0, 0},
    {371, 12, -1, 0, kOwnIndex, 0, 0},
};

// The types that keep a criteria count, in slot order.
constexpr int32_t kCriteriaCountTypes[] = {256, 257, 258, 259, 260, 261, 267, 268, 285, 288,
                                           306, 309, 311, 329, 334, 335, 338, 339, 362, 363};

}  // namespace

std::span<const ListTypeInfo> ListTypes() {
  // The span views the constexpr table, so it and the pointers FindListType returns stay valid for
  // the whole program.
  return kListTypes;
}

const ListTypeInfo* FindListType(int32_t listType) {
  // A linear scan of the table in declaration order, where the first entry with a matching type
  // wins. Types such as 365 and 309 are found even though they keep no criteria count.
  for (const ListTypeInfo& info : kListTypes)
    if (info.listType == listType) return &info;
  return nullptr;
}

int CriteriaCountSlot(int32_t listType) {
  const auto* end = std::end(kCriteriaCountTypes);
  // The slot is the type's position in kCriteriaCountTypes. For example, 256 is slot 0, 285 is
  // slot 8 and 288 is slot 9. A type that is missing, such as 365, gives -1.
  const auto* found = std::find(std::begin(kCriteriaCountTypes), end, listType);
  return found == end ? -1 : static_cast<int>(found - std::begin(kCriteriaCountTypes));
}

uint32_t StoredCriteriaCount(int32_t listType) {
  using host::g_lpGlobVar;
  const int slot = CriteriaCountSlot(listType);
  if (slot < 0 || g_lpGlobVar == nullptr) return 0;
  // Each count takes 4 bytes, so slot 8 starts 32 bytes in.
  const size_t at = static_cast<size_t>(slot) * 4;
  // The company's manager reads the count from the control record; every other user reads it from
  // their own options.
  if (host::IsUserManager()) {
    const auto& control = g_lpGlobVar->control;
    // A buffer too short to hold the whole 4-byte count yields 0 instead of a partial read. For
    // slot 8, the control record must hold at least 10900 + 32 + 4 = 10936 bytes.
    if (control.size() < kControlCriteriaCounts + at + 4) return 0;
    return develop::DecodeU32(control.data() + kControlCriteriaCounts + at);
  }
  const std::span<uint8_t> options = host::UserOptions();
  // The same bound check applies to the user's options. For slot 8 they must hold at least 2000 +
  // 32 + 4 = 2036 bytes.
  if (options.size() < kUserCriteriaCounts + at + 4) return 0;
  return develop::DecodeU32(options.data() + kUserCriteriaCounts + at);
}

}  // namespace vl40::dialogs
