// Text of a table's code page to UTF-8, through glibc's iconv (Windows: MultiByteToWideChar).
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>

#include "data/paradox/internal.h"
#include "platform/ascii.h"

namespace pmx::paradox::detail {

namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool IsMultiByte(std::uint16_t cp) noexcept { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

#ifdef _WIN32

// The same interface as below over the system's converter, for a name "CP<number>": one
// character at a time (two bytes for a lead byte of a double-byte page), a byte the page does not
// define becoming U+FFFD.
class Iconv {
 public:
  explicit Iconv(const std::string& from)
      : codePage_(static_cast<UINT>(std::stoul(from.substr(2)))), ok_(IsValidCodePage(codePage_) != 0) {}
  bool ok() const noexcept { return ok_; }

  std::string Convert(std::span<const std::uint8_t> in) const {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
      if (in[i] < 0x80) {
        out += static_cast<char>(in[i++]);
        continue;
      }
      const std::size_t length = i + 1 < in.size() && IsDBCSLeadByteEx(codePage_, in[i]) != 0 ? 2 : 1;
      wchar_t wide[2];
      const int units =
          MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(&in[i]),
                              static_cast<int>(length), wide, 2);
      // The bytes a page leaves undefined (0x81 in 1252) the system maps to C1 control characters;
      // they stay undefined here, as in every other converter.
      const bool undefined = units == 1 && wide[0] >= 0x80 && wide[0] <= 0x9F;
      char utf8[8];
      const int bytes = units > 0 && !undefined ? WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8,
                                                                      sizeof utf8, nullptr, nullptr)
                                                : 0;
      if (bytes <= 0) {
        out += kReplacement;
        ++i;
        continue;
      }
      out.append(utf8, static_cast<std::size_t>(bytes));
      i += length;
    }
    return out;
  }

 private:
  UINT codePage_;
  bool ok_;
};

#else

class Iconv {
 public:
  explicit Iconv(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; bytes iconv rejects become U+FFFD.
  std::string Convert(std::span<const std::uint8_t> in) {
    std::string out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // iconv's interface takes non-const input; it does not write through it.
    char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    std::size_t left = in.size();
    char buf[256];
    while (left > 0) {
      char* dst = buf;
      std::size_t room = sizeof buf;
      const std::size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      if (r == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a half character at the end): replace one byte and go on.
        out += kReplacement;
        ++src;
        --left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buf;
    std::size_t room = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    return out;
  }

 private:
  iconv_t cd_;
};

#endif

std::string IconvName(std::uint16_t cp) { return "CP" + std::to_string(cp); }

}  // namespace

std::uint16_t TextDecoder::Select(std::uint16_t codePage, std::uint16_t fallback) {
  for (std::uint16_t cp : {codePage, fallback, std::uint16_t{1252}}) {
    if (cp == 0) continue;
    Iconv probe(IconvName(cp));
    if (!probe.ok()) continue;
    codePage_ = cp;
    iconvName_ = IconvName(cp);
    multiByte_ = IsMultiByte(cp);
    table_.clear();
    if (!multiByte_) {
      table_.resize(256);
      for (unsigned b = 0; b < 256; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        if (b < 0x80) {
          table_[b] = std::string(1, static_cast<char>(b));
          continue;
        }
        const std::string s = probe.Convert(std::span(&byte, 1));
        table_[b] = s.empty() ? std::string(kReplacement) : s;
      }
    }
    return cp;
  }
  // No iconv at all: keep ASCII, replace the rest.
  codePage_ = 1252;
  multiByte_ = false;
  table_.assign(256, std::string(kReplacement));
  for (unsigned b = 0; b < 0x80; ++b) table_[b] = std::string(1, static_cast<char>(b));
  return codePage_;
}

std::string TextDecoder::Decode(std::span<const std::uint8_t> bytes) const {
  if (table_.empty() && !multiByte_) {
    // Not set up: plain ASCII, replacement for the rest.
    std::string s;
    for (std::uint8_t b : bytes)
      s += b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string(kReplacement);
    return s;
  }
  if (multiByte_) {
    Iconv cd(iconvName_);
    return cd.Convert(bytes);
  }
  // Bytes below 0x80 stand for themselves in every single-byte table (built so above): runs of
  // them, such as the digits of a curve memo, are copied whole.
  std::string s;
  s.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::size_t start = i;
    i += AsciiPrefixLength(bytes.data() + i, n - i);
    s.append(reinterpret_cast<const char*>(bytes.data() + start), i - start);
    for (; i < n && bytes[i] >= 0x80; ++i) s += table_[bytes[i]];
  }
  return s;
}

std::uint8_t TextDecoder::Upper(std::uint8_t c) const noexcept {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 0x20);
  if (codePage_ == 1252) {
    // Windows Western: à..þ (not ÷) map 0x20 down; š œ ž ÿ have their own places.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<std::uint8_t>(c - 0x20);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<std::uint8_t>(c - 0x10);
    if (c == 0xFF) return 0x9F;
  }
  return c;
}

}  // namespace pmx::paradox::detail
