#pragma once
#include <QList>
#include <QString>
#include <QWidget>

#include "platform/Hid.h"
#include "ui/FixedTexts.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class Stepper;
class StepSlider;
class Switch;
class SymbolView;

// The input-devices tab: trackpad speed, the second mice with a switch each and their speed,
// the phones with their connection window and a new address, and the two keyboard modes with
// the keyboard step. The mice, the phones and the modes belong to the engine: a switch asks
// the engine to change and then shows what the store holds once the bridge has pulled, never
// its own guess. Without the engine the phone buttons and the mode switches do nothing.
class DevicesTab : public QWidget {
    Q_OBJECT
public:
    explicit DevicesTab(AppStore& store, QWidget* parent = nullptr);

    // A speed factor as shown: one decimal and "×" ("1.0×").
    static QString speedText(double factor);
    // What a user who may not read a mouse is told: why, for that device's own file, and
    // what would let them.
    static QString accessAdvice(const std::optional<platform::HidAccess>& access);

protected:
    bool event(QEvent* e) override;

private:
    struct MouseRow {
        QString key;
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        QLabel* note = nullptr;
        Switch* toggle = nullptr;
    };
    void fill();
    void fillMice();
    void fillPhones();
    void fillModes();
    void toggleMouse(const QString& key);
    void toggleMode(bool keyboard);

    AppStore& store_;
    FixedTexts texts_;
    QLabel* trackpadSpeed_;
    StepSlider* trackpadSlider_;
    QWidget* miceList_;
    QVBoxLayout* miceColumn_;
    QWidget* noMice_;
    QList<MouseRow> mice_;
    QLabel* mouseSpeed_;
    StepSlider* mouseSlider_;
    QLabel* phones_;
    Switch* keyboardMode_;
    Switch* typingMode_;
    QLabel* stepLabel_;
    Stepper* step_;
};

} // namespace lark::ui
