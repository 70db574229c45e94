#pragma once
#include <optional>

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "ui/FixedTexts.h"
#include "ui/Kit.h"

class QLabel;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormPage;
class Picker;
class ShellAccess;

// Asks every open settings page to show the tab with that title; anything but a text is
// ignored.
void selectSettingsTab(const QVariant& title);

// The settings: a tab picker over the nine tabs and the chosen tab's sections. The settings
// window and the main window's settings page each hold one and keep their own tab, which
// starts at "일반" whenever a page is made.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(AppStore& store, ShellAccess& shell, QWidget* parent = nullptr);

    static const QStringList& tabs();
    QString tab() const { return tab_; }
    void setTab(const QString& title);
    // The widget of the tab shown ("settings.content.<n>", n from 1 in the order of tabs();
    // a title not in the list shows the last).
    QWidget* content() const { return content_; }
    // Asks whether to delete the whole chat history (the chat and privacy tabs' button); only
    // the confirming button deletes it. The question, while it shows.
    void confirmClearHistory();
    SheetBase* clearConfirmation() const { return confirmation_; }

private:
    void fill();
    void showTab();
    AppStore& store_;
    ShellAccess& shell_;
    QString tab_;
    Picker* picker_;
    QLabel* pickerLabel_;
    FormPage* form_;
    QPointer<QWidget> content_;
    QPointer<SheetBase> confirmation_;
};

// The general tab: look, start, setup and version.
class GeneralTab : public QWidget {
    Q_OBJECT
public:
    GeneralTab(AppStore& store, ShellAccess& shell, QWidget* parent = nullptr);

private:
    void fill();
    AppStore& store_;
    ShellAccess& shell_;
    FixedTexts texts_;
    Picker* theme_;
    Picker* language_;
    class Switch* launchAtLogin_;
    class Switch* autoSummon_;
    QLabel* version_;
    std::optional<QString> loginUnavailable_; // why the switch cannot register, a text key
};

// The settings window: one settings page in a fixed 760 x 600 window; the menu commands'
// shortcuts work here too.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(AppStore& store, ShellAccess& shell);
    SettingsPage* page() const { return page_; }
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 600;

private:
    void fill();
    AppStore& store_;
    SettingsPage* page_;
};

} // namespace lark::ui
