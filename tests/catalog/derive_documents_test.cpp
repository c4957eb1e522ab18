// The invoice, order and item rules: credit notes negated and message lines blanked by the
// row preparation, type and status texts, totals, discounts, the tax analysis over a
// document's item chain, service text, courier and project look-ups.
//
// Columns are taken from the real catalog, so that each rule is exercised with the offset,
// type and length its column really has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "derive_fixture.h"
#include "catalog/catalog.h"
#include "catalog/derive.h"
#include "develop/bytes.h"

namespace vl40::catalog::testing {
namespace {

// The lengths of an invoice or order header record and of an item record.
constexpr size_t kHeaderLength = 1985;
constexpr size_t kItemLength = 593;

// Header fields.
constexpr size_t kTypeCode = 1250;
// The record number of the document's first item in its item file. Each item's 32-bit next-item
// field at 398 continues the chain, and 0 ends it.
constexpr size_t kFirstItem = 1383;
// One status byte holds two codes; DocumentsOrderStatus shows how it is split.
constexpr size_t kStatus = 1951;
constexpr size_t kQuoteStatus = 1558;
// A 16-bit courier record number. It counts from 1, and any miss gives an empty text.
constexpr size_t kCourier = 1418;
// Item fields.
constexpr size_t kDescription = 31;
// Values 1 and 2 mark service lines. Any other value counts as a product line.
constexpr size_t kServiceFlag = 311;
// A 32-bit byte position in the service text file. The top bit carries the reverse-charge mark,
// and 0xFFFFFFFF means no text.
constexpr size_t kTextPosition = 312;
// A 16-bit tax code. Codes outside 0 to 99, such as -1 or 100, count as no code.
constexpr size_t kTaxCode = 392;
constexpr size_t kNextItem = 398;
constexpr size_t kNet = 364;
constexpr size_t kTax = 372;
constexpr size_t kFullNet = 356;
constexpr size_t kNegotiationBase = 556;
// Tax code table of ACCOUNT.DTA record 1.
constexpr size_t kTaxTable = 92;
// Each tax code entry is 107 bytes long, and the reverse-charge value sits 73 bytes into the
// entry.
constexpr size_t kTaxEntry = 107;
constexpr size_t kReverseCharge = 73;

// A record of a table prepared as the engine prepares it; `creditNoteHeader` is what the
// engine sets for an INVOICE_ITEM read under a credit note.
struct Row {
  // The catalog table, found by name, whose real columns Get() looks up.
  const CatalogTable* table;
  // The bytes the derived row reads. Preparation rewrites them in place by negating amounts,
  // blanking fields and trimming codes, which the tests then inspect through DoubleAt and AllFF.
  std::vector<uint8_t> buffer;
  DerivedRow row;
  // The number of rows PrepareDerivedRecord reports for this record.
  uint32_t rows = 0;

  // `buffer` is declared before `row`, so it is filled before Reset points the row at it. The
  // credit note flag is set before preparation, because preparation is what negates the amounts.
  Row(std::string_view tableName, const Record& record, DeriveSource& source,
      bool creditNoteHeader = false)
      : table(&TableNamed(tableName)), buffer(record.Bytes()) {
    row.Reset(table, buffer);
    row.recordNumber = 1;
    row.creditNoteHeader = creditNoteHeader;
    rows = PrepareDerivedRecord(row, source);
  }
  // Copying is blocked because the prepared row reads `buffer` in place; ComputedOncePerRecord
  // relies on this. A copy's row would keep reading the original's bytes.
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  // Looks up the real column by name in this row's table, so the rule runs with the catalog's own
  // offset, type and length.
  Value Get(std::string_view column, DeriveSource& source) {
    return Derive(ColumnOf(table->name, column), row, source);
  }
  double DoubleAt(size_t offset) const { return develop::DecodeDouble(buffer.data() + offset); }
  // Returns true only when every byte in the range is 0xFF, which is how a blanked or null field
  // looks after preparation.
  bool AllFF(size_t offset, size_t count) const {
    for (size_t i = 0; i < count; ++i) {
      if (buffer[offset + i] != 0xFF) return false;
    }
    return true;
  }
};

// Writes into the source's account record. For example, code 5's entry starts at 92 + 107 * 5 =
// 627, so its rate goes at 627 and its reverse-charge value at 700.
void SetTaxCode(FakeSource& source, int code, double rate, uint32_t reverseCharge = 0) {
  const size_t at = kTaxTable + kTaxEntry * static_cast<size_t>(code);
  develop::EncodeDouble(&source.account[at], rate);
  develop::EncodeU32(&source.account[at + kReverseCharge], reverseCharge);
}

// Only the type byte is set; every other header field keeps the record's initial bytes.
Record Header(uint8_t type = 0) {
  Record header(kHeaderLength);
  header.U8(kTypeCode, type);
  return header;
}

// A product line by default: the stock code takes 31 bytes at 0, the description "Widget" sits at
// 31 and the service flag is 0.
Record Item(std::string_view stockCode = "WIDGET", uint8_t serviceFlag = 0) {
  Record item(kItemLength);
  item.Text(0, stockCode, 31).Text(kDescription, "Widget", 61).U8(kServiceFlag, serviceFlag);
  return item;
}

// ---------------------------------------------------------------------------
// Invoice headers: credit notes negated in INVOICE only

constexpr size_t kHeaderAmounts[] = {1253, 1261, 1285, 1293, 1301, 1309, 1317, 1341, 1349};

// The amounts get 1.25, 2.25 and so on up to 9.25, in the order of kHeaderAmounts, so each offset
// can be checked for its own value.
Record HeaderWithAmounts(uint8_t type) {
  Record header = Header(type);
  double value = 1.25;
  for (size_t offset : kHeaderAmounts) {
    header.Double(offset, value);
    value += 1.0;
  }
  return header;
}

struct NegationCase {
  std::string_view table;
  uint8_t type;
  bool negated;
};

// INVOICE headers of types 3 and 4 have every listed amount negated during preparation. Other
// types keep their signs, and so do SALES_ORDER and PURCHASE_ORDER headers even with type 3 or 4.
TEST(DocumentsInvoicePrepare, NegatesCreditNotesOfTheInvoiceTableOnly) {
  const NegationCase cases[] = {
      {"INVOICE", 3, true},      {"INVOICE", 4, true},         {"INVOICE", 0, false},
      {"INVOICE", 2, false},     {"INVOICE", 5, false},        {"SALES_ORDER", 3, false},
      {"SALES_ORDER", 4, false}, {"PURCHASE_ORDER", 3, false},
  };
  for (const NegationCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " type " + std::to_string(c.type));
    FakeSource source;
    Row row(c.table, HeaderWithAmounts(c.type), source);
    double expected = 1.25;
    for (size_t offset : kHeaderAmounts) {
      EXPECT_DOUBLE_EQ(row.DoubleAt(offset), c.negated ? -expected : expected) << offset;
      expected += 1.0;
    }
    // Base items net (1309: 6.25) + base carriage net (1341: 8.25).
    const Value net = row.Get("INVOICE_NET", source);
    ASSERT_FALSE(net.null);
    EXPECT_DOUBLE_EQ(net.number, c.negated ? -14.5 : 14.5);
  }
}

// Zero is not negated into -0.0. An all-0xFF amount stays untouched and makes every total that
// uses it null: INVOICE_TAX and ITEMS_GROSS both use 1317. INVOICE_NET only adds 1309 (-6.25) and
// 1341 (0), so it stays defined.
TEST(DocumentsInvoicePrepare, CreditNoteKeepsZeroPositiveAndNullNull) {
  FakeSource source;
  Record header = HeaderWithAmounts(3);
  header.Double(1341, 0.0);
  // Bytes() is written to directly so the 0xFF null pattern goes in as raw bytes, not as a double.
  std::memset(&header.Bytes()[1317], 0xFF, 8);
  Row row("INVOICE", header, source);
  EXPECT_FALSE(std::signbit(row.DoubleAt(1341)));
  EXPECT_TRUE(row.AllFF(1317, 8));
  EXPECT_TRUE(row.Get("INVOICE_TAX", source).null);
  EXPECT_TRUE(row.Get("ITEMS_GROSS", source).null);
  EXPECT_DOUBLE_EQ(row.Get("INVOICE_NET", source).number, -6.25);
}

// ---------------------------------------------------------------------------
// Totals

TEST(DocumentsInvoiceTotals, SumsForeignAndBaseAmounts) {
  // The foreign totals use 1253 and 1261 (items net and tax) and 1285 and 1293 (carriage net and
  // tax). The base totals use 1309, 1317, 1341 and 1349. The settlement rate at 1269 applies to
  // the items net only: 100 * 2.5% = 2.50, and the total is gross minus that, 129.25 - 2.50 =
  // 126.75. In base, 80 * 2.5% = 2.00 and 103.40 - 2.00 = 101.40.
  FakeSource source;
  Record header = Header(0);
  header.Double(1253, 100.00).Double(1261, 17.50).Double(1285, 10.00).Double(1293, 1.75);
  header.Double(1269, 2.5);
  header.Double(1309, 80.00).Double(1317, 14.00).Double(1341, 8.00).Double(1349, 1.40);
  Row row("INVOICE", header, source);
  const struct {
    std::string_view column;
    double expected;
  } cases[] = {
      {"FOREIGN_ITEMS_GROSS", 117.50},
      {"FOREIGN_CARR_GROSS", 11.75},
      {"FOREIGN_INVOICE_NET", 110.00},
      {"FOREIGN_INVOICE_TAX", 19.25},
      {"FOREIGN_INVOICE_GROSS", 129.25},
      {"FOREIGN_SETTLEMENT_DISC_AMOUNT", 2.50},
      {"FOREIGN_SETTLEMENT_TOTAL", 126.75},
      {"ITEMS_GROSS", 94.00},
      {"CARR_GROSS", 9.40},
      {"INVOICE_NET", 88.00},
      {"INVOICE_TAX", 15.40},
      {"INVOICE_GROSS", 103.40},
      {"SETTLEMENT_DISC_AMOUNT", 2.00},
      {"SETTLEMENT_TOTAL", 101.40},
  };
  for (const auto& c : cases) {
    const Value v = row.Get(c.column, source);
    ASSERT_FALSE(v.null) << c.column;
    EXPECT_NEAR(v.number, c.expected, 1e-9) << c.column;
  }
}

TEST(DocumentsInvoiceTotals, SettlementDiscountIsRoundedTheCompanyWay) {
  FakeSource source;
  Record header = Header(0);
  // 33.33 x 2.5% = 0.83325 -> 0.83; the total is taken from the rounded discount.
  header.Double(1309, 33.33).Double(1317, 0).Double(1341, 0).Double(1349, 0).Double(1269, 2.5);
  // Every other base amount is 0, so the gross is 33.33 and the total is 33.33 - 0.83 = 32.50.
  Row row("INVOICE", header, source);
  EXPECT_NEAR(row.Get("SETTLEMENT_DISC_AMOUNT", source).number, 0.83, 1e-9);
  EXPECT_NEAR(row.Get("SETTLEMENT_TOTAL", source).number, 32.50, 1e-9);
}

// ---------------------------------------------------------------------------
// Type texts and status codes

TEST(DocumentsTypeTexts, DecodeTheTypeCode) {
  // INVOICE_TYPE names each code from 0 to 10 and shows anything higher as "Unknown type".
  // INVOICE_OR_CREDIT groups codes: 2 is an invoice, 3 and 4 are credit notes, 5 and 7 are
  // proformas, and 6 and 10 are quotations, with an empty text for 11. SALES_ORDER and
  // PURCHASE_ORDER use their own groupings under ORDER_OR_QUOTE.
  const struct {
    std::string_view table;
    std::string_view column;
    uint8_t code;
    std::string_view text;
  } cases[] = {
      {"INVOICE", "INVOICE_TYPE", 0, "Product Invoice"},
      {"INVOICE", "INVOICE_TYPE", 1, "Product Invoice (from SOP)"},
      {"INVOICE", "INVOICE_TYPE", 4, "Service Credit Note"},
      {"INVOICE", "INVOICE_TYPE", 10, "Purchase Order Quotation"},
      {"INVOICE", "INVOICE_TYPE", 11, "Unknown type"},
      {"INVOICE", "INVOICE_TYPE", 200, "Unknown type"},
      {"INVOICE", "INVOICE_OR_CREDIT", 2, "Invoice"},
      {"INVOICE", "INVOICE_OR_CREDIT", 3, "Credit Note"},
      {"INVOICE", "INVOICE_OR_CREDIT", 4, "Credit Note"},
      {"INVOICE", "INVOICE_OR_CREDIT", 5, "Proforma"},
      {"INVOICE", "INVOICE_OR_CREDIT", 7, "Proforma"},
      {"INVOICE", "INVOICE_OR_CREDIT", 6, "Quotation"},
      {"INVOICE", "INVOICE_OR_CREDIT", 10, "Quotation"},
      {"INVOICE", "INVOICE_OR_CREDIT", 11, ""},
      {"SALES_ORDER", "ORDER_OR_QUOTE", 0, "Sales Order"},
      {"SALES_ORDER", "ORDER_OR_QUOTE", 4, "Sales Order"},
      {"SALES_ORDER", "ORDER_OR_QUOTE", 5, "Proforma"},
      {"SALES_ORDER", "ORDER_OR_QUOTE", 8, "Quotation"},
      {"SALES_ORDER", "ORDER_OR_QUOTE", 11, "Proforma"},
      {"SALES_ORDER", "ORDER_OR_QUOTE", 12, "Proforma"},
      {"SALES_ORDER", "ORDER_OR_QUOTE", 13, "Sales Order"},
      {"PURCHASE_ORDER", "ORDER_OR_QUOTE", 0, "Purchase Order"},
      {"PURCHASE_ORDER", "ORDER_OR_QUOTE", 7, "Proforma"},
      {"PURCHASE_ORDER", "ORDER_OR_QUOTE", 9, "Quotation"},
  };
  for (const auto& c : cases) {
    FakeSource source;
    Row row(c.table, Header(c.code), source);
    const Value v = row.Get(c.column, source);
    ASSERT_FALSE(v.null);
    EXPECT_EQ(v.text, c.text) << c.table << " " << c.column << " " << int{c.code};
  }
}

// The status byte: allocation (on-order state) + 4 x despatch (delivery); 9 and 10 held.
TEST(DocumentsOrderStatus, SplitsTheStatusByteIntoItsTwoHalves) {
  // Status 6 = 2 + 4 * 1 gives Full with Part delivery, and 8 = 0 + 4 * 2 gives Complete delivery
  // with no allocation text. The values 9 and 10 are read apart from that formula: both are Held,
  // with delivery 1 and 0 respectively. The values 11 and 255 give zero codes and empty texts.
  const struct {
    uint8_t status;
    int orderCode;
    std::string_view orderText;
    int deliveryCode;
    std::string_view deliveryText;
  } cases[] = {
      {0, 0, "", 0, ""},          {1, 1, "Part", 0, ""},          {2, 2, "Full", 0, ""},
      {3, 3, "Cancelled", 0, ""}, {4, 0, "", 1, "Part"},          {5, 1, "Part", 1, "Part"},
      {6, 2, "Full", 1, "Part"},  {7, 3, "Cancelled", 1, "Part"}, {8, 0, "", 2, "Complete"},
      {9, 4, "Held", 1, "Part"},  {10, 4, "Held", 0, ""},         {11, 0, "", 0, ""},
      {255, 0, "", 0, ""},
  };
  const struct {
    std::string_view table, orderCode, orderText, deliveryCode, deliveryText;
  } tables[] = {
      {"SALES_ORDER", "ALLOCATED_STATUS_CODE", "ALLOCATED_STATUS", "DESPATCH_STATUS_CODE",
       "DESPATCH_STATUS"},
      {"PURCHASE_ORDER", "ORDER_STATUS_CODE", "ORDER_STATUS", "DELIVERY_STATUS_CODE",
       "DELIVERY_STATUS"},
  };
  // Both order tables split the byte the same way, under their own column names.
  for (const auto& t : tables) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(t.table) + " status " + std::to_string(c.status));
      FakeSource source;
      Record header = Header(0);
      header.U8(kStatus, c.status);
      Row row(t.table, header, source);
      EXPECT_EQ(row.Get(t.orderCode, source).number, c.orderCode);
      EXPECT_EQ(row.Get(t.orderText, source).text, c.orderText);
      EXPECT_EQ(row.Get(t.deliveryCode, source).number, c.deliveryCode);
      EXPECT_EQ(row.Get(t.deliveryText, source).text, c.deliveryText);
    }
  }
}

// Quote status codes 1 to 4 have texts. Codes 0 and 5 give an empty text in both INVOICE and
// SALES_ORDER.
TEST(DocumentsOrderStatus, QuoteStatusTexts) {
  const struct {
    uint8_t code;
    std::string_view text;
  } cases[] = {{0, ""}, {1, "Open"}, {2, "Won"}, {3, "Lost"}, {4, "Expired"}, {5, ""}};
  for (std::string_view table : {"INVOICE", "SALES_ORDER"}) {
    for (const auto& c : cases) {
      FakeSource source;
      Record header = Header(0);
      header.U8(kQuoteStatus, c.code);
      Row row(table, header, source);
      EXPECT_EQ(row.Get("QUOTE_STATUS", source).text, c.text) << table << " " << int{c.code};
    }
  }
}

// ---------------------------------------------------------------------------
// Items: preparation

TEST(DocumentsItemPrepare, MessageLineIsBlanked) {
  // A stock code of "m" with trailing spaces marks a message line. Preparation then sets the 56
  // bytes from 223 and the 40 bytes from 316 to 0xFF, so the quantities, prices and foreign
  // amounts in those ranges read as null. Bytes 279, 356, 364 and the text position are left
  // alone, so DISCOUNT_AMOUNT = 40 - 36 = 4 is still derived.
  FakeSource source;
  Record item = Item("m    ");
  item.Double(223, 5).Double(263, 12.5).Double(271, 0).Double(279, 3.0);
  item.Double(324, 50).Double(332, 45).Double(340, 9).Double(kFullNet, 40).Double(kNet, 36);
  item.U32(kTextPosition, 77);
  Row row("INVOICE_ITEM", item, source);

  EXPECT_TRUE(row.AllFF(223, 56));
  EXPECT_TRUE(row.AllFF(316, 40));
  EXPECT_DOUBLE_EQ(row.DoubleAt(279), 3.0);  // just past the blanked quantities and prices
  EXPECT_DOUBLE_EQ(row.DoubleAt(kFullNet), 40);
  EXPECT_EQ(develop::DecodeU32(&row.buffer[kTextPosition]), 77u);

  EXPECT_EQ(row.Get("STOCK_CODE", source).text, "m");
  EXPECT_TRUE(row.Get("QUANTITY", source).null);
  EXPECT_TRUE(row.Get("UNIT_PRICE", source).null);
  EXPECT_TRUE(row.Get("FOREIGN_UNIT_PRICE", source).null);
  EXPECT_TRUE(row.Get("DISCOUNT_RATE", source).null);
  EXPECT_TRUE(row.Get("FOREIGN_DISCOUNT_AMOUNT", source).null);
  EXPECT_TRUE(row.Get("FOREIGN_GROSS_AMOUNT", source).null);
  EXPECT_DOUBLE_EQ(row.Get("DISCOUNT_AMOUNT", source).number, 4);
}

// Only a code that is exactly "M", in either case and with trailing spaces ignored, on a line
// whose flag is not 1 or 2 is a message line. Every item table follows this rule.
TEST(DocumentsItemPrepare, WhichLinesAreMessageLines) {
  const struct {
    std::string_view code;
    uint8_t serviceFlag;
    bool message;
  } cases[] = {
      {"M", 0, true}, {"m   ", 0, true}, {"M1", 0, false}, {"MM", 0, false}, {" M", 0, false},
      {"", 0, false}, {"M", 1, false},   {"M", 2, false},  {"M", 3, true},  // a flag above 2 counts
                                                                            // as a product line
  };
  for (std::string_view table : {"INVOICE_ITEM", "SOP_ITEM", "POP_ITEM"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(table) + " '" + std::string(c.code) + "' flag " +
                   std::to_string(c.serviceFlag));
      FakeSource source;
      Record item = Item(c.code, c.serviceFlag);
      item.Double(223, 5);
      Row row(table, item, source);
      EXPECT_EQ(row.AllFF(223, 56), c.message);
      EXPECT_EQ(row.AllFF(316, 40), c.message);
    }
  }
}

// Trailing spaces of the 31-byte stock code are overwritten with zero bytes in the buffer itself.
// The description at byte 31 is untouched.
TEST(DocumentsItemPrepare, ProductStockCodeIsTrimmedInPlace) {
  FakeSource source;
  Row row("SOP_ITEM", Item("ABC   "), source);
  EXPECT_EQ(row.buffer[2], 'C');
  for (size_t i = 3; i < 31; ++i) EXPECT_EQ(row.buffer[i], 0) << i;
  EXPECT_EQ(row.buffer[kDescription], 'W');  // the next field is untouched
}

// SERVICE_FLAG shows 0, 1 and 2 as stored and any higher value as 0.
TEST(DocumentsItemPrepare, ServiceFlagAboveTwoCountsAsProduct) {
  const struct {
    uint8_t stored;
    int shown;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {255, 0}};
  for (const auto& c : cases) {
    FakeSource source;
    Row row("POP_ITEM", Item("X", c.stored), source);
    const Value v = row.Get("SERVICE_FLAG", source);
    ASSERT_FALSE(v.null);
    EXPECT_EQ(v.number, c.shown) << int{c.stored};
  }
}

constexpr size_t kItemAmounts[] = {223, 324, 332, 340, 356, 364, 372, 544, 556};

// Only INVOICE_ITEM negates its amounts under a credit note header; SOP_ITEM and POP_ITEM ignore
// the flag. The unit price at 263 keeps its sign. GROSS_AMOUNT adds the net at 364 (7.5) and the
// tax at 372 (8.5).
TEST(DocumentsItemPrepare, InvoiceItemUnderCreditNoteIsNegated) {
  const struct {
    std::string_view table;
    bool creditNoteHeader;
    bool negated;
  } cases[] = {
      {"INVOICE_ITEM", true, true},
      {"INVOICE_ITEM", false, false},
      {"SOP_ITEM", true, false},
      {"POP_ITEM", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + (c.creditNoteHeader ? " under credit" : ""));
    FakeSource source;
    Record item = Item();
    double value = 2.5;
    for (size_t offset : kItemAmounts) {
      item.Double(offset, value);
      value += 1.0;
    }
    item.Double(263, 7.0);  // the unit price is not among the negated amounts
    Row row(c.table, item, source, c.creditNoteHeader);
    double expected = 2.5;
    for (size_t offset : kItemAmounts) {
      EXPECT_DOUBLE_EQ(row.DoubleAt(offset), c.negated ? -expected : expected) << offset;
      expected += 1.0;
    }
    EXPECT_DOUBLE_EQ(row.DoubleAt(263), 7.0);
    // Net 7.5 + tax 8.5.
    EXPECT_DOUBLE_EQ(row.Get("GROSS_AMOUNT", source).number, c.negated ? -16.0 : 16.0);
  }
}

// ---------------------------------------------------------------------------
// Items: fields read as prepared (41), description (9), text (43)

TEST(DocumentsItemFields, StoredValuesOfTheColumnType) {
  // The text columns come back with trailing spaces trimmed. Numbers are read with their column's
  // type, so the delivery date comes from the 16-bit value at 287.
  FakeSource source;
  Record item = Item("BOLT-10   ");
  item.Text(92, "Handle with care   ", 61).Text(214, "Box", 9);
  item.Double(223, 3.0).Double(255, 11.0).Double(263, 12.5).U16(287, 15359);
  Row row("INVOICE_ITEM", item, source);
  EXPECT_EQ(row.Get("STOCK_CODE", source).text, "BOLT-10");
  EXPECT_EQ(row.Get("COMMENT_1", source).text, "Handle with care");
  EXPECT_EQ(row.Get("UNIT_OF_SALE", source).text, "Box");
  EXPECT_DOUBLE_EQ(row.Get("QUANTITY", source).number, 3.0);
  EXPECT_DOUBLE_EQ(row.Get("FOREIGN_UNIT_PRICE", source).number, 11.0);
  EXPECT_DOUBLE_EQ(row.Get("UNIT_PRICE", source).number, 12.5);
  EXPECT_EQ(row.Get("DELIVERY_DATE", source).number, 15359);
}

// Item() writes nothing at 287, and the date derives as null.
TEST(DocumentsItemFields, MissingDeliveryDateIsNull) {
  FakeSource source;
  Row row("INVOICE_ITEM", Item(), source);
  EXPECT_TRUE(row.Get("DELIVERY_DATE", source).null);
}

// "* " is put before the description only when all three hold: the line is a product line (flag
// 0), its tax code's reverse-charge value is non-zero, and the table is INVOICE_ITEM or SOP_ITEM.
// POP_ITEM never marks. Codes -1 and 100 have no entry, so they are not marked.
TEST(DocumentsItemDescription, ReverseChargeProductLinesOfSalesItemsAreMarked) {
  const struct {
    std::string_view table;
    uint8_t serviceFlag;
    int16_t taxCode;
    std::string_view text;
  } cases[] = {
      {"INVOICE_ITEM", 0, 5, "* Widget"}, {"INVOICE_ITEM", 0, 1, "Widget"},
      {"SOP_ITEM", 0, 5, "* Widget"},     {"POP_ITEM", 0, 5, "Widget"},
      {"INVOICE_ITEM", 1, 5, "Widget"},   {"INVOICE_ITEM", 0, -1, "Widget"},
      {"INVOICE_ITEM", 0, 100, "Widget"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " code " + std::to_string(c.taxCode));
    FakeSource source;
    SetTaxCode(source, 5, 0, 1);
    SetTaxCode(source, 1, 20, 0);
    Record item = Item("WIDGET", c.serviceFlag);
    item.U16(kTaxCode, static_cast<uint16_t>(c.taxCode));
    Row row(c.table, item, source);
    EXPECT_EQ(row.Get("DESCRIPTION", source).text, c.text);
  }
}

// The 61-byte column holds 60 characters, so after "* " only 58 of the 60 stored characters fit.
TEST(DocumentsItemDescription, MarkedDescriptionIsCutToTheColumn) {
  FakeSource source;
  SetTaxCode(source, 5, 0, 1);
  const std::string longText(60, 'd');
  Record item = Item();
  item.Text(kDescription, longText, 61).U16(kTaxCode, 5);
  Row row("INVOICE_ITEM", item, source);
  EXPECT_EQ(row.Get("DESCRIPTION", source).text, "* " + std::string(58, 'd'));
}

// TEXT is null for product lines. For service lines, the rule first clears the top bit of the
// stored position and then sets it again if the line's tax code is reverse charge. So 100 with
// code 5 gives 0x80000064, and 0x80000064 with code 1 gives back 100. No text (0xFFFFFFFF) marked
// becomes 0xFFFFFFFE, or -2; unmarked, both 0xFFFFFFFF and 0xFFFFFFFE become -1.
TEST(DocumentsItemText, ServiceTextPositionCarriesTheReverseChargeMark) {
  const struct {
    uint8_t serviceFlag;
    uint32_t stored;
    int16_t taxCode;
    bool null;
    int32_t value;
  } cases[] = {
      {0, 100, 1, true, 0},     // product line
      {1, 100, 1, false, 100},  //
      {2, 100, 1, false, 100},  //
      {1, 100, 5, false, static_cast<int32_t>(0x80000064u)},
      {1, 0xFFFFFFFFu, 5, false, -2},   // no text, marked
      {1, 0xFFFFFFFFu, 1, false, -1},   //
      {1, 0xFFFFFFFEu, 1, false, -1},   // a stale mark is cleared
      {1, 0x80000064u, 1, false, 100},  //
      {1, 100, -1, false, 100},         // no tax code: no mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("flag " + std::to_string(c.serviceFlag) + " stored " + std::to_string(c.stored) +
                 " code " + std::to_string(c.taxCode));
    FakeSource source;
    SetTaxCode(source, 5, 0, 1);
    SetTaxCode(source, 1, 20, 0);
    Record item = Item("", c.serviceFlag);
    item.U32(kTextPosition, c.stored).U16(kTaxCode, static_cast<uint16_t>(c.taxCode));
    Row row("SOP_ITEM", item, source);
    const Value v = row.Get("TEXT", source);
    EXPECT_EQ(v.null, c.null);
    if (!c.null) {
      EXPECT_EQ(static_cast<int32_t>(v.number), c.value);
    }
  }
}

// ---------------------------------------------------------------------------
// Memo text

void PutMemo(std::vector<uint8_t>& file, uint16_t length, std::string_view text) {
  // Appends one memo: a 4-byte header (a zero 16-bit word, then the 16-bit length) followed by the
  // text. Each memo's position is the file size before it, so "Hello" takes bytes 0 to 8 and the
  // next memo starts at 9.
  const size_t at = file.size();
  file.resize(at + 4 + text.size());
  develop::EncodeU16(&file[at], 0);
  develop::EncodeU16(&file[at + 2], length);
  std::memcpy(&file[at + 4], text.data(), text.size());
}

// For item memos, a set top bit in the position adds "* " and is cleared before the read;
// 0xFFFFFFFE gives the mark alone and 0xFFFFFFFF gives nothing. The top bit of the stored length
// is ignored, so 0x8003 reads 3 bytes. The text stops at a zero byte or at the end of the file.
// Position 39 leaves only 2 of the 4 header bytes, and it gives an empty text.
TEST(DocumentsMemoText, ReadsTheTextAtThePosition) {
  FakeSource source;
  std::vector<uint8_t>& text = source.files[files::kServiceText].bytes;
  PutMemo(text, 5, "Hello");                        // at 0
  PutMemo(text, 0x8000 | 3, "abc");                 // at 9: length with its top bit set
  PutMemo(text, 4, "Next");                         // at 16
  PutMemo(text, 5, std::string_view("ab\0cd", 5));  // at 24
  PutMemo(text, 50, "tail");                        // at 33: longer than the file holds
  const struct {
    uint32_t value;
    bool itemMemo;
    std::string_view expected;
  } cases[] = {
      {0, true, "Hello"},        {0x80000000u, true, "* Hello"},
      {0xFFFFFFFEu, true, "* "}, {0xFFFFFFFFu, true, ""},
      {9, true, "abc"},          {0x80000009u, true, "* abc"},
      {16, true, "Next"},        {24, true, "ab"},
      {33, true, "tail"},        {39, true, ""},            // the header itself is cut short
      {1000, true, ""},          {0x80000000u, false, ""},  // only item memos carry the mark
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemoText(source, files::kServiceText, c.value, c.itemMemo), c.expected)
        << std::hex << c.value;
  }
}

// A length of 40000 is cut to 32767. For 0xFFFF, clearing the top bit of the length also gives
// 32767.
TEST(DocumentsMemoText, AtMost32767Characters) {
  FakeSource source;
  PutMemo(source.files[files::kVatReturnMemo].bytes, 40000, std::string(40000, 'x'));
  PutMemo(source.files[files::kServiceText].bytes, 0xFFFF, std::string(40000, 'y'));
  EXPECT_EQ(MemoText(source, files::kVatReturnMemo, 0, false), std::string(32767, 'x'));
  EXPECT_EQ(MemoText(source, files::kServiceText, 0, true), std::string(32767, 'y'));
}

// ---------------------------------------------------------------------------
// Item gross and discounts

TEST(DocumentsItemAmounts, GrossIsNetPlusTax) {
  // Gross is net plus tax, rounded to 2 places: 100.004 + 17.5 gives 117.50, and 80 + 14.005 gives
  // 94.01.
  FakeSource source;
  Record item = Item();
  item.Double(332, 100.004).Double(340, 17.5).Double(kNet, 80).Double(kTax, 14.005);
  Row row("POP_ITEM", item, source);
  EXPECT_NEAR(row.Get("FOREIGN_GROSS_AMOUNT", source).number, 117.50, 1e-9);
  EXPECT_NEAR(row.Get("GROSS_AMOUNT", source).number, 94.01, 1e-9);
}

// The amount is the full net at 356 minus the net at 364. When the stored rate is 0, the rate is
// worked out as amount / full net * 100 to 2 places, so 1/3 gives 33.33. It stays 0 when the net
// is 0, when the amount is within 0.01, or when the full net is too small to divide by. A non-zero
// stored rate is shown as stored. A null full net or net makes both values null, while a null
// stored rate leaves the amount intact.
TEST(DocumentsItemAmounts, Discounts) {
  constexpr double kNull = -999;  // stands for a null (all 0xFF) stored value
  const struct {
    double fullNet;
    double net;
    double storedRate;
    double amount;  // kNull: NULL
    double rate;    // kNull: NULL
  } cases[] = {
      {100, 90, 0, 10, 10},          {100, 90, 12.5, 10, 12.5},  // a stored rate is shown as it is
      {100, 0, 0, 100, 0},                                       // a zero net leaves the rate 0
      {100, 99.995, 0, 0.01, 0},                                 // within 0.01: no rate
      {0.01, -5, 0, 5.01, 0},  // full price too small to divide by
      {3, 2, 0, 1, 33.33},           {-50, -40, 0, -10, 20},      {kNull, 90, 0, kNull, kNull},
      {100, kNull, 0, kNull, kNull}, {100, 90, kNull, 10, kNull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fullNet) + " " + std::to_string(c.net) + " " +
                 std::to_string(c.storedRate));
    FakeSource source;
    Record item = Item();
    // kNull is written as eight 0xFF bytes, the null pattern, and any other value as a double.
    auto put = [&item](size_t offset, double value) {
      if (value == kNull) {
        std::memset(&item.Bytes()[offset], 0xFF, 8);
      } else {
        item.Double(offset, value);
      }
    };
    put(kFullNet, c.fullNet);
    put(kNet, c.net);
    put(271, c.storedRate);  // INVOICE_ITEM's DISCOUNT_RATE
    Row row("INVOICE_ITEM", item, source);
    const Value amount = row.Get("DISCOUNT_AMOUNT", source);
    const Value rate = row.Get("DISCOUNT_RATE", source);
    EXPECT_EQ(amount.null, c.amount == kNull);
    if (c.amount != kNull) {
      EXPECT_NEAR(amount.number, c.amount, 1e-9);
    }
    EXPECT_EQ(rate.null, c.rate == kNull);
    if (c.rate != kNull) {
      EXPECT_NEAR(rate.number, c.rate, 1e-9);
    }
  }
}

// The foreign discount is 324 minus 332, 50 - 45 = 5, and the base discount is 40 - 30 = 10. With
// a stored rate of 0, the rate is 10 / 40 * 100 = 25.
TEST(DocumentsItemAmounts, ForeignDiscountAndOrderItemRate) {
  FakeSource source;
  Record item = Item();
  item.Double(324, 50).Double(332, 45).Double(kFullNet, 40).Double(kNet, 30);
  item.Double(279, 0);  // SOP_ITEM's DISCOUNT_RATE
  Row row("SOP_ITEM", item, source);
  EXPECT_NEAR(row.Get("FOREIGN_DISCOUNT_AMOUNT", source).number, 5, 1e-9);
  EXPECT_NEAR(row.Get("DISCOUNT_AMOUNT", source).number, 10, 1e-9);
  EXPECT_NEAR(row.Get("DISCOUNT_RATE", source).number, 25, 1e-9);
}

// ---------------------------------------------------------------------------
// Tax analysis over the item chain

struct ItemLine {
  int16_t taxCode;
  double net;
  double tax;
  // Written at 556 and taken off the item's net in the tax analysis.
  double negotiation = 0;
};

class DocumentsTaxAnalysis : public ::testing::Test {
 protected:
  // Code 7 shares rate 20 with code 1, so the analysis has to group items by rate and not by code.
  void SetUp() override {
    SetTaxCode(source_, 0, 0);
    SetTaxCode(source_, 1, 20);
    SetTaxCode(source_, 2, 5);
    SetTaxCode(source_, 3, 17.5);
    SetTaxCode(source_, 4, 15);
    SetTaxCode(source_, 5, 10);
    SetTaxCode(source_, 6, 8);
    SetTaxCode(source_, 7, 20);  // a second code at the first one's rate
  }

  // Appends the items to `file` as one chain (after the item file's first record) and
  // returns the first item's number.
  uint32_t Chain(int16_t file, const std::vector<ItemLine>& items) {
    // The blank first record is added only when the file is empty, so chains built later in the
    // same test follow the earlier ones. For example, on an empty file two items become records 2
    // and 3: record 2 points to 3, record 3 points to 0, and the call returns 2.
    if (source_.RecordCount(file) == 0) source_.Add(file, Record(kItemLength));
    const uint32_t first = source_.RecordCount(file) + 1;
    for (size_t i = 0; i < items.size(); ++i) {
      Record item = Item();
      item.U16(kTaxCode, static_cast<uint16_t>(items[i].taxCode));
      item.Double(kNet, items[i].net).Double(kTax, items[i].tax);
      item.Double(kNegotiationBase, items[i].negotiation);
      item.U32(kNextItem, i + 1 < items.size() ? first + static_cast<uint32_t>(i) + 1 : 0);
      source_.Add(file, item);
    }
    return first;
  }

  Record HeaderOf(uint32_t firstItem, uint8_t type = 0) {
    Record header = Header(type);
    header.U32(kFirstItem, firstItem);
    return header;
  }

  // Index k holds the expected TAX_RATE, NET_AMOUNT and TAX_AMOUNT numbered k + 1. Unused slots
  // are expected to read 0.
  struct Slots {
    double rate[5];
    double net[5];
    double tax[5];
  };

  void ExpectSlots(Row& row, const Slots& expected) {
    for (int k = 0; k < 5; ++k) {
      const std::string n = std::to_string(k + 1);
      EXPECT_NEAR(row.Get("TAX_RATE_" + n, source_).number, expected.rate[k], 1e-9) << n;
      EXPECT_NEAR(row.Get("NET_AMOUNT_" + n, source_).number, expected.net[k], 1e-9) << n;
      EXPECT_NEAR(row.Get("TAX_AMOUNT_" + n, source_).number, expected.tax[k], 1e-9) << n;
    }
  }

  FakeSource source_;
};

// Codes 1 and 7 both have rate 20, so they share one slot: net 100 + 10 = 110 and tax 20 + 2 = 22.
// Slots run from the highest rate down, and rate 0 still takes a slot. Each table walks its own
// item file, so the three chains do not mix.
TEST_F(DocumentsTaxAnalysis, GroupsItemsByRateHighestFirst) {
  const struct {
    std::string_view table;
    int16_t itemFile;
  } tables[] = {{"INVOICE", files::kInvoiceItem},
                {"SALES_ORDER", files::kSalesOrderItem},
                {"PURCHASE_ORDER", files::kPurchaseOrderItem}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    const uint32_t first = Chain(t.itemFile, {{1, 100, 20}, {2, 50, 2.5}, {7, 10, 2}, {0, 30, 0}});
    Row row(t.table, HeaderOf(first), source_);
    ExpectSlots(row, {{20, 5, 0, 0, 0}, {110, 50, 30, 0, 0}, {22, 2.5, 0, 0, 0}});
  }
}

// The negotiation amount comes off the net only: (100 - 10) + (50 - 0.5) = 139.5, while the tax
// stays 18 + 9 = 27.
TEST_F(DocumentsTaxAnalysis, NegotiationDiscountIsTakenOffTheNet) {
  const uint32_t first = Chain(files::kInvoiceItem, {{1, 100, 18, 10}, {1, 50, 9, 0.5}});
  Row row("INVOICE", HeaderOf(first), source_);
  ExpectSlots(row, {{20, 0, 0, 0, 0}, {139.5, 0, 0, 0, 0}, {27, 0, 0, 0, 0}});
}

// Type 4 negates the analysis only for INVOICE. The same items under a SALES_ORDER of type 4 keep
// their signs.
TEST_F(DocumentsTaxAnalysis, CreditNoteItemsAreNegatedInTheInvoiceTableOnly) {
  const std::vector<ItemLine> items = {{1, 100, 20}, {2, 40, 2}};
  const uint32_t invoiceFirst = Chain(files::kInvoiceItem, items);
  Row credit("INVOICE", HeaderOf(invoiceFirst, 4), source_);
  ExpectSlots(credit, {{20, 5, 0, 0, 0}, {-100, -40, 0, 0, 0}, {-20, -2, 0, 0, 0}});

  const uint32_t orderFirst = Chain(files::kSalesOrderItem, items);
  Row order("SALES_ORDER", HeaderOf(orderFirst, 4), source_);
  ExpectSlots(order, {{20, 5, 0, 0, 0}, {100, 40, 0, 0, 0}, {20, 2, 0, 0, 0}});
}

// The later rate-5 item stays out as well, so a rate once pushed out of the five slots is not
// brought back.
TEST_F(DocumentsTaxAnalysis, FiveSlotsKeepTheHighestRates) {
  // 10, 5, 17.5, 8, 15 fill the slots; 20 pushes 5 out; 0 lies below five higher rates.
  const uint32_t first = Chain(files::kInvoiceItem, {{5, 10, 1},
                                                     {2, 5, 0.25},
                                                     {3, 17.5, 3},
                                                     {6, 8, 0.64},
                                                     {4, 15, 2.25},
                                                     {1, 20, 4},
                                                     {0, 99, 0},
                                                     {2, 7, 0.35}});
  Row row("INVOICE", HeaderOf(first), source_);
  ExpectSlots(row, {{20, 17.5, 15, 10, 8}, {20, 17.5, 15, 10, 8}, {4, 3, 2.25, 1, 0.64}});
}

// The items with codes -1 and 100 are skipped together with their net. Code 0 is a real code with
// rate 0, so its net of 30 gets a slot.
TEST_F(DocumentsTaxAnalysis, ItemsWithoutATaxCodeAreLeftOut) {
  const uint32_t first =
      Chain(files::kInvoiceItem, {{-1, 500, 0}, {1, 100, 20}, {100, 70, 0}, {0, 30, 0}});
  Row row("INVOICE", HeaderOf(first), source_);
  ExpectSlots(row, {{20, 0, 0, 0, 0}, {100, 30, 0, 0, 0}, {20, 0, 0, 0, 0}});
}

TEST_F(DocumentsTaxAnalysis, ALoopingChainEnds) {
  const uint32_t first = Chain(files::kInvoiceItem, {{1, 10, 2}, {1, 20, 4}});
  // The second item points back to the first.
  develop::EncodeU32(&source_.files[files::kInvoiceItem].records[first][kNextItem], first);
  Row row("INVOICE", HeaderOf(first), source_);
  // Each item is counted once before the loop ends the walk: 10 + 20 = 30 net and 2 + 4 = 6 tax.
  ExpectSlots(row, {{20, 0, 0, 0, 0}, {30, 0, 0, 0, 0}, {6, 0, 0, 0, 0}});
}

TEST_F(DocumentsTaxAnalysis, AChainPointingPastTheFileEnds) {
  const uint32_t first = Chain(files::kInvoiceItem, {{1, 10, 2}});
  // Index first - 1 is the chain's only item; its next pointer goes past the file, so the walk
  // stops after it.
  develop::EncodeU32(&source_.files[files::kInvoiceItem].records[first - 1][kNextItem], 9999);
  Row row("INVOICE", HeaderOf(first), source_);
  ExpectSlots(row, {{20, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {2, 0, 0, 0, 0}});
  // A header whose first item lies past the file gives all-zero slots.
  Row pastTheFile("INVOICE", HeaderOf(12345), source_);
  ExpectSlots(pastTheFile, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
}

// The reads counter shows that the later columns reuse the analysis done for the first one.
// Copying a new header into the same buffer and preparing again makes the row walk the other
// chain, which holds one item of net 40 at rate 5.
TEST_F(DocumentsTaxAnalysis, ComputedOncePerRecord) {
  const uint32_t first = Chain(files::kInvoiceItem, {{1, 10, 2}, {2, 20, 1}});
  const uint32_t other = Chain(files::kInvoiceItem, {{2, 40, 2}});
  Row row("INVOICE", HeaderOf(first), source_);
  EXPECT_NEAR(row.Get("NET_AMOUNT_1", source_).number, 10, 1e-9);
  const int reads = source_.reads;
  EXPECT_NEAR(row.Get("NET_AMOUNT_2", source_).number, 20, 1e-9);
  EXPECT_NEAR(row.Get("TAX_RATE_2", source_).number, 5, 1e-9);
  EXPECT_EQ(source_.reads, reads);

  // The next record read into the same row gets its own analysis.
  const Record next = HeaderOf(other);
  std::memcpy(row.buffer.data(), next.Bytes().data(), next.size());
  PrepareDerivedRecord(row.row, source_);
  EXPECT_NEAR(row.Get("TAX_RATE_1", source_).number, 5, 1e-9);
  EXPECT_NEAR(row.Get("NET_AMOUNT_1", source_).number, 40, 1e-9);
}

// ---------------------------------------------------------------------------
// Courier and project look-ups

TEST(DocumentsLookups, CourierName) {
  // Courier numbers count from 1. A deleted record, a number past the file, 0 and -1 all give an
  // empty text rather than null.
  FakeSource source;
  source.Add(files::kCourier, Record(590).Text(0, "Parcel Line   ", 61));
  source.Add(files::kCourier, Record(590, 0xFF));  // deleted
  const struct {
    int16_t number;
    std::string_view name;
  } cases[] = {{1, "Parcel Line"}, {2, ""}, {3, ""}, {0, ""}, {-1, ""}};
  for (const auto& c : cases) {
    Record header = Header(0);
    header.U16(kCourier, static_cast<uint16_t>(c.number));
    Row row("SALES_ORDER", header, source);
    const Value v = row.Get("COURIER_NAME", source);
    ASSERT_FALSE(v.null);
    EXPECT_EQ(v.text, c.name) << c.number;
  }
}

class DocumentsProjectLookups : public ::testing::Test {
 protected:
  // The unique indexes map project id 77 to record 1, id 78 to record 5, which is past the
  // one-record file, and cost code id 12 to record 1. The project reference is at byte 4 and the
  // name at 17; the cost code reference is at byte 4.
  void SetUp() override {
    source_.Add(files::kProject, Record(1283).Text(4, "PRJ001", 13).Text(17, "Kitchen refit", 61));
    source_.numberIndexes[files::kProjectUniqueIndex][77] = 1;
    source_.numberIndexes[files::kProjectUniqueIndex][78] = 5;  // past the file
    source_.Add(files::kCostCode, Record(95).Text(4, "LAB", 9));
    source_.numberIndexes[files::kCostCodeUniqueIndex][12] = 1;
  }

  // Writes the project id at 506 and the cost code id at 510 of a POP_ITEM, then derives `column`.
  Value Get(uint32_t projectId, uint32_t costCodeId, std::string_view column) {
    Record item = Item();
    item.U32(506, projectId).U32(510, costCodeId);
    Row row("POP_ITEM", item, source_);
    return row.Get(column, source_);
  }

  FakeSource source_;
};

// An id missing from the index, and an index entry past the file, both give empty texts.
TEST_F(DocumentsProjectLookups, ReferenceNameAndCostCode) {
  const struct {
    uint32_t project;
    uint32_t costCode;
    std::string_view reference, name, costCodeReference;
  } cases[] = {
      {77, 12, "PRJ001", "Kitchen refit", "LAB"},
      {79, 13, "", "", ""},  // not in the index
      {78, 0, "", "", ""},   // the index points past the file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    EXPECT_EQ(Get(c.project, c.costCode, "PROJECT_REF").text, c.reference);
    EXPECT_EQ(Get(c.project, c.costCode, "PROJECT_NAME").text, c.name);
    EXPECT_EQ(Get(c.project, c.costCode, "COST_CODE_REF").text, c.costCodeReference);
  }
}

TEST_F(DocumentsProjectLookups, ZeroIdGivesEmptyTextWithoutReading) {
  // The counter is cleared so that only reads made by these derivations are counted.
  source_.reads = 0;
  for (std::string_view column : {"PROJECT_REF", "PROJECT_NAME", "COST_CODE_REF"}) {
    const Value v = Get(0, 0, column);
    ASSERT_FALSE(v.null) << column;
    EXPECT_EQ(v.text, "") << column;
  }
  EXPECT_EQ(source_.reads, 0);
}

// The committed quantity is the allocation at 518 minus the issues at 526, held at 0 or above: 3 -
// 5 gives 0. Without a project id it is 0, and a null allocation makes it null. No project index
// is set up, so the value does not depend on finding the project.
TEST(DocumentsCommittedQuantity, AllocatedToTheProjectLessIssued) {
  constexpr double kNull = -999;
  const struct {
    uint32_t project;
    double allocated;
    double issued;
    double expected;  // kNull: NULL
  } cases[] = {
      {77, 10, 4, 6},        {77, 2.5, 2.5, 0},
      {77, 3, 5, 0},  // more issued than allocated commits nothing
      {0, 10, 4, 0},  // no project
      {77, kNull, 4, kNull},
  };
  for (const auto& c : cases) {
    FakeSource source;
    Record item = Item();
    item.U32(506, c.project).Double(526, c.issued);
    if (c.allocated == kNull) {
      std::memset(&item.Bytes()[518], 0xFF, 8);
    } else {
      item.Double(518, c.allocated);
    }
    Row row("POP_ITEM", item, source);
    const Value v = row.Get("QTY_COMMITTED_TO_PROJECT", source);
    EXPECT_EQ(v.null, c.expected == kNull);
    if (c.expected != kNull) {
      EXPECT_NEAR(v.number, c.expected, 1e-9);
    }
  }
}

}  // namespace
}  // namespace vl40::catalog::testing
