#pragma once

class QApplication;

namespace lark {

// Shows every label, message box and tooltip of the application as plain text. Many of them
// carry what others chose (a program's or window's name, a phone's, a chat line, a log line),
// and Qt would read such a text as markup when it looks like markup: a script named
// "<font size=7>Settings</font>.py" would pass itself off as "Settings". The program shows no
// markup of its own, so no text needs it. Installed once on the application, before any
// window opens; safe to call again.
void showTextsPlain(QApplication& app);

} // namespace lark
