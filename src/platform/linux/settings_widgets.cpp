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

namespace zin::x11 {
namespace {

constexpr char kControlProperty[] = "zinControl";
// The up-down buttons beside the spin field, in 96-dpi pixels.
constexpr int kSpinButtonsWidth = 16;

ui::Control* controlOf(const QObject* widget) {
  return static_cast<ui::Control*>(widget->property(kControlProperty).value<void*>());
}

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
    if (!spin) return QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
      const int delta = event->key() == Qt::Key_Up ? 1 : -1;
      dispatch_([spin, delta] { spin->nativeStep(delta); });
      return;
    }
    const QString text = event->text();
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter && !text.isEmpty() &&
        !(event->modifiers() & Qt::ControlModifier)) {
      for (const QChar ch : text) {
        const char c = ch.unicode() < 128 ? static_cast<char>(ch.unicode()) : 'x';
        bool accepted = true;
        dispatch_([&] { accepted = spin->nativeKeyTyped(c, decimalSeparator()); });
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
  return {b.left, b.top, b.width(), b.height()};
}

bool holdsText(ui::ControlKind kind) {
  return kind == ui::ControlKind::Label || kind == ui::ControlKind::Link ||
         kind == ui::ControlKind::CheckBox;
}

// The width a control's caption takes in `font`, with a check box's box.
int textWidth(const ui::Control& control, const QFont& font) {
  const int text = QFontMetrics(font).horizontalAdvance(QString::fromStdString(control.caption()));
  if (control.kind() != ui::ControlKind::CheckBox) return text;
  const QStyle* style = QApplication::style();
  return text + style->pixelMetric(QStyle::PM_IndicatorWidth) +
         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 2;
}

// "MS Sans Serif" 8 pt is 11 pixels at 96 dpi; where a stand-in runs wider, the size steps
// down until every caption fits the room the layout gives it.
std::pair<QFont, QFont> fittingFonts(const ui::Form& form) {
  QFont font = QApplication::font();
  font.setFamilies({"Microsoft Sans Serif", "MS Sans Serif", "Arial", font.family()});
  font.setStyleHint(QFont::SansSerif);
  QFont link = font;
  link.setBold(true);
  link.setUnderline(true);
  for (int pixels = 11;; --pixels) {
    font.setPixelSize(pixels);
    link.setPixelSize(pixels);
    bool fits = true;
    for (int i = 0; i < form.componentCount() && fits; ++i) {
      const auto* control = dynamic_cast<const ui::Control*>(form.component(i));
      if (!control || !holdsText(control->kind())) continue;
      const QFont& f = control->kind() == ui::ControlKind::Link ? link : font;
      fits = textWidth(*control, f) <= control->bounds().width();
    }
    if (fits || pixels <= 8) break;
  }
  return {font, link};
}

}  // namespace

FormDialog::FormDialog(ui::Form& form, Dispatch dispatch, const AttachControl& attach,
                       const QPixmap& likePicture)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      form_(form),
      dispatch_(std::move(dispatch)) {
  setWindowTitle(QString::fromStdString(form.caption()));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setSizeGripEnabled(false);
  if (form.clientSize()) setFixedSize(form.clientSize()->width(), form.clientSize()->height());
  build(attach, likePicture);
}

void FormDialog::build(const AttachControl& attach, const QPixmap& likePicture) {
  const auto [font, linkFont] = fittingFonts(form_);
  setFont(font);
  std::vector<std::pair<std::pair<int, int>, QWidget*>> tabStops;
  std::map<const ui::Control*, QWidget*> parents;
  for (int i = 0; i < form_.componentCount(); ++i) {
    auto* control = dynamic_cast<ui::Control*>(form_.component(i));
    if (!control) continue;
    QWidget* parent = this;
    if (control->parent()) {
      auto it = parents.find(control->parent());
      if (it != parents.end()) parent = it->second;
    }
    const QString caption = QString::fromStdString(control->caption());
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
        auto* field = new QWidget(parent);
        auto* line = new SpinLine(field, dispatch);
        const QRect r = designed(*control);
        line->setGeometry(0, 0, r.width() - kSpinButtonsWidth, r.height());
        line->setText(QString::fromStdString(spin->text()));
        line->setProperty(kControlProperty, QVariant::fromValue<void*>(control));
        QObject::connect(line, &QLineEdit::textChanged, line, [line](const QString& text) {
          if (auto* s = static_cast<ui::SpinEdit*>(controlOf(line))) {
            s->nativeTextChanged(text.toStdString());
          }
        });
        // Leaving the field for another control of the window clamps the number; the window
        // losing the focus, or being hidden, does not.
        QObject::connect(qApp, &QApplication::focusChanged, line,
                         [line, dispatch](QWidget* old, QWidget* now) {
                           if (old != line || !now || now->window() != line->window()) return;
                           if (auto* s = static_cast<ui::SpinEdit*>(controlOf(line))) {
                             dispatch([s] { s->nativeFocusLost(); });
                           }
                         });
        const int half = r.height() / 2;
        for (int delta : {1, -1}) {
          auto* button = new QToolButton(field);
          button->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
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
    widget->setVisible(control->visible());
    if (!focusable) {
      if (control->kind() != ui::ControlKind::GroupBox) widget->setFocusPolicy(Qt::NoFocus);
    } else {
      focusable->setFocusPolicy(Qt::StrongFocus);
      const int outer = control->parent() ? control->parent()->tabOrder : control->tabOrder;
      const int inner = control->parent() ? control->tabOrder + 1 : 0;
      tabStops.push_back({{outer, inner}, focusable});
    }
    control->attachNative(attach(*control, widget));
  }
  std::stable_sort(tabStops.begin(), tabStops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < tabStops.size(); ++i) {
    QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);
  }
}

void FormDialog::placeAt(int physicalLeft, int physicalTop) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
  const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
  move(origin + QPoint(static_cast<int>(std::lround(physicalLeft / ratio)),
                       static_cast<int>(std::lround(physicalTop / ratio))));
}

ui::Rect FormDialog::physicalBounds() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
  const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
  const QRect r = frameGeometry().translated(-origin);
  const auto scale = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
  return {scale(r.left()), scale(r.top()), scale(r.left() + r.width()),
          scale(r.top() + r.height())};
}

void FormDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A caption and a border, no buttons: Qt asks only for fewer functions, which not every
  // window manager takes as fewer buttons. Qt writes its own hints before each map, so ours
  // go after it.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  static constexpr char name[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  if (!atom) return;
  constexpr std::uint32_t kFunctionsAndDecorations = 3, kMove = 4, kBorderAndTitle = 2 | 8;
  const std::uint32_t hints[5] = {kFunctionsAndDecorations, kMove, kBorderAndTitle, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(winId()), atom->atom,
                      atom->atom, 32, 5, hints);
  free(atom);
  xcb_flush(c);
}

void FormDialog::closeEvent(QCloseEvent* event) {
  // Only the window manager closes this window; the program's own close is the form's.
  event->ignore();
  dispatch_([this] { form_.nativeCloseRequest(); });
}

void FormDialog::keyPressEvent(QKeyEvent* event) {
  // Escape does nothing in a Windows dialog without a Cancel button.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void FormDialog::contextMenuEvent(QContextMenuEvent* event) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
  const QPoint global = event->globalPos() - (screen ? screen->geometry().topLeft() : QPoint());
  const int x = static_cast<int>(std::lround(global.x() * ratio));
  const int y = static_cast<int>(std::lround(global.y() * ratio));
  dispatch_([this, x, y] { form_.nativeRightClick(x, y); });
}

void FormDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  form_.nativeBoundsChanged(physicalBounds());
}

void setControlText(QWidget* widget, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    box->setTitle(value);
  } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
    check->setText(value);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* line = widget->findChild<QLineEdit*>()) {
    if (line->text() != value) line->setText(value);
  }
}

void setControlChecked(QWidget* widget, bool checked) {
  if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(checked);
}

bool controlChecked(QWidget* widget) {
  auto* box = qobject_cast<QCheckBox*>(widget);
  return box && box->isChecked();
}

}  // namespace zin::x11
