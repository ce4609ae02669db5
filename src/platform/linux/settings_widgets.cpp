// The settings window's widgets: one Qt widget per control of the form, kept in step with
// the control objects, which hold the state the program reads.
#include "platform/linux/settings_widgets.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/form_rules.h"
#include "platform/linux/screen_map.h"
#include "platform/linux/x11_hints.h"
#include "platform/linux/xcb_util.h"

namespace zin::linux {
namespace {

// Each widget keeps a raw pointer to its control under this property; `detachControl` sets it to
// null, after which the handlers below find no control and do nothing.
constexpr char kControlProperty[] = "zinControl";
// The up-down buttons beside the spin field, in 96-dpi pixels.
constexpr int kSpinButtonsWidth = 16;

ui::Control* controlOf(const QObject* widget) {
  return static_cast<ui::Control*>(widget->property(kControlProperty).value<void*>());
}

// The spin rules take one character, so a separator that is empty or beyond ASCII falls back to
// '.'.
char decimalSeparator() {
  const QString point = QLocale().decimalPoint();
  return !point.isEmpty() && point.at(0).unicode() < 128 ? static_cast<char>(point.at(0).unicode())
                                                         : '.';
}

// The edit field of the spin edit: typed characters, the arrow keys and the focus follow
// the value rules.
class SpinLine final : public QLineEdit {
 public:
  SpinLine(QWidget* parent, Dispatch dispatch)
      : QLineEdit(parent), dispatch_(std::move(dispatch)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    auto* spin = static_cast<ui::SpinEdit*>(controlOf(this));
    // A detached field behaves as a plain line edit.
    if (!spin) return QLineEdit::keyPressEvent(event);
    // Up and Down step the value through the dispatcher instead of moving the cursor.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
      const int delta = event->key() == Qt::Key_Up ? 1 : -1;
      dispatch_([spin, delta] { spin->nativeStep(delta); });
      return;
    }
    const QString text = event->text();
    // Return, Enter, Ctrl combinations and keys without text skip the check and go straight to
    // QLineEdit.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter && !text.isEmpty() &&
        !(event->modifiers() & Qt::ControlModifier)) {
      for (const QChar ch : text) {
        // Characters beyond ASCII are passed to the rules as 'x' rather than as part of a
        // multibyte character.
        const char c = ch.unicode() < 128 ? static_cast<char>(ch.unicode()) : 'x';
        bool accepted = true;
        // `accepted` is read right after this call, so the rules' answer counts only if the
        // dispatch runs the function before it returns.
        dispatch_([&] { accepted = spin->nativeKeyTyped(c, decimalSeparator()); });
        // One refused character drops the whole key event, so nothing of it reaches the field.
        if (!accepted) return;
      }
    }
    QLineEdit::keyPressEvent(event);
  }

 private:
  Dispatch dispatch_;
};

// A label that takes clicks.
class LinkLabel final : public QLabel {
 public:
  LinkLabel(const QString& text, QWidget* parent, Dispatch dispatch)
      : QLabel(text, parent), dispatch_(std::move(dispatch)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    // As with a button, the click counts only when the mouse is released inside the label.
    if (rect().contains(event->position().toPoint())) {
      if (ui::Control* control = controlOf(this))
        dispatch_([control] { control->nativeClicked(); });
    }
  }

 private:
  Dispatch dispatch_;
};

QRect designed(const ui::Control& control) {
  const ui::Rect& b = control.bounds();
  // The control's bounds are left, top, right, bottom; QRect wants a width and height: (8, 16,
  // 108, 37) becomes (8, 16, 100 x 21).
  return {b.left, b.top, b.width(), b.height()};
}

// The width a control's caption takes in `font`, with a check box's box.
int textWidth(const ui::Control& control, const QFont& font) {
  const int text = QFontMetrics(font).horizontalAdvance(QString::fromStdString(control.caption()));
  if (control.kind() != ui::ControlKind::CheckBox) return text;
  const QStyle* style = QApplication::style();
  // The indicator, its spacing to the text and two more pixels are added to the text's width.
  return text + style->pixelMetric(QStyle::PM_IndicatorWidth) +
         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 2;
}

// The form's font, close to "MS Sans Serif" 8 pt (11 pixels at 96 dpi), at the size where
// every caption fits; a link's is bold and underlined.
QFont formFont(bool link, int pixels) {
  QFont font = QApplication::font();
  // Qt takes the first family it has, with the application font's family as the last resort.
  font.setFamilies({"Microsoft Sans Serif", "MS Sans Serif", "Arial", font.family()});
  font.setStyleHint(QFont::SansSerif);
  font.setBold(link);
  font.setUnderline(link);
  font.setPixelSize(pixels);
  return font;
}

// The font height the layout was designed for and the starting point of the fitting below.
constexpr int kDesignedFontPixels = 11;

}  // namespace

FormDialog::FormDialog(ui::Form& form, const ScreenMap& screens, Dispatch dispatch,
                       const AttachControl& attach)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      form_(form),
      screens_(screens),
      dispatch_(std::move(dispatch)) {
  setWindowTitle(QString::fromStdString(form.caption()));
  // Closing never deletes the dialog.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setSizeGripEnabled(false);
  if (form.clientSize()) setFixedSize(form.clientSize()->width(), form.clientSize()->height());
  build(attach);
}

void FormDialog::build(const AttachControl& attach) {
  // Qt scales the whole window by the screen's factor: the captions fit the 96-dpi layout.
  const int pixels = ui::fittingFontHeight(
      form_, kDesignedFontPixels,
      [](const ui::Control& control, int height) {
        return textWidth(control, formFont(control.kind() == ui::ControlKind::Link, height));
      },
      [](const ui::Control& control) { return control.bounds().width(); });
  setFont(formFont(false, pixels));
  const QFont linkFont = formFont(true, pixels);
  QPixmap likePicture;
  // Loaded once and shared by every speed button; a missing resource leaves an empty icon.
  likePicture.load(QStringLiteral(":/like.bmp"));
  // Group boxes by control, so later children are placed inside them; a child whose group box is
  // not yet built lands on the dialog itself.
  std::map<const ui::Control*, QWidget*> parents;
  // The widget that takes the focus for each control, for the tab order built after the loop.
  std::map<const ui::Control*, QWidget*> focusables;
  for (ui::Control* control : ui::controlsOf(form_)) {
    QWidget* parent = this;
    if (control->parent()) {
      auto it = parents.find(control->parent());
      if (it != parents.end()) parent = it->second;
    }
    const QString caption = QString::fromStdString(control->caption());
    // A copy per control, captured by the handlers, which outlive this loop.
    const Dispatch dispatch = dispatch_;
    QWidget* widget = nullptr;
    QWidget* focusable = nullptr;
    switch (control->kind()) {
      case ui::ControlKind::GroupBox:
        widget = new QGroupBox(caption, parent);
        parents[control] = widget;
        break;
      case ui::ControlKind::CheckBox: {
        auto* box = new QCheckBox(caption, parent);
        box->setChecked(static_cast<ui::CheckBox*>(control)->checked());
        // The handler looks the control up through the property at each click rather than
        // capturing it, so a detached box ignores clicks.
        QObject::connect(box, &QCheckBox::clicked, box, [box, dispatch] {
          if (ui::Control* c = controlOf(box)) dispatch([c] { c->nativeClicked(); });
        });
        widget = focusable = box;
        break;
      }
      case ui::ControlKind::Label:
        widget = new QLabel(caption, parent);
        break;
      case ui::ControlKind::Link: {
        auto* label = new LinkLabel(caption, parent, dispatch);
        label->setFont(linkFont);
        label->setCursor(Qt::PointingHandCursor);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
        label->setPalette(palette);
        widget = label;
        break;
      }
      case ui::ControlKind::SpinEdit: {
        auto* spin = static_cast<ui::SpinEdit*>(control);
        // A container holds the line at the left and two stacked buttons at the right: bounds 50 x
        // 21 give a 34 x 21 line, an up button at (34, 0) 16 x 10 and a down button at (34, 10) 16
        // x 11.
        auto* field = new QWidget(parent);
        auto* line = new SpinLine(field, dispatch);
        const QRect r = designed(*control);
        line->setGeometry(0, 0, r.width() - kSpinButtonsWidth, r.height());
        line->setText(QString::fromStdString(spin->text()));
        // The line carries the property itself because its own handlers look the control up
        // through it; the container gets it below like every widget.
        line->setProperty(kControlProperty, QVariant::fromValue<void*>(control));
        // Also fires on programmatic `setText`, and calls the control directly, not through the
        // dispatcher.
        QObject::connect(line, &QLineEdit::textChanged, line, [line](const QString& text) {
          if (auto* s = static_cast<ui::SpinEdit*>(controlOf(line))) {
            s->nativeTextChanged(text.toStdString());
          }
        });
        // Leaving the field for another control of the window clamps the number; the window
        // losing the focus, or being hidden, does not.
        QObject::connect(qApp, &QApplication::focusChanged, line,
                         [line, dispatch](QWidget* old, QWidget* now) {
                           // A null `now` means the focus left the window, and another window
                           // means the same; neither clamps.
                           if (old != line || !now || now->window() != line->window()) return;
                           if (auto* s = static_cast<ui::SpinEdit*>(controlOf(line))) {
                             dispatch([s] { s->nativeFocusLost(); });
                           }
                         });
        const int half = r.height() / 2;
        for (int delta : {1, -1}) {
          auto* button = new QToolButton(field);
          button->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
          // Pressing the buttons leaves the focus in the line, so it does not reach the focus
          // handler above.
          button->setFocusPolicy(Qt::NoFocus);
          button->setAutoRepeat(true);
          button->setGeometry(r.width() - kSpinButtonsWidth, delta > 0 ? 0 : half,
                              kSpinButtonsWidth, delta > 0 ? half : r.height() - half);
          QObject::connect(button, &QToolButton::clicked, button, [line, dispatch, delta] {
            if (auto* s = static_cast<ui::SpinEdit*>(controlOf(line))) {
              dispatch([s, delta] { s->nativeStep(delta); });
            }
          });
        }
        // Focusing the container passes the focus on to the line.
        field->setFocusProxy(line);
        widget = field;
        focusable = line;
        break;
      }
      case ui::ControlKind::Button:
      case ui::ControlKind::DefaultButton: {
        auto* button = new QPushButton(caption, parent);
        // As in a Windows dialog, the focused button is the one Enter presses; otherwise the
        // default button.
        button->setAutoDefault(true);
        // Only a control of kind DefaultButton is the dialog's default.
        button->setDefault(control->kind() == ui::ControlKind::DefaultButton);
        QObject::connect(button, &QPushButton::clicked, button, [button, dispatch] {
          if (ui::Control* c = controlOf(button)) dispatch([c] { c->nativeClicked(); });
        });
        widget = focusable = button;
        break;
      }
      case ui::ControlKind::SpeedButton: {
        auto* button = new QToolButton(parent);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(QIcon(likePicture));
        button->setIconSize(likePicture.size());
        QObject::connect(button, &QToolButton::clicked, button, [button, dispatch] {
          if (ui::Control* c = controlOf(button)) dispatch([c] { c->nativeClicked(); });
        });
        widget = button;
        break;
      }
    }
    widget->setGeometry(designed(*control));
    widget->setProperty(kControlProperty, QVariant::fromValue<void*>(control));
    // Hidden controls still get their widget, so the control can show it later.
    widget->setVisible(control->visible());
    if (focusable) {
      focusable->setFocusPolicy(Qt::StrongFocus);
      focusables[control] = focusable;
    } else if (control->kind() != ui::ControlKind::GroupBox) {
      widget->setFocusPolicy(Qt::NoFocus);
    }
    // The control is handed its native part only once the widget is fully set up and tagged.
    control->attachNative(attach(*control, widget));
  }
  QWidget* previous = nullptr;
  // The tab chain follows the form's order, skipping controls with nothing to focus.
  for (const ui::Control* control : ui::tabOrder(form_)) {
    auto it = focusables.find(control);
    if (it == focusables.end()) continue;
    if (previous) QWidget::setTabOrder(previous, it->second);
    previous = it->second;
  }
}

void FormDialog::placeAt(int left, int top) {
  // `move` places the frame, so the seam's left and top are the window's outer corner.
  move(screens_.toQt(left, top));
}

void FormDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A caption and a border, no buttons: Qt asks only for fewer functions, which not every
  // window manager takes as fewer buttons. Qt writes its own hints before each map, so ours
  // go after it.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  MotifWmHints hints;
  hints.flags = MotifWmHints::kFunctionsHint | MotifWmHints::kDecorationsHint;
  hints.functions = MotifWmHints::kFunctionMove;
  hints.decorations = MotifWmHints::kDecorationBorder | MotifWmHints::kDecorationTitle;
  // Functions are limited to moving; decorations to a border and a title.
  setMotifHints(c, static_cast<xcb_window_t>(winId()), internAtom(c, "_MOTIF_WM_HINTS"), hints);
  // Sends the property now rather than at the next flush.
  xcb_flush(c);
}

void FormDialog::closeEvent(QCloseEvent* event) {
  // Only the window manager closes this window; the program's own close is the form's.
  event->ignore();
  // The window stays open unless the form closes it in answer.
  dispatch_([this] { form_.nativeCloseRequest(); });
}

void FormDialog::keyPressEvent(QKeyEvent* event) {
  // Escape does nothing in a Windows dialog without a Cancel button.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void FormDialog::contextMenuEvent(QContextMenuEvent* event) {
  // The click's position is converted to seam coordinates before the dispatch, while the event is
  // still alive.
  const ScreenPoint at = screens_.fromQt(event->globalPos());
  dispatch_([this, at] { form_.nativeRightClick(at.x, at.y); });
}

void FormDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // Reported at every move, directly rather than dispatched, as the frame's rectangle including
  // the window manager's border.
  form_.nativeBoundsChanged(screens_.fromQt(frameGeometry()));
}

void detachControl(QWidget* widget) {
  widget->setProperty(kControlProperty, QVariant::fromValue<void*>(nullptr));
  // Children are cleared too, since the spin edit's line and buttons read the property from the
  // line.
  for (QObject* child : widget->findChildren<QObject*>()) {
    child->setProperty(kControlProperty, QVariant::fromValue<void*>(nullptr));
  }
}

void setControlText(QWidget* widget, const std::string& text) {
  const QString value = QString::fromStdString(text);
  // Checked from the most specific class down; a LinkLabel falls under QLabel, and the spin
  // container is recognised only by its line edit.
  if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    box->setTitle(value);
  } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
    check->setText(value);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* line = widget->findChild<QLineEdit*>()) {
    // Setting the same text again would emit `textChanged`, call back into the control and move
    // the cursor to the end.
    if (line->text() != value) line->setText(value);
  }
}

void setControlChecked(QWidget* widget, bool checked) {
  // Any widget other than a check box is left as it is.
  if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(checked);
}

bool controlChecked(QWidget* widget) {
  auto* box = qobject_cast<QCheckBox*>(widget);
  // False for any widget that is not a check box.
  return box && box->isChecked();
}

}  // namespace zin::linux
