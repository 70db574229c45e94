#pragma once
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class KeyCaps;
class ShellAccess;
class Switch;
class WidgetTicker;

// The tray's panel: the summon switch, the user's cursors (choosing one makes it active), the
// add row, the AI row, a message to the AI and jumps into the main window. 360 pixels wide,
// as tall as its rows.
class Popover : public QWidget {
    Q_OBJECT
public:
    Popover(AppStore& store, ShellAccess& shell);

    static constexpr int kWidth = 360;
    // The list's height for `cursorSlots` cursors: 12 + 36 per cursor, at most 190 (then it
    // scrolls).
    static int listHeight(int cursorSlots);

    // Places the panel under (or over) `anchor`, the tray icon's area, on its screen, and
    // shows it with an empty message field. An empty anchor places it at the pointer. While it
    // shows, it stays inside the screen's available area as its list changes (the list
    // scrolls rather than push the panel off the screen).
    void showAt(const QRect& anchor);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();
    void fill();
    void fillAgentStatus();
    void fillList();
    // Scrolls the list to the active cursor's row.
    void showActiveRow();
    void send();
    AppStore& store_;
    ShellAccess& shell_;
    QLabel* title_;
    QToolButton* gear_;
    Switch* summon_;
    QLabel* summonLabel_;
    QScrollArea* list_;
    QVBoxLayout* rows_;
    QPushButton* add_;
    QLabel* aiTitle_;
    QLabel* aiIcon_;
    QLabel* aiStatus_;
    QToolButton* aiToggle_;
    QToolButton* aiStop_;
    QLineEdit* message_;
    QToolButton* send_;
    QPushButton* monitor_;
    QPushButton* library_;
    QPushButton* quit_;
    QPointer<QPushButton> activeRow_;
    WidgetTicker* ticker_;
    QRect anchor_;
    QPoint at_;
};

} // namespace lark::ui
