// The window's widgets as the utility class's control tree (EnabledAsParent): a group box, a
// frame or a plain widget accepts child controls; a label is painted on its parent and so is not
// a windowed control; every other widget is windowed and holds no controls of its own.
#pragma once

#include <memory>
#include <vector>

#include "app_utilities/orvo_utilities_application.h"

class QWidget;

namespace pmx::app {

class QtControlNode final : public app_utilities::IControlNode {
 public:
  explicit QtControlNode(QWidget& widget) : widget_(widget) {}
  // The control's own enabled setting, not the one it inherits from a disabled parent.
  bool enabled() const override;
  void SetEnabled(bool enabled) override;
  bool acceptsControls() const override;
  bool isWindowed() const override;
  // Direct child widgets in creation order.
  std::size_t childCount() const override;
  IControlNode& child(std::size_t index) override;

 private:
  void Collect() const;
  QWidget& widget_;
  mutable std::vector<std::unique_ptr<QtControlNode>> children_;
  mutable bool collected_ = false;
};

}  // namespace pmx::app
