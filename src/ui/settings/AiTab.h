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

class Picker;
class ShellAccess;
class Stepper;
class Switch;

// The settings of AI programs: who may hold the real pointer and how the user is asked,
// how automation cursors show and what they may do, and the stop of them all.
class AiTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinPromptSeconds = 5;
    static constexpr int kMaxPromptSeconds = 120;
    static constexpr int kPromptStep = 5;

    AiTab(AppStore& store, ShellAccess& shell, QWidget* parent = nullptr);

    // Forgets every application the user told the gate to allow or block for good: the stored
    // answers and, while the engine runs, the gate's own decisions without end.
    void forgetRememberedApps();

private:
    void fill();
    AppStore& store_;
    ShellAccess& shell_;
    FixedTexts texts_;
    Switch* alwaysOwnCursor_;
    Picker* cursorPolicy_;
    QLabel* promptLabel_;
    Stepper* promptSeconds_;
    Switch* summonOnAllow_;
    Switch* observeAI_;
    Switch* requireConfirmation_;
    Picker* aiPolicy_;
    Picker* humanWindow_;
    QPushButton* stopAll_;
};

} // namespace lark::ui
