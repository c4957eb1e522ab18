// The row texts the host calls by name, with C linkage and C buffers. The texts come from the
// list rows' own functions; the project texts read the open company of the global block.
//
// Buffers: the order state texts are at most 9 characters (10 bytes with the NUL), the
// Intrastat state at most 8; the project status and customer texts are cut to
// kProjectTextSize - 1 characters, so their buffers take kProjectTextSize bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <string>

#include "dialogs/host/globvar.h"
#include "dialogs/lists/company_records.h"
#include "dialogs/lists/row_texts.h"

namespace {

constexpr size_t kStateTextSize = 10;
constexpr size_t kProjectTextSize = 128;

void CopyOut(const std::string& text, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

extern "C" {

// The text stays valid for the life of the process.
const char* GetInvoiceTypeText(int invoiceType, int listType) {
  static std::set<std::string> texts;
  return texts.insert(vl40::dialogs::GetInvoiceTypeText(invoiceType, listType)).first->c_str();
}

void FillSopPopStatus(int status, char* first, char* second, int listType) {
  std::string a, b;
  vl40::dialogs::FillSopPopStatus(status, a, b, listType);
  CopyOut(a, first, kStateTextSize);
  CopyOut(b, second, kStateTextSize);
}

void FillIntrastatStatus(int status, char* text) {
  std::string state;
  vl40::dialogs::FillIntrastatStatus(status, state);
  CopyOut(state, text, kStateTextSize);
}

// Nothing is written when no company is open or there is no such record.
void FillProjectStatus(uint32_t statusId, char* text) {
  if (vl40::host::g_lpGlobVar == nullptr || vl40::host::g_lpGlobVar->dataContext == nullptr) return;
  vl40::dialogs::CompanyRecords company(*vl40::host::g_lpGlobVar->dataContext->FileTable());
  std::string status;
  if (vl40::dialogs::FillProjectStatus(statusId, status, company))
    CopyOut(status, text, kProjectTextSize);
}

void GetProjectCustomerName(const char* customerRef, char* text) {
  if (customerRef == nullptr || vl40::host::g_lpGlobVar == nullptr ||
      vl40::host::g_lpGlobVar->dataContext == nullptr)
    return;
  vl40::dialogs::CompanyRecords company(*vl40::host::g_lpGlobVar->dataContext->FileTable());
  std::string name;
  if (vl40::dialogs::GetProjectCustomerName(customerRef, name, company))
    CopyOut(name, text, kProjectTextSize);
}

// `header`: a transaction header record of `length` bytes.
void GetItem_Control_GetDebitAndCreditForHeader(int kind, const uint8_t* header, int length,
                                                double* debit, double* credit) {
  if (header == nullptr || length <= 0) return;
  vl40::dialogs::GetItem_Control_GetDebitAndCreditForHeader(
      kind, std::span<const uint8_t>(header, static_cast<size_t>(length)), debit, credit);
}

}  // extern "C"
