#pragma once
#include <QAbstractButton>
#include <QComboBox>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QMenu;

namespace lark::ui {

// The controls of the kit. Each one sets its shown value without a signal (setters are the
// fill step's) and tells of the user's own changes through one signal, so views write to the
// store only for what the user did.

// Installs the program's own accessible interfaces (its switches and segments, and scroll areas
// that answer an out-of-date index safely). Called by the shell and by the controls that need
// them, before their widgets are first asked for; installing again does nothing.
void installAccessibleInterfaces();

// An on/off switch. `text` is its name for tests and assistive tools; the row beside it
// shows the visible label. The user's change comes through clicked(bool).
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A row of mutually exclusive segments; no segment is checked while the value is none.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    // Replaces the segments, keeping the chosen index where it still exists.
    void setLabels(const QStringList& labels);
    QStringList labels() const;
    int currentIndex() const;
    // -1 shows no chosen segment.
    void setCurrentIndex(int index);
    QAbstractButton* segment(int index) const;
signals:
    // The user chose the segment `index` (not emitted for the one already chosen).
    void activated(int index);

private:
    QButtonGroup* group_;
    QHBoxLayout* layout_;
    QList<QAbstractButton*> buttons_;
};

// A pop-up of (label, value) choices. A value that is none of them shows no selection and
// is kept, so nothing is written until the user picks.
class Picker : public QComboBox {
    Q_OBJECT
public:
    explicit Picker(QWidget* parent = nullptr);
    void setChoices(const QList<QPair<QString, QString>>& labelValue);
    void setCurrentValue(const QString& value);
    QString currentValue() const; // empty while nothing is selected
signals:
    void picked(const QString& value);
};

// A slider over exact steps: position i stands for minimum + i * step, computed afresh, so
// 0.1 steps never drift (0.30000000000000004). A value between steps shows the nearest step.
class StepSlider : public QSlider {
    Q_OBJECT
public:
    StepSlider(double minimum, double maximum, double step, QWidget* parent = nullptr);
    double valueAt(int position) const;
    double stepValue() const { return valueAt(value()); }
    void setStepValue(double value);
signals:
    void picked(double value);

private:
    double minimum_;
    double step_;
};

// A whole-number field with arrows.
class Stepper : public QSpinBox {
    Q_OBJECT
public:
    Stepper(int minimum, int maximum, int step, QWidget* parent = nullptr);
    void setShownValue(int value);
signals:
    void picked(int value);
};

// A push button that drops its menu below itself. The menu pops up and the click returns at
// once: a QPushButton given a menu runs it in a nested event loop, inside which timers, the
// store and the engine's work would run under the click's feet. The menu can be refilled in
// aboutToShow like any other.
class MenuButton : public QPushButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);
    QMenu* dropMenu() const { return menu_; }
    QSize sizeHint() const override;
    // Opens the menu under the button (also the button's click and its Down key).
    void openMenu();

protected:
    void initStyleOption(QStyleOptionButton* option) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMenu* menu_;
};

} // namespace lark::ui
