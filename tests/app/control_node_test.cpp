// EnabledAsParent over real widgets: a disabled panel disables the group box in it and the edit
// box in that; a label is set but, having no window of its own, not descended into.
#include "app/control_node.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app_utilities/orvo_utilities_application.h"

using pmx::app::QtControlNode;
using pmx::app_utilities::TOrvoUtilitiesApplication;

class ControlNodeTest : public QObject {
  Q_OBJECT

 private slots:
  void DisabledPanelSpreadsToNestedControls() {
    QWidget panel;
    auto* group = new QGroupBox(&panel);
    auto* edit = new QLineEdit(group);
    auto* button = new QPushButton(&panel);
    auto* inButton = new QLineEdit(button);  // a button holds no controls: not descended into
    auto* label = new QLabel(&panel);

    panel.setEnabled(false);
    QtControlNode root(panel);
    QCOMPARE(root.childCount(), std::size_t{3});
    TOrvoUtilitiesApplication::EnabledAsParent(root);
    // The widgets' own settings (not merely inherited from the panel).
    QVERIFY(group->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(edit->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(button->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(label->testAttribute(Qt::WA_ForceDisabled));
    QVERIFY(!inButton->testAttribute(Qt::WA_ForceDisabled));

    panel.setEnabled(true);
    QtControlNode again(panel);
    TOrvoUtilitiesApplication::EnabledAsParent(again);
    QVERIFY(group->isEnabled());
    QVERIFY(edit->isEnabled());
    QVERIFY(button->isEnabled());
  }

  void KindsOfControls() {
    QWidget panel;
    QGroupBox group;
    QFrame frame;
    QLabel label;
    QLineEdit edit;
    QVERIFY(QtControlNode(panel).acceptsControls());
    QVERIFY(QtControlNode(group).acceptsControls());
    QVERIFY(QtControlNode(frame).acceptsControls());
    QVERIFY(!QtControlNode(label).acceptsControls());
    QVERIFY(!QtControlNode(edit).acceptsControls());
    QVERIFY(!QtControlNode(label).isWindowed());
    QVERIFY(QtControlNode(edit).isWindowed());
  }
};

QTEST_MAIN(ControlNodeTest)
#include "control_node_test.moc"
