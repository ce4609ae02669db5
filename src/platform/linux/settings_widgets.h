// The window of a form with controls (the settings window): Qt widgets at the designed
// 96-dpi positions (Qt scales them by the screen's factor, as the Windows build scales by
// its DPI), a font close to "MS Sans Serif" 8 pt that fits every caption, the tab order of
// the controls, Enter for the default button, the spin field's rules, the form's context
// menu, a fixed size and no close button; a close from the window manager is the form's
// close.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace zin::ui {
class Control;
class Form;
}  // namespace zin::ui

namespace zin::linux {

class ScreenMap;

using Dispatch = std::function<void(const std::function<void()>&)>;
// Registers a control's widget with the back-end; returns the id the control keeps.
using AttachControl = std::function<ui::WindowId(ui::Control&, QWidget*)>;

class FormDialog final : public QDialog {
 public:
  FormDialog(ui::Form& form, const ScreenMap& screens, Dispatch dispatch,
             const AttachControl& attach);

  // Places the window's top-left at a point of the seam.
  void placeAt(int left, int top);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void reject() override {}

 private:
  void build(const AttachControl& attach);
  ui::Form& form_;
  const ScreenMap& screens_;
  Dispatch dispatch_;
};

// What the seam's control calls reach.
// The control object is going: its widget (destroyed with the dialog) no longer reaches it.
void detachControl(QWidget* widget);
void setControlText(QWidget* widget, const std::string& text);
void setControlChecked(QWidget* widget, bool checked);
bool controlChecked(QWidget* widget);

}  // namespace zin::linux
