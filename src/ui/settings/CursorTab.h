#pragma once
#include <QList>
#include <QPair>
#include <QWidget>

#include "ui/FixedTexts.h"

class QLabel;
class QPushButton;

namespace lark {
class AppStore;
}

namespace lark::ui {

class SegmentedControl;
class ShellAccess;
class StepSlider;
class Switch;

// The cursor tab: size, opacity of the cursors not in use, click ripple and idle hiding of
// the user's own cursors.
class CursorTab : public QWidget {
    Q_OBJECT
public:
    CursorTab(AppStore& store, ShellAccess& shell, QWidget* parent = nullptr);

    // The sizes the segments stand for, in order.
    static constexpr int kSizes[] = {32, 48, 64};
    // The whole percent an opacity shows; the whole seconds a delay shows. Both cut towards
    // zero, but a value meant as a whole number (0.29 x 100 = 28.999...) stays whole.
    static int shownPercent(double opacity);
    static int shownSeconds(double seconds);

private:
    void fill();
    AppStore& store_;
    ShellAccess& shell_;
    FixedTexts texts_;
    SegmentedControl* size_;
    QLabel* percent_;
    StepSlider* opacity_;
    Switch* ripple_;
    QLabel* seconds_;
    StepSlider* hideAfter_;
};

// The shortcut tab: the program's fixed key combinations and a note.
class ShortcutsTab : public QWidget {
    Q_OBJECT
public:
    ShortcutsTab(AppStore& store, ShellAccess& shell, QWidget* parent = nullptr);

    struct Shortcut {
        const char* title;
        const char* keys;
        uint16_t key; // its key's code, pressed with the hold modifiers
    };
    static const QList<Shortcut>& shortcuts();

private:
    void fill();
    AppStore& store_;
    ShellAccess& shell_;
    FixedTexts texts_;
    QList<QLabel*> taken_;
};

} // namespace lark::ui
