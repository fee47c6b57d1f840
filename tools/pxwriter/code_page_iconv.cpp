// The text converter's back end on systems with iconv.
#include <iconv.h>

#include <cstdint>

#include "tools/pxwriter/code_page.h"

namespace pmx::pxwriter::detail {
namespace {

// Owns one conversion descriptor for its whole life: the destructor closes it, and copying is
// deleted because two owners would close it twice.
class IconvCodePage : public CodePageBackEnd {
 public:
  explicit IconvCodePage(iconv_t cd) : cd_(cd) {}
  IconvCodePage(const IconvCodePage&) = delete;
  IconvCodePage& operator=(const IconvCodePage&) = delete;
  ~IconvCodePage() override { iconv_close(cd_); }

  std::optional<ByteVec> Convert(const std::string& utf8) const override {
    // Four output bytes for each input byte plus 8 spare; the part left over is cut off by the
    // resize below.
    ByteVec out(utf8.size() * 4 + 8);
    char* inPtr = const_cast<char*>(utf8.data());  // iconv does not write through it
    std::size_t inLeft = utf8.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size();
    // The descriptor is reused from call to call, so this puts it back in its initial state before
    // new text goes in.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::unique_ptr<const CodePageBackEnd> OpenCodePage(std::uint16_t codePage) {
  const std::string name = "CP" + std::to_string(codePage);
  const iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  // iconv_open reports failure as -1 cast to the handle type, not as null.
  if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) return nullptr;
  return std::make_unique<const IconvCodePage>(cd);
}

}  // namespace pmx::pxwriter::detail
