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

// One permission as the settings and the setup guide show it: a green check or a lock, the
// permission's name and why it is needed, and either "허용됨" or a button that opens the
// system's setting for it. `title` and `detail` are text keys. A row shows the language it
// was made in: a screen makes its rows again when the language changes.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& title, const QString& detail, bool allowed,
                  std::function<void()> open, QWidget* parent = nullptr);

    bool allowed() const { return allowed_; }
    // The interface language the row was made in.
    QString language() const { return language_; }
    QString symbol() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    // "허용됨", shown only while allowed.
    QLabel* allowedLabel() const { return allowedLabel_; }
    // "설정 열기…", shown only while not allowed.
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

// The rows of the three permissions the program uses (accessibility, input monitoring, screen
// recording), in that order, as the store last read them; each button asks the store to open
// its system page. `details` are the text keys of why each is needed; a row is named
// `namePrefix` and its place (0, 1, 2).
QList<PermissionRow*> makePermissionRows(AppStore& store, const std::array<const char*, 3>& details,
                                         const QString& namePrefix);

} // namespace lark::ui
