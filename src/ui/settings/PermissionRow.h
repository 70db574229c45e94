#pragma once
#include <array>
#include <functional>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace lark {
class AppStore;
}

namespace lark::ui {

class SymbolView;

// One thing the program needs of the desktop, as the settings and the setup guide show it: a
// green check or a lock, its name, why it is needed and what is checked, and either "허용됨"
// or a button that does what the program can do about it (`buttonText`; no button when
// `open` is empty). `title`, `detail` and `buttonText` are text keys. A row shows the
// language it was made in: a screen makes its rows again when the language changes.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& title, const QString& detail, bool allowed,
                  const QString& buttonText, std::function<void()> open, QWidget* parent = nullptr);

    bool allowed() const { return allowed_; }
    // The interface language the row was made in.
    QString language() const { return language_; }
    QString symbol() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    // "허용됨", shown only while allowed.
    QLabel* allowedLabel() const { return allowedLabel_; }
    // Shown only while not allowed, and only where the program can help.
    QPushButton* openButton() const { return open_; }

private:
    bool allowed_;
    QString language_;
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* allowedLabel_ = nullptr;
    QPushButton* open_ = nullptr;
};

// The rows of the three things the program uses, in this order, as the store last read them:
// accessibility (the session's accessibility bus answers; the button switches the session's
// accessibility on), input devices (/dev/input's event devices can be read; the button shows
// how to get there) and the screen (always readable on X11; nothing to press). `details` are
// the text keys of why each is needed; a row is named `namePrefix` and its place (0, 1, 2).
QList<PermissionRow*> makePermissionRows(AppStore& store, const std::array<const char*, 3>& details,
                                         const QString& namePrefix);

// The sheet that tells how this account gets to read the input devices: the `input` group
// with the command to copy, or a udev rule, and that a new login is needed.
void openInputAccessSheet(QWidget* parent);

} // namespace lark::ui
