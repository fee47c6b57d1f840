// Widgets seen as the utility class's control tree.
#include "app/control_node.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace pmx::app {

// Presents a widget and its children as a tree of control nodes. The enabled state comes from the
// attribute Qt sets on a widget disabled by its own call, so a disabled parent does not show
// through. Child nodes are built at the first request and kept, so widgets added later do not
// appear.
bool QtControlNode::enabled() const { return !widget_.testAttribute(Qt::WA_ForceDisabled); }

void QtControlNode::SetEnabled(bool enabled) { widget_.setEnabled(enabled); }

bool QtControlNode::acceptsControls() const {
  // The exact class is compared, because a cast to QWidget or QFrame would also accept the classes
  // derived from them, such as QLabel.
  const QMetaObject* kind = widget_.metaObject();
  return qobject_cast<const QGroupBox*>(&widget_) != nullptr || kind == &QWidget::staticMetaObject ||
         kind == &QFrame::staticMetaObject;
}

bool QtControlNode::isWindowed() const { return qobject_cast<const QLabel*>(&widget_) == nullptr; }

void QtControlNode::Collect() const {
  if (collected_) return;
  for (QWidget* child : widget_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    children_.push_back(std::make_unique<QtControlNode>(*child));
  collected_ = true;
}

std::size_t QtControlNode::childCount() const {
  Collect();
  return children_.size();
}

app_utilities::IControlNode& QtControlNode::child(std::size_t index) {
  Collect();
  return *children_.at(index);
}

}  // namespace pmx::app
