// The rules every back-end follows for the controls of a form, written once: which controls a
// form has, which of them show their caption as text, the order Tab walks them in, and the
// font size at which every caption fits the room the layout gives it.
#pragma once

#include <functional>
#include <vector>

#include "platform/controls.h"

namespace zin::ui {

// The form's controls in the order they were made.
std::vector<Control*> controlsOf(const Form& form);
bool hasControls(const Form& form);

// Controls whose caption is text that must fit their width (a group box's title and a
// button's caption have room of their own).
bool showsCaptionText(ControlKind kind);

// Tab order: the tab stops in the order they were made, a group's own where the group is,
// as a dialog walks its child windows (the program makes its controls in tab order).
std::vector<Control*> tabOrder(const Form& form);

// The font height in pixels for the form: `designed`, or the first below it at which every
// caption fits, `captionWidth(control, height)` against `room(control)`; never below three
// quarters of the design (at least 7), where the text would stop being readable.
int fittingFontHeight(const Form& form, int designed,
                      const std::function<int(const Control&, int height)>& captionWidth,
                      const std::function<int(const Control&)>& room);

}  // namespace zin::ui
