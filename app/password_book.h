// Running the password book: the main window's settings from the
// configuration, and the event loop with the first open of the book.
#pragma once

#include <functional>

#include "app/configuration.h"
#include "app/main_window.h"

class QApplication;

namespace cairn {

// The window's settings: the data directory as an absolute path (a relative
// DataPath is found from the working directory), the help directory that
// holds the topics (FindHelpDirectory), and form.ini in the user's
// configuration directory.
TMainWindowSettings MainWindowSettings(const TCairnOptions& options);

// Shows the window and runs the event loop until the window closes. The
// book is opened by openBook from the loop's first round, never before it,
// so that whatever closes the window then, a failed open included, ends the
// loop; a window closed before the loop ran ends it at once. Returns the
// loop's exit code.
int RunPasswordBook(QApplication& application, TfmZarn& window,
                    const std::function<void()>& openBook);

// Ends every menu and dialog that is open as if cancelled, innermost first,
// so that their callers go on; their event loops end once control returns
// to them.
void EndOpenDialogs();

// Closes the window as a termination signal asks: the dialogs open are
// ended first (EndOpenDialogs, so that the close is not lost to one), then
// the window closes through its close handler, which may still refuse:
// false then.
bool CloseFromOutside(QWidget& window);

}  // namespace cairn
