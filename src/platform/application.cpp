/*
 * Application is the root component. It registers itself as the global application, forwards
 * title, window and message-loop calls to platform(), and shows errors in message boxes. run skips
 * both the form and the loop once terminate has run, and terminate acts only once.
 */
#include "platform/application.h"

#include <cstdlib>

#include "platform/form.h"

namespace zin::ui {

Application* application = nullptr;

Application::Application() : Component(nullptr) {
  application = this;
}

Application::~Application() {
  // Owned components go while the global pointer still points here.
  destroyComponents();
  // The pointer is cleared only if no later Application has replaced it.
  if (application == this) application = nullptr;
}

void Application::setTitle(const std::string& title) {
  title_ = title;
  platform().setApplicationTitle(title);
}

void Application::run() {
  if (showMainForm && mainForm_ && !terminated_) mainForm_->show();
  if (!terminated_) platform().runMessageLoop();
}

void Application::terminate() {
  if (terminated_) return;
  terminated_ = true;
  platform().quitMessageLoop();
}

void Application::handleException(const std::exception& error) {
  messageBox(error.what(), MessageKind::Error);
}

void Application::reportOnce(const std::string& text, MessageKind kind) {
  // insert fails for a text already in the set, so each text is shown at most once.
  if (reported_.insert(text).second) messageBox(text, kind);
}

void Application::messageBox(const std::string& text, const std::string& caption,
                             MessageKind kind) {
  ++modalDepth_;
  try {
    platform().messageBox(text, caption, kind);
  } catch (...) {
    // The depth is restored on the throwing path too, so modalOpen never stays true after a failed
    // box.
    --modalDepth_;
    throw;
  }
  --modalDepth_;
}

void Application::nativeCloseRequest() {
  guarded([&] {
    if (mainForm_) mainForm_->close();
  });
}

void Application::formShown() {
  platform().showWindow(handle(), ShowCommand::Show);
}

void Application::halt(int code) {
  // Components are freed first because exitProcess does not come back.
  destroyComponents();
  platform().exitProcess(code);
  std::abort();  // exitProcess does not return; the compiler cannot see that through a virtual
}

}  // namespace zin::ui
