// The maker's application utilities over the platform layer (version stamp, registry, random).
#include "app_utilities/orvo_utilities_application.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/random.h"
#include "platform/registry.h"
#include "platform/version_resource.h"

namespace pmx::app_utilities {
namespace {

// Lays out file versions, registers and removes a service's registry entries, passes enabled
// states down a control tree, makes random identifiers and waits while keeping the program
// responsive. The methods are static and independent, apart from sharing the program's own path as
// default file and event message file. The only state kept between calls is the message pump held
// here, set through SetMessagePump and run by TakeNap. Being a function-local static, it is
// created on first use and so is ready whenever it is first asked for.
std::function<void()>& MessagePump() {
  static std::function<void()> pump;
  return pump;
}

// Both paths end in a backslash, so a service name can be appended directly.
const char* const kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
const char* const kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

[[noreturn]] void BadFormat(const std::string& fmt) {
  throw std::invalid_argument("Format '" + fmt + "' invalid or incompatible with argument");
}

// Lays out `fmt` with the four version parts as its integer arguments, in order.
std::string FormatVersion(const std::string& fmt, const platform::FileVersion& parts) {
  std::string out;
  // Index of the next unused part; only a conversion advances it. "%d.%d" with the parts 1, 2, 3,
  // 4 gives "1.2".
  std::size_t next = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < fmt.size() && fmt[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    std::string spec = "%";
    while (j < fmt.size() && std::string_view("-0+ ").find(fmt[j]) != std::string_view::npos)
      spec += fmt[j++];
    std::size_t widthDigits = 0;
    // At most three digits, so the width stays within 999 and fits the buffer below. A fourth
    // digit is then taken for the conversion letter and rejected.
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && widthDigits < 3) {
      spec += fmt[j++];
      ++widthDigits;
    }
    // Also rejects a lone "%" at the end and a fifth placeholder. The length is tested first, so
    // fmt[j] is not read past the end.
    if (j >= fmt.size() || std::string_view("diuxX").find(fmt[j]) == std::string_view::npos ||
        next >= parts.size())
      BadFormat(fmt);
    spec += fmt[j];
    char buffer[1100];
    // The conversion letter and its flags were checked above; the argument is an unsigned 16-bit
    // part, passed as int for d/i and as unsigned for u/x/X.
    const bool isSigned = fmt[j] == 'd' || fmt[j] == 'i';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n =
        isSigned ? std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<int>(parts[next]))
                 : std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned>(parts[next]));
#pragma GCC diagnostic pop
    if (n < 0) BadFormat(fmt);
    out.append(buffer,
               static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
    ++next;
    // Continues at the conversion letter, which the loop's own increment then skips.
    i = j;
  }
  return out;
}

}  // namespace

void SetMessagePump(std::function<void()> pump) { MessagePump() = std::move(pump); }

void TOrvoUtilitiesApplication::AfterServiceInstalled(const std::string& par_ServiceName,
                                                      const std::string& par_Description) {
  // The registry object closes its key on every path, also when a write raises.
  platform::TRegistry registry(platform::kKeyReadWrite);
  registry.SetRootKey(platform::RegistryRoot::LocalMachine);
  if (registry.OpenKey(kEventLogKey + par_ServiceName, true)) {
    registry.WriteExpandString("EventMessageFile", GetApplicationName());
    registry.WriteInteger("TypesSupported", 7);  // error, warning and information events
  }
  registry.CloseKey();
  if (registry.OpenKey(kServicesKey + par_ServiceName, true))
    registry.WriteExpandString("Description", par_Description);
}

// Removes the event-log key only; the description written under the services key is not touched
// here.
void TOrvoUtilitiesApplication::AfterServiceUninstall(const std::string& par_ServiceName) {
  platform::TRegistry registry(platform::kKeyReadWrite);
  registry.SetRootKey(platform::RegistryRoot::LocalMachine);
  if (registry.OpenKey(kEventLogKey, false)) registry.DeleteKey(par_ServiceName);
}

void TOrvoUtilitiesApplication::EnabledAsParent(IControlNode& par_Container) {
  const bool enabled = par_Container.enabled();
  for (std::size_t i = 0; i < par_Container.childCount(); ++i) {
    IControlNode& child = par_Container.child(i);
    // Set before descending, so the nested call reads the new state from the child and passes it
    // on.
    child.SetEnabled(enabled);
    if (child.acceptsControls() && child.isWindowed()) EnabledAsParent(child);
  }
}

std::string TOrvoUtilitiesApplication::GetApplicationName() { return platform::ModuleFileName(); }

std::string TOrvoUtilitiesApplication::GetFmtFileVersion(const std::string& FileName,
                                                         const std::string& Fmt) {
  const std::string path = FileName.empty() ? platform::ModuleFileName() : FileName;
  const std::optional<platform::FileVersion> version = platform::ReadFileVersion(path);
  // Returns before Fmt is looked at, so a bad format raises only when a version was found.
  if (!version) return {};
  return FormatVersion(Fmt, *version);
}

std::string TOrvoUtilitiesApplication::NewGuid() {
  unsigned char bytes[16];
  platform::FillRandom(bytes, sizeof bytes);
  // Keeps the low four bits and sets the high ones to 4: 0xAB becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "{";
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits, 4 dashes and 2
    // braces make 38 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  out += '}';
  return out;
}

void TOrvoUtilitiesApplication::TakeNap(double par_NapTime) {
  // The deadline follows the wall clock: a change of the clock during the nap moves it.
  using Clock = std::chrono::system_clock;
  const Clock::time_point start = Clock::now();
  const auto length = std::chrono::duration<long double>(static_cast<long double>(par_NapTime));
  // Time spent in the pump counts towards the nap. The length is checked only between sleeps, so
  // 0.025 seconds takes three sleeps, about 30 milliseconds.
  while (std::chrono::duration<long double>(Clock::now() - start) < length) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (MessagePump()) MessagePump()();
  }
}

}  // namespace pmx::app_utilities
