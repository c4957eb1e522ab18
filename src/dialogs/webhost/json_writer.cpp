// The JSON writer (see json_writer.h).
#include "dialogs/webhost/json_writer.h"

#include <cstdio>

#include "develop/stored_text.h"

namespace vl40::webhost {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          } else if (c == '<') {
            out += "\\u003c";  // never "</script>" in a page that embeds the answer
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: copied when it is valid UTF-8, else replaced.
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > 1 && i + length <= text.size() && develop::IsUtf8(text.substr(i, length))) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // One U+FFFD per bad byte: a truncated E2 82 at the end becomes two replacements, because
      // after E2 is refused the lone 82 is taken as a new sequence of length 1.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
  return out;
}

// A value right after Key takes no comma. The first member of an open object or array takes none
// but marks it, and later members take one. At the top level no comma is ever written.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasMember_.empty()) {
    if (hasMember_.back()) out_ += ',';
    hasMember_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  hasMember_.push_back(false);
  return *this;
}

// The stack is popped without checking that it holds an object, so Begin and End calls must be
// paired in order by the caller.
JsonWriter& JsonWriter::EndObject() {
  out_ += '}';
  if (!hasMember_.empty()) hasMember_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  hasMember_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_ += ']';
  if (!hasMember_.empty()) hasMember_.pop_back();
  return *this;
}

// The key takes the member's comma, and afterKey_ makes the next value skip it, so BeginObject,
// Key("a"), Int(1), Key("b") writes {"a":1,"b":.
JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  out_ += JsonString(name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

// The text is appended as it stands; only the comma before it is placed.
JsonWriter& JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  out_ += json;
  return *this;
}

}  // namespace vl40::webhost
