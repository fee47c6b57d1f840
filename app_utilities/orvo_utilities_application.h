// Orvo.Utilities.Application: the maker's stateless toolbox of program-level services.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace pmx::app_utilities {

// A control in a tree of controls, as EnabledAsParent sees it. The desktop program adapts its
// widgets to this; tests build small trees of their own.
class IControlNode {
 public:
  virtual ~IControlNode() = default;
  virtual bool enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // The control style says that it accepts child controls.
  virtual bool acceptsControls() const = 0;
  // A windowed control (one with a window of its own), as opposed to a painted-only one.
  virtual bool isWindowed() const = 0;
  virtual std::size_t childCount() const = 0;
  virtual IControlNode& child(std::size_t index) = 0;
};

// The user-interface message pump that TakeNap runs between its sleeps. The desktop program sets
// it (to process its pending events); without one, TakeNap only sleeps.
void SetMessagePump(std::function<void()> pump);

class TOrvoUtilitiesApplication {
 public:
  TOrvoUtilitiesApplication() = delete;

  // Registers the event-log source and the description of the service named par_ServiceName.
  // A key that cannot be opened is skipped; a value that cannot be written raises
  // pmx::platform::ERegistryException("Failed to set data for '<value name>'").
  static void AfterServiceInstalled(const std::string& par_ServiceName, const std::string& par_Description);
  // Removes the service's event-log source key with everything below it.
  static void AfterServiceUninstall(const std::string& par_ServiceName);
  // Gives every control below par_Container the container's enabled state, descending into
  // windowed controls that accept children.
  static void EnabledAsParent(IControlNode& par_Container);
  // Full path of the program's own file.
  static std::string GetApplicationName();
  // The file version of FileName (empty: the program's own file) laid out by Fmt, whose integer
  // placeholders take the four parts in order ("%d.%d.%d.%d" -> "1.0.0.0"). Empty text when the
  // file is missing or carries no version. Placeholders: %d %i %u %x %X with optional flags
  // "-0+ " and a width, and "%%"; any other conversion, or more than four, raises
  // std::invalid_argument naming the format.
  static std::string GetFmtFileVersion(const std::string& FileName, const std::string& Fmt);
  // A new random identifier in the 38-character braced form, upper-case hexadecimal
  // ("{8-4-4-4-12}"), version 4.
  static std::string NewGuid();
  // Waits par_NapTime seconds of wall-clock time in 10-millisecond sleeps, running the message
  // pump after each; 0 or less returns at once.
  static void TakeNap(double par_NapTime);
};

}  // namespace pmx::app_utilities
