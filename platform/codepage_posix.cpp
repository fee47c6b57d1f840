// The POSIX form of the code-page converters: the locale named by the environment and the C
// library's iconv.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/codepage_internal.h"

namespace pmx::platform {

using detail::BestFit;
using detail::DecodeUtf8;
using detail::IsAscii;

namespace {

// iconv's name of a Windows code page.
std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

// iconv_open(to, from), or CodePageError naming the page when the C library lacks a converter.
iconv_t OpenConverter(const std::string& to, const std::string& from, unsigned codePage) {
  const iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw CodePageError("code page " + std::to_string(codePage) +
                        " is not available: " + std::strerror(errno));
  }
  return cd;
}

}  // namespace

unsigned AnsiCodePage() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return CodePageForLocale(value);
  }
  return 1252;
}

struct AnsiEncoder::Impl {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

AnsiEncoder::AnsiEncoder(unsigned codePage) : codePage_(codePage), impl_(std::make_unique<Impl>()) {
  impl_->cd = OpenConverter(IconvName(codePage), "UTF-8", codePage);
}

AnsiEncoder::~AnsiEncoder() { iconv_close(impl_->cd); }

std::string AnsiEncoder::Encode(std::string_view utf8) const {
  if (IsAscii(utf8)) return std::string(utf8);
  iconv(impl_->cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  std::string out(utf8.size() * 2 + 16, '\0');
  // iconv's interface takes non-const input pointers; it never writes through them.
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t result = iconv(impl_->cd, &in, &inLeft, &outPtr, &outLeft);
    used = out.size() - outLeft;
    if (result != static_cast<std::size_t>(-1)) break;
    const std::size_t offset = utf8.size() - inLeft;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ) {
      char32_t codePoint = 0;
      const std::size_t length = DecodeUtf8(utf8.substr(offset), codePoint);
      if (length == 0) detail::ThrowInvalidUtf8(codePage_, offset);
      // A well-formed character the code page lacks.
      if (used == out.size()) out.resize(out.size() * 2);
      out[used++] = BestFit(codePoint);
      in += length;
      inLeft -= length;
    } else {
      detail::ThrowInvalidUtf8(codePage_, offset);  // EINVAL: a sequence cut off at the end
    }
  }
  out.resize(used);
  return out;
}

struct CodePageDecoder::Impl {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage_(codePage), impl_(std::make_unique<Impl>()) {
  impl_->cd = OpenConverter("UTF-8", IconvName(codePage), codePage);
}

CodePageDecoder::~CodePageDecoder() { iconv_close(impl_->cd); }

std::string CodePageDecoder::Decode(std::span<const std::uint8_t> in) {
  std::string out;
  iconv(impl_->cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
  // iconv's interface takes non-const input pointers; it never writes through them.
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  std::size_t left = in.size();
  char buf[256];
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    const std::size_t result = iconv(impl_->cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (result == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a character cut off at the end): one byte becomes U+FFFD and decoding
      // goes on after it.
      out += detail::kReplacementUtf8;
      ++src;
      --left;
      iconv(impl_->cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf;
  std::size_t room = sizeof buf;
  iconv(impl_->cd, nullptr, nullptr, &dst, &room);
  out.append(buf, static_cast<std::size_t>(dst - buf));
  return out;
}

}  // namespace pmx::platform
