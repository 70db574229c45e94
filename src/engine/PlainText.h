#pragma once

class QApplication;
class QString;

namespace lark {

// Shows every label, message box and tooltip of the application as plain text. Many of them
// carry what others chose (a program's or window's name, a phone's, a chat line, a log line),
// and Qt would read such a text as markup when it looks like markup: a script named
// "<font size=7>Settings</font>.py" would pass itself off as "Settings". The program shows no
// markup of its own, so no text needs it. The one text kept as markup is the tray icon's
// tooltip: the desktop's tray reads it as markup, so the tray escapes it (toHtmlEscaped) before
// setting it, and where Qt draws that tooltip itself it is shown as the markup it is.
// Installed once on the application, before any window opens; safe to call again.
void showTextsPlain(QApplication& app);

// `text` as the text of a menu item or a button. Those read "&" as the mark of their shortcut
// key and hide it ("Fire&fox" shows as "Firefox"), so a name others chose shows as it is only
// with each "&" doubled.
QString asActionText(const QString& text);

} // namespace lark
