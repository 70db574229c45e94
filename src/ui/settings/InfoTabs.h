#pragma once
#include <functional>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/FixedTexts.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormSection;
class Picker;
class PermissionRow;
class ShellAccess;
class StepSlider;
class Switch;

// The chat tab: how long bubbles stay, the message sound, how long the history is kept (a
// shorter period removes older messages at once) and clearing the history.
class ChatTab : public QWidget {
    Q_OBJECT
public:
    // `askClearHistory` puts the question of clearing the history to the user.
    ChatTab(AppStore& store, std::function<void()> askClearHistory, QWidget* parent = nullptr);

private:
    void fill();
    void fillCount();
    AppStore& store_;
    FixedTexts texts_;
    QLabel* bubbleSeconds_;
    StepSlider* bubbleSlider_;
    Switch* sound_;
    QLabel* soundLabel_;
    Picker* keepDays_;
    QLabel* count_;
};

// The privacy tab: hiding the cursors from screen captures, where the data lives, and
// clearing the history.
class PrivacyTab : public QWidget {
    Q_OBJECT
public:
    PrivacyTab(AppStore& store, std::function<void()> askClearHistory, QWidget* parent = nullptr);

private:
    void fill();
    AppStore& store_;
    FixedTexts texts_;
    Switch* hideFromCapture_;
};

// The permissions tab: one row per permission the engine needs, as the store last read them,
// and a button that reads them from the system again.
class PermissionsTab : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsTab(AppStore& store, QWidget* parent = nullptr);
    const QList<PermissionRow*>& rows() const { return rows_; }

private:
    void fill();
    void makeRows();
    AppStore& store_;
    FixedTexts texts_;
    FormSection* rowsSection_;
    QVBoxLayout* rowsColumn_;
    QList<PermissionRow*> rows_;
};

// The about tab: logo, name and version, the catalogue's size, the setup guide again, and
// updates (the automatic switch and a check now).
class AboutTab : public QWidget {
    Q_OBJECT
public:
    AboutTab(AppStore& store, ShellAccess& shell, QWidget* parent = nullptr);

private:
    void fill();
    void showStatus(const QString& status);
    void checkNow();
    AppStore& store_;
    ShellAccess& shell_;
    FixedTexts texts_;
    QLabel* version_;
    QLabel* catalogue_;
    Switch* autoUpdate_;
    QLabel* autoUpdateNote_;
    FormSection* updates_;
    QLabel* currentVersion_;
    QLabel* status_;
    QString statusKey_;
    bool checking_ = false;
};

} // namespace lark::ui
