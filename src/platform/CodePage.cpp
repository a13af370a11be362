#include "platform/CodePage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <iterator>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::codepage {
namespace {

constexpr char kCodePage936[] = "windows-936-2000";
constexpr char kGb18030[] = "gb18030";
constexpr UChar32 kReplacementCharacter = 0xFFFD;
// Single bytes that GB18030 has no character for and code page 936 reads on their own.
constexpr char kEuroByte = '\x80';
constexpr char16_t kEuro = u'\u20AC';
constexpr char kByteFF = '\xFF';
constexpr char16_t kPrivateF8F5 = u'\uF8F5';

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter Open(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// Reads 0x80 and 0xFF alone as code page 936 does; anything else GB18030 rejects becomes U+FFFD.
void ReadCodePage936Singles(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits, int32_t length,
                            UConverterCallbackReason reason, UErrorCode* error) {
  if (reason <= UCNV_IRREGULAR && length == 1 && (codeUnits[0] == kEuroByte || codeUnits[0] == kByteFF)) {
    const UChar character = codeUnits[0] == kEuroByte ? kEuro : kPrivateF8F5;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &character, 1, 0, error);
    return;
  }
  UCNV_TO_U_CALLBACK_SUBSTITUTE(context, args, codeUnits, length, reason, error);
}

// Converters are not thread-safe; each thread keeps its own.
UConverter* Internal() {
  thread_local Converter converter = [] {
    Converter opened = Open(kGb18030);
    if (!opened) return opened;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstChars(opened.get(), "?", 1, &status);
    ucnv_setToUCallBack(opened.get(), ReadCodePage936Singles, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return Converter();
    return opened;
  }();
  return converter.get();
}

std::u16string ToUtf16(UConverter* converter, std::string_view bytes, bool* ok = nullptr) {
  if (ok != nullptr) *ok = converter != nullptr;
  if (bytes.empty() || converter == nullptr) return {};
  std::u16string out(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ucnv_resetToUnicode(converter);
    status = U_ZERO_ERROR;
    written = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    out.resize(static_cast<std::size_t>(written) + 1);  // a few charsets yield more units than bytes
  }
  if (U_FAILURE(status)) {
    if (ok != nullptr) *ok = false;
    return {};
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::u16string Gb18030ToUtf16(std::string_view gbk) {
  // ASCII reads the same in every one of these: no converter for it.
  if (AsciiEnd(gbk, 0) == gbk.size()) return std::u16string(gbk.begin(), gbk.end());
  return ToUtf16(Internal(), gbk);
}

namespace {

// Appends the text in GB18030 to `out`. The euro sign and U+F8F5 keep code page 936's single bytes;
// the runs between them go through GB18030 (four bytes at most per unit), written straight into
// `out`.
void AppendGb18030(UConverter* converter, std::u16string_view utf16, std::string& out) {
  auto convert = [&](std::u16string_view run) {
    if (run.empty()) return;
    const std::size_t at = out.size();
    out.resize(at + run.size() * 4 + 1);
    ucnv_resetFromUnicode(converter);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_fromUChars(converter, out.data() + at, static_cast<int32_t>(out.size() - at),
                                            run.data(), static_cast<int32_t>(run.size()), &status);
    out.resize(U_SUCCESS(status) ? at + static_cast<std::size_t>(written) : at);
  };
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    if (utf16[i] != kEuro && utf16[i] != kPrivateF8F5) continue;
    convert(utf16.substr(runStart, i - runStart));
    out += utf16[i] == kEuro ? kEuroByte : kByteFF;
    runStart = i + 1;
  }
  convert(utf16.substr(runStart));
}

}  // namespace

std::string Utf16ToGb18030(std::u16string_view utf16) {
  UConverter* converter = Internal();
  if (utf16.empty() || converter == nullptr) return {};
  std::string out;
  out.reserve(utf16.size() * 2);
  AppendGb18030(converter, utf16, out);
  return out;
}

std::string CodePage936Text(std::string_view gbk) {
  // ASCII is the same in both: no converter for it.
  if (AsciiEnd(gbk, 0) == gbk.size()) return std::string(gbk);
  const std::u16string utf16 = Gb18030ToUtf16(gbk);
  if (utf16.empty()) return {};
  Converter converter = Open(kCodePage936);
  if (!converter) return {};
  ucnv_setFallback(converter.get(), true);
  std::string out(utf16.size() * 2 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t written = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), utf16.data(),
                                          static_cast<int32_t>(utf16.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::u16string out(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), kReplacementCharacter, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  std::string out(utf16.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                     static_cast<int32_t>(utf16.size()), kReplacementCharacter, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string Gb18030ToUtf8(std::string_view gbk) {
  if (AsciiEnd(gbk, 0) == gbk.size()) return std::string(gbk);
  return Utf16ToUtf8(ToUtf16(Internal(), gbk));
}

std::string Utf8ToGb18030(std::string_view utf8) {
  // ASCII reads the same in both and is copied as it is: text of ASCII alone needs no converter,
  // and in other text (pages are mostly ASCII) only the runs of other bytes go through UTF-16. A
  // run never splits a character: every byte of a multi-byte one is above 0x7F.
  std::size_t end = AsciiEnd(utf8, 0);
  if (end == utf8.size()) return std::string(utf8);
  UConverter* converter = Internal();
  if (converter == nullptr) return {};
  std::string out;
  out.reserve(utf8.size());
  std::u16string utf16;
  for (std::size_t i = 0;;) {
    out.append(utf8.substr(i, end - i));  // an ASCII run
    if (end == utf8.size()) return out;
    for (i = end; end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80;) ++end;
    // "?" in place of invalid UTF-8 here: U+FFFD would be written as a character of its own.
    utf16.resize(end - i + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, utf8.data() + i,
                         static_cast<int32_t>(end - i), u'?', nullptr, &status);
    if (U_FAILURE(status)) return {};
    AppendGb18030(converter, std::u16string_view(utf16.data(), static_cast<std::size_t>(length)), out);
    i = end;
    end = AsciiEnd(utf8, i);
  }
}

std::size_t AsciiEnd(std::string_view text, std::size_t from) {
  std::size_t pos = from;
#if defined(__SSE2__)
  for (; pos + 16 <= text.size(); pos += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos)));
    if (high != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

std::optional<std::string> CharsetToGb18030(std::string_view bytes, std::string_view charset) {
  std::string name(charset);
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  // ICU's own "GB2312" is the narrower EUC-CN table; pages that name these mean code page 936.
  if (lower == "gbk" || lower == "gb2312" || lower == "cp936" || lower == "x-gbk") name = kCodePage936;
  // Browsers read these labels as windows-1252, whose 0x80 to 0x9F hold curly quotes and the euro
  // sign where ICU's own tables have control characters or nothing.
  static constexpr std::string_view kWindows1252Labels[] = {
      "ansi_x3.4-1968", "ascii",     "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
      "iso-ir-100",     "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
      "us-ascii",       "x-cp1252"};
  if (std::find(std::begin(kWindows1252Labels), std::end(kWindows1252Labels), lower) != std::end(kWindows1252Labels)) {
    name = "windows-1252";
  }
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  Converter converter = Open(name.c_str());
  if (!converter) return std::nullopt;
  bool ok = false;
  std::u16string utf16 = ToUtf16(converter.get(), bytes, &ok);
  if (!ok) return std::nullopt;
  return Utf16ToGb18030(utf16);
}

}  // namespace orvane::codepage
