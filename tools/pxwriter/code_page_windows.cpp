// The text converter's back end on Windows: the system's converter, told to refuse a character
// the page lacks (no best-fit letters), as iconv refuses it.
#include <windows.h>

#include "tools/pxwriter/code_page.h"

namespace pmx::pxwriter::detail {
namespace {

class WindowsCodePage : public CodePageBackEnd {
 public:
  explicit WindowsCodePage(std::uint16_t codePage) : codePage_(codePage) {}

  std::optional<ByteVec> Convert(const std::string& utf8) const override {
    const int inLength = static_cast<int>(utf8.size());
    // Without an output buffer the call just measures. MB_ERR_INVALID_CHARS makes malformed UTF-8
    // return 0, which becomes nullopt here, as does an empty input.
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, nullptr, 0);
    if (wideLength <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, wide.data(), wideLength);
    BOOL usedDefault = FALSE;
    // This measuring pass already converts far enough to set usedDefault when a character has no
    // equivalent. The text is refused before a buffer is made, and the second pass can leave the
    // flag out.
    const int outLength = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                              nullptr, 0, nullptr, &usedDefault);
    if (outLength <= 0 || usedDefault) return std::nullopt;
    ByteVec out(static_cast<std::size_t>(outLength));
    WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                        reinterpret_cast<char*>(out.data()), outLength, nullptr, nullptr);
    return out;
  }

 private:
  std::uint16_t codePage_;
};

}  // namespace

std::unique_ptr<const CodePageBackEnd> OpenCodePage(std::uint16_t codePage) {
  // Asks the system whether the page is installed, so a missing page shows up as null here and not
  // later as a failed conversion.
  if (IsValidCodePage(codePage) == 0) return nullptr;
  return std::make_unique<const WindowsCodePage>(codePage);
}

}  // namespace pmx::pxwriter::detail
