// JSON answers: ReadJson against nlohmann's own parser (same value and member order, refused only
// for bad JSON or nesting past kMaxDepth; an unpaired surrogate escape read as "?"),
// JsonDocument::Parse and ToJson (its own text parses back to the same text), and every read by
// path: for each value of the document, reached by the path that names it, every read gives that
// value; for any path, the reads agree with each other and never change the document.
//
// Input: the JSON text, then paths one per line, a field apart.
#include "FuzzSupport.h"
#include "platform/CodePage.h"
#include "script/JsonDocument.h"
#include "script/JsonReader.h"
#include "text/NumberText.h"

#include <cmath>

using namespace orvane;
using namespace orvane::fuzz;
using json_detail::Json;

namespace {

constexpr int kWalkedValues = 200;

// Deepest nesting of arrays and objects in a JSON text (read as valid).
int TextDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

int Depth(const Json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const Json& child : value) deepest = std::max(deepest, Depth(child));
    return deepest + 1;
  }
  return 0;
}

std::string Dump(const Json& value) {
  return codepage::Utf8ToGb18030(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string TextOf(const Json& value) {
  if (value.is_string()) return codepage::Utf8ToGb18030(value.get<std::string>());
  if (value.is_number()) return FormatReal(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_structured()) return Dump(value);
  return {};
}

JsonType TypeOf(const Json& value) {
  if (value.is_boolean()) return JsonType::kBoolean;
  if (value.is_number()) return JsonType::kNumber;
  if (value.is_object()) return JsonType::kObject;
  if (value.is_array()) return JsonType::kArray;
  if (value.is_string()) return JsonType::kString;
  return JsonType::kNull;
}

// A member name as a path step after `path`, or nothing when the path syntax cannot name it.
std::optional<std::string> MemberPath(const std::string& path, const std::string& utf8Name) {
  const std::string name = codepage::Utf8ToGb18030(utf8Name);
  // Lossy names, and 0x80 and 0xFF (one byte in code page 936, a lead byte in a path), are left out.
  if (codepage::Gb18030ToUtf8(name) != utf8Name || name.find_first_of("\x80\xFF") != std::string::npos) return {};
  bool identifier = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  bool hasDouble = false;
  bool hasSingle = false;
  for (std::size_t pos = 0; pos < name.size(); pos += CharacterWidth(name, pos)) {
    const char c = name[pos];
    if (CharacterWidth(name, pos) > 1) continue;
    if (static_cast<unsigned char>(c) >= 0x80) return {};  // a lead byte at the end
    if (c == '\\') return {};
    hasDouble = hasDouble || c == '"';
    hasSingle = hasSingle || c == '\'';
    identifier = identifier &&
                 ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
  }
  if (identifier) return path.empty() ? name : path + "." + name;
  if (!hasDouble) return path + "[\"" + name + "\"]";
  if (!hasSingle) return path + "['" + name + "']";
  return {};
}

// Every read of the value at `path` gives `value`.
void CheckValue(const JsonDocument& document, const std::string& path, const Json& value) {
  const std::string json = Dump(value);
  std::vector<std::string> keys;
  if (!path.empty()) {
    ORVANE_FUZZ_CHECK(document.GetText(path) == TextOf(value));
    ORVANE_FUZZ_CHECK(document.GetText(path, true) == json);
    ORVANE_FUZZ_CHECK(document.GetDocument(path).ToJson() == json);
    ORVANE_FUZZ_CHECK(document.Count(path) == (value.is_structured() ? static_cast<int>(value.size()) : 0));
  }
  if (path.starts_with('[')) return;  // the other reads join paths with "."
  ORVANE_FUZZ_CHECK(document.TypeOf(path) == TypeOf(value));
  if (!path.empty()) {
    ORVANE_FUZZ_CHECK(document.HasMember(path) == !value.is_null());
    ORVANE_FUZZ_CHECK(document.GetMemberJson(path) == json);
    const double number = document.GetNumber(path);
    if (value.is_number()) ORVANE_FUZZ_CHECK(number == value.get<double>());
    if (value.is_boolean()) ORVANE_FUZZ_CHECK(number == (value.get<bool>() ? 1 : 0));
    if (value.is_structured() || value.is_null()) ORVANE_FUZZ_CHECK(number == 0);
    ORVANE_FUZZ_CHECK(std::isfinite(number));
  }
  std::vector<std::string> expectedKeys;
  if (value.is_object()) {
    for (const auto& member : value.items()) expectedKeys.push_back(codepage::Utf8ToGb18030(member.key()));
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) expectedKeys.push_back(std::to_string(i));
  }
  ORVANE_FUZZ_CHECK(document.Keys(keys, path) == static_cast<int>(expectedKeys.size()) && keys == expectedKeys);
  if (value.is_array()) {
    const auto size = static_cast<long long>(value.size());
    for (long long i = 0; i < std::min<long long>(size, 3); ++i) {
      ORVANE_FUZZ_CHECK(document.GetElementText(i, path) == TextOf(value[static_cast<std::size_t>(i)]));
      ORVANE_FUZZ_CHECK(document.GetElementDocument(i, path).ToJson() == Dump(value[static_cast<std::size_t>(i)]));
    }
    ORVANE_FUZZ_CHECK(document.GetElementText(size, path, true).empty());
    ORVANE_FUZZ_CHECK(document.GetElementText(-1, path, true).empty());
  }
}

void Walk(const JsonDocument& document, const std::string& path, const Json& value, int& budget) {
  if (budget-- <= 0) return;
  CheckValue(document, path, value);
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size() && budget > 0; ++i) {
      Walk(document, path + "[" + std::to_string(i) + "]", value[i], budget);
    }
  } else if (value.is_object()) {
    for (const auto& member : value.items()) {
      if (budget <= 0) break;
      if (const std::optional<std::string> child = MemberPath(path, member.key())) {
        Walk(document, *child, member.value(), budget);
      }
    }
  }
}

// Reads of any path agree with each other.
void CheckPath(const JsonDocument& document, std::string_view path) {
  const JsonType type = document.TypeOf(path);
  const std::string json = document.GetText(path, true);
  const std::string copy = document.GetDocument(path).ToJson();
  ORVANE_FUZZ_CHECK(json.empty() ? copy == "null" : copy == json);
  ORVANE_FUZZ_CHECK(std::isfinite(document.GetNumber(path)));
  std::vector<std::string> keys;
  const int keyCount = document.Keys(keys, path);
  ORVANE_FUZZ_CHECK(keyCount == static_cast<int>(keys.size()));
  if (!path.empty() && !path.starts_with('[')) {
    ORVANE_FUZZ_CHECK(document.HasMember(path) == (type != JsonType::kNull && type != JsonType::kInvalid));
    ORVANE_FUZZ_CHECK(document.GetMemberJson(path) == json);
    ORVANE_FUZZ_CHECK(document.Count(path) == keyCount);
  }
  for (const long long index : {0LL, 1LL, -1LL}) {
    const std::string element = document.GetElementText(index, path, true);
    const std::string elementCopy = document.GetElementDocument(index, path).ToJson();
    ORVANE_FUZZ_CHECK(element.empty() ? elementCopy == "null" : elementCopy == element);
  }
}

}  // namespace

// The text with every unpaired surrogate escape inside a string written "\u003f", read one
// character at a time (ReadJson looks ahead instead).
std::string PairedReference(std::string_view text) {
  std::string out(text);
  bool inString = false;
  std::size_t pendingHigh = std::string::npos;  // a high surrogate escape not yet followed by its low one
  const auto unpair = [&](std::size_t at) { out.replace(at + 2, 4, "003f"); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    long unit = -1;
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') unit = codepage::ReadHexUnit(text, i + 2);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (pendingHigh != std::string::npos && !low) unpair(pendingHigh);
    if (low && pendingHigh == std::string::npos) unpair(i);
    pendingHigh = high ? i : std::string::npos;
    if (c == '"') inString = false;
    if (c == '\\') i += unit >= 0 ? 5 : 1;
  }
  if (pendingHigh != std::string::npos) unpair(pendingHigh);
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> fields = Fields(AsText(data, size), 2);
  const std::string_view text = fields[0];

  // ReadJson takes UTF-8: the raw bytes as they are.
  const std::optional<json_detail::ParsedJson> parsed = json_detail::ReadJson(text);
  // A surrogate escape without its partner reads as "?".
  const Json reference = Json::parse(PairedReference(text), nullptr, false);
  if (reference.is_discarded()) {
    ORVANE_FUZZ_CHECK(!parsed);
  } else {
    // The bound is on the text's nesting: a repeated member may leave a shallower value.
    const int depth = TextDepth(text);
    ORVANE_FUZZ_CHECK(parsed.has_value() == (depth <= json_detail::kMaxDepth));
    if (parsed) {
      ORVANE_FUZZ_CHECK(parsed->depth <= depth && parsed->depth >= Depth(reference));
      ORVANE_FUZZ_CHECK(parsed->value == reference);
    }
  }

  // JsonDocument takes GB18030.
  JsonDocument document;
  const bool ok = document.Parse(text);
  const std::optional<json_detail::ParsedJson> value = json_detail::ReadJson(codepage::Gb18030ToUtf8(text));
  const Json expected = value ? value->value : Json(nullptr);
  ORVANE_FUZZ_CHECK(ok == !expected.is_null());
  const std::string json = document.ToJson();
  ORVANE_FUZZ_CHECK(json == Dump(expected));
  JsonDocument again;
  again.Parse(json);
  ORVANE_FUZZ_CHECK(again.ToJson() == json);

  int budget = kWalkedValues;
  Walk(document, "", expected, budget);
  if (fields.size() > 1) {
    std::string_view paths = fields[1];
    for (int line = 0; line < 16 && !paths.empty(); ++line) {
      const std::size_t end = std::min(paths.find('\n'), paths.size());
      CheckPath(document, paths.substr(0, end));
      paths.remove_prefix(std::min(end + 1, paths.size()));
    }
  }
  ORVANE_FUZZ_CHECK(document.ToJson() == json);
  return 0;
}
