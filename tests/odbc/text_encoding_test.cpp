// The company's code page and the application's text: every stored byte survives the
// round trip through UTF-8 and UTF-16, malformed UTF-8 is recognised (and then taken
// as stored bytes), characters outside the code page match nothing, and cuts never
// fall inside a character.
#include "odbc/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace vl40::odbc {
namespace {

TEST(TextEncoding, EveryStoredByteSurvivesTheRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    const std::string stored(1, static_cast<char>(b));
    const std::string utf8 = StoredToUtf8(stored);
    EXPECT_TRUE(IsUtf8(utf8)) << b;
    EXPECT_EQ(Utf8ToStored(utf8), stored) << b;
    EXPECT_EQ(ClientToStored(utf8, TextCharset::kUtf8), stored) << b;
    const std::u16string wide = StoredToUtf16(stored);
    ASSERT_EQ(wide.size(), 1u) << b;
    const auto unit = static_cast<uint16_t>(wide[0]);
    EXPECT_EQ(Utf16ToStored(&unit, 1), stored) << b;
  }
}

TEST(TextEncoding, CodePageCharacters) {
  struct Case {
    uint8_t stored;
    uint32_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {0x41, 0x41, "A"},
      {0xA3, 0xA3, "\xC2\xA3"},        // pound sign
      {0xE9, 0xE9, "\xC3\xA9"},        // e acute
      {0xC9, 0xC9, "\xC3\x89"},        // E acute
      {0x80, 0x20AC, "\xE2\x82\xAC"},  // euro sign
      {0x92, 0x2019, "\xE2\x80\x99"},  // right single quotation mark
      {0x9F, 0x0178, "\xC5\xB8"},      // Y diaeresis
      {0x81, 0x81, "\xC2\x81"},        // undefined: the C1 control of that number
      {0xFF, 0xFF, "\xC3\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoredByteToCodePoint(c.stored), c.code) << int{c.stored};
    EXPECT_EQ(static_cast<uint8_t>(CodePointToStoredByte(c.code)), c.stored) << c.code;
    EXPECT_EQ(StoredToUtf8(std::string(1, static_cast<char>(c.stored))), c.utf8);
  }
  EXPECT_EQ(StoredToUtf8("Caf\xE9 \xC9toile"), "Caf\xC3\xA9 \xC3\x89toile");
  EXPECT_EQ(StoredToUtf8("mIxEd \xA3 Ltd"), "mIxEd \xC2\xA3 Ltd");
}

TEST(TextEncoding, CharactersOutsideTheCodePageMatchNothing) {
  // Their stored form is the substitute character, not '?': "WHERE NAME = 'Ω'" must
  // not find a stored "?".
  for (const uint32_t code : {0x80u, 0x9Fu, 0x100u, 0x3A9u, 0x20ACu + 1, 0x1F600u}) {
    EXPECT_EQ(CodePointToStoredByte(code), kNoStoredForm) << code;
  }
  EXPECT_NE(kNoStoredForm, '?');
  EXPECT_EQ(ClientToStored("\xCE\xA9mega", TextCharset::kUtf8), "\x1Amega");
  // UTF-16: a surrogate pair is one character; a lone surrogate is one too.
  const uint16_t pair[] = {'a', 0xD83D, 0xDE00, 'b'};
  EXPECT_EQ(Utf16ToStored(pair, 4), (std::string{'a', kNoStoredForm, 'b'}));
  const uint16_t lone[] = {0xDC00, 'x'};
  EXPECT_EQ(Utf16ToStored(lone, 2), "\x1Ax");
}

TEST(TextEncoding, WellFormedUtf8) {
  struct Case {
    const char* text;
    bool valid;
    bool valid_when_cut;
  };
  const Case cases[] = {
      {"", true, true},
      {"plain", true, true},
      {"\xC2\xA3", true, true},
      {"\xF0\x9F\x98\x80", true, true},
      {"Caf\xE9 ", false, false},  // a Windows-1252 byte
      // At the very end it could be the start of a cut character: the caller says
      // when it cut the text.
      {"Caf\xE9", false, true},
      {"\xC0\x80", false, false},          // overlong NUL
      {"\xE0\x80\xAF", false, false},      // overlong
      {"\xED\xA0\x80", false, false},      // surrogate
      {"\xF4\x90\x80\x80", false, false},  // beyond U+10FFFF
      {"\xC3", false, true},               // cut after a lead byte
      {"ab\xE2\x82", false, true},         // cut inside a three-byte character
      {"\xE2\x82x", false, false},         // a sequence broken, not cut
      {"\x80", false, false},              // a lone continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtf8(c.text), c.valid) << c.text;
    EXPECT_EQ(IsUtf8(c.text, true), c.valid_when_cut) << c.text;
  }
}

TEST(TextEncoding, ApplicationTextByCharset) {
  // Valid UTF-8 is converted; anything else is taken as the stored bytes it is.
  EXPECT_EQ(ClientToStored("Caf\xC3\xA9", TextCharset::kUtf8), "Caf\xE9");
  EXPECT_EQ(ClientToStored("Caf\xE9", TextCharset::kUtf8), "Caf\xE9");
  EXPECT_EQ(ClientToStored("\xC2\xA3%", TextCharset::kUtf8), "\xA3%");
  // A cut at the end is dropped only when the caller says the text was cut.
  EXPECT_EQ(ClientToStored("a\xC3\xA9\xC3", TextCharset::kUtf8, true), "a\xE9");
  EXPECT_EQ(ClientToStored("a\xC3\xA9\xC3", TextCharset::kUtf8, false), "a\xC3\xA9\xC3");
  // Raw keeps every byte both ways.
  EXPECT_EQ(ClientToStored("Caf\xC3\xA9", TextCharset::kRaw), "Caf\xC3\xA9");
  EXPECT_EQ(StoredToClient("Caf\xE9", TextCharset::kRaw), "Caf\xE9");
  EXPECT_EQ(StoredToClient("Caf\xE9", TextCharset::kUtf8), "Caf\xC3\xA9");
}

TEST(TextEncoding, BoundariesNeverSplitACharacter) {
  const std::string text =
      "a\xC3\xA9\xE2\x82\xAC"
      "b";  // a é € b
  const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 7, 7};
  for (size_t at = 0; at < std::size(expected); ++at) {
    EXPECT_EQ(Utf8Boundary(text, at), expected[at]) << at;
  }
}

TEST(TextEncoding, CharsetSetting) {
  EXPECT_EQ(CharsetFromSetting("Raw"), TextCharset::kRaw);
  EXPECT_EQ(CharsetFromSetting("raw"), TextCharset::kRaw);
  EXPECT_EQ(CharsetFromSetting("RAW"), TextCharset::kRaw);
  for (const char* other : {"", "UTF-8", "utf8", "Raw ", "Latin1"}) {
    EXPECT_EQ(CharsetFromSetting(other), TextCharset::kUtf8) << other;
  }
}

}  // namespace
}  // namespace vl40::odbc
