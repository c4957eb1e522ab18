// A small JSON writer for the host's answers to its page: objects, arrays, strings (escaped,
// UTF-8 passed through), integers and booleans. Commas are placed by the writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::webhost {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of an object.
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view text);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // Text that is JSON already (a value written by another writer).
  JsonWriter& Raw(std::string_view json);

  const std::string& str() const { return out_; }

 private:
  void BeforeValue();
  std::string out_;
  // Per open object or array: whether it has a member yet.
  std::vector<bool> hasMember_;
  bool afterKey_ = false;
};

// `text` as a JSON string literal. Bytes that are not valid UTF-8 become U+FFFD, so that
// the answer is always valid JSON.
std::string JsonString(std::string_view text);

}  // namespace vl40::webhost
