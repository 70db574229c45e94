#include "ui/Controls.h"

#include <cmath>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QToolButton>

#include "ui/Theme.h"

namespace lark::ui {

namespace {

// Assistive technology toggles a checkable button without clicking it, so a screen listening
// for the click would never hear of the change. Switches and segments offer their toggle as a
// click.
class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = button()->text();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (widget()->isEnabled()) button()->click();
    }
};

// Qt's own interface for a scroll area lists the viewport, the shown scroll bars and the
// corner widget, yet reads the index it is asked for without checking it against them. A
// screen reader reads the count first and asks for each child by index later, one call at a
// time; a scroll bar that hides in between (its page gives way to another, or is laid out anew
// in the other language) had it read past the end of the list and follow a pointer that was
// never there. This one lists the same children and answers an index past them with none.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area)
        : QAccessibleWidget(area, QAccessible::Client) {}
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }
    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport(); }
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QWidgetList kids = children();
        if (index < 0 || index >= kids.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(kids.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return int(children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QWidgetList children() const {
        QWidgetList kids;
        const QAbstractScrollArea* a = area();
        if (QWidget* viewport = a->viewport()) kids << viewport;
        // A bar sits in a container of its own, which is what shows and hides.
        for (const QScrollBar* bar : {a->horizontalScrollBar(), a->verticalScrollBar()})
            if (bar && bar->isVisible()) kids << bar->parentWidget();
        QWidget* corner = a->cornerWidget();
        if (corner && corner->isVisible()) kids << corner;
        return kids;
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (auto* s = qobject_cast<Switch*>(object)) return new SwitchAccessible(s);
    // A segment is a checkable tool button of a segmented control.
    auto* segment = qobject_cast<QToolButton*>(object);
    if (segment && qobject_cast<SegmentedControl*>(segment->parent()))
        return new SwitchAccessible(segment);
    // Asked by class name from the object's own class up, so item views and text fields have
    // been answered by Qt (with their items and lines) before these names come.
    if (className == QLatin1String("QScrollArea") ||
        className == QLatin1String("QAbstractScrollArea")) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(object))
            return new ScrollAreaAccessible(area);
    }
    return nullptr;
}

} // namespace

// Once the application (and with it Qt's own factory) exists, so ours is asked first.
void installAccessibleInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

namespace {

// A segment of a segmented control. The chosen one is filled with the tint and written in
// white, so it stands out from its neighbours in both themes (the style's pressed look barely
// differs from a plain button in the dark one).
class Segment : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        // Flat fills on both sides: the style's gradient lightens a plain segment until the
        // chosen one no longer stands out in the dark theme.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool chosen = isChecked();
        QColor fill = pal.color(group, chosen ? QPalette::Highlight : QPalette::Button);
        if (isDown() && !chosen) fill = fill.darker(110);
        p.setPen(QPen(chosen ? fill.darker(115) : pal.color(group, QPalette::Mid), 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 2, 2);
        p.setPen(pal.color(group, chosen ? QPalette::HighlightedText : QPalette::ButtonText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(
                QPen(pal.color(group, chosen ? QPalette::HighlightedText : QPalette::Highlight), 1,
                     Qt::DotLine));
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 2, 2);
        }
    }
};

} // namespace

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    installAccessibleInterfaces();
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const {
    return {34, 20};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    const QPalette& pal = palette();
    QColor on = pal.color(QPalette::Active, QPalette::Highlight);
    QColor off = switchOffColor();
    if (!isEnabled()) {
        on.setAlphaF(0.45);
        off.setAlphaF(0.45);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(pal.color(QPalette::Highlight), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r + 1, r + 1);
    }
}

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), layout_(new QHBoxLayout(this)) {
    installAccessibleInterfaces();
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    group_->setExclusive(true);
    // A segment turned on by the user, whether clicked or toggled by assistive technology
    // (which toggles a checkable button without clicking it); setCurrentIndex() says nothing.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) emit activated(id);
    });
}

void SegmentedControl::setLabels(const QStringList& labels) {
    if (labels.size() == buttons_.size()) {
        for (int i = 0; i < labels.size(); ++i)
            buttons_[i]->setText(labels[i]);
        return;
    }
    const int chosen = currentIndex();
    for (auto* b : buttons_) {
        group_->removeButton(b);
        delete b;
    }
    buttons_.clear();
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new Segment(this);
        b->setObjectName(objectName() + QStringLiteral(".segment") + QString::number(i));
        b->setText(labels[i]);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(b, i);
        layout_->addWidget(b);
        buttons_ << b;
    }
    setCurrentIndex(chosen < labels.size() ? chosen : -1);
}

QStringList SegmentedControl::labels() const {
    QStringList out;
    for (auto* b : buttons_)
        out << b->text();
    return out;
}

int SegmentedControl::currentIndex() const {
    return group_->checkedId();
}

void SegmentedControl::setCurrentIndex(int index) {
    const QSignalBlocker block(group_);
    if (index < 0 || index >= buttons_.size()) {
        // An exclusive group keeps one button checked; let go of it to show none.
        group_->setExclusive(false);
        for (auto* b : buttons_)
            b->setChecked(false);
        group_->setExclusive(true);
        return;
    }
    buttons_[index]->setChecked(true);
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

Picker::Picker(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this,
            [this](int index) { emit picked(itemData(index).toString()); });
}

void Picker::setChoices(const QList<QPair<QString, QString>>& labelValue) {
    const QString value = currentValue();
    const QSignalBlocker block(this);
    bool sameValues = count() == labelValue.size();
    for (int i = 0; sameValues && i < count(); ++i)
        sameValues = itemData(i).toString() == labelValue[i].second;
    if (sameValues) {
        // Only the language changed: keep the items, so a pop-up that is telling of a pick
        // does not lose the item under it.
        for (int i = 0; i < count(); ++i)
            setItemText(i, labelValue[i].first);
        return;
    }
    clear();
    for (const auto& [label, v] : labelValue)
        addItem(label, v);
    setCurrentValue(value);
}

void Picker::setCurrentValue(const QString& value) {
    const QSignalBlocker block(this);
    setCurrentIndex(findData(value));
}

QString Picker::currentValue() const {
    return currentIndex() < 0 ? QString() : currentData().toString();
}

StepSlider::StepSlider(double minimum, double maximum, double step, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), step_(step) {
    setRange(0, static_cast<int>(std::llround((maximum - minimum) / step)));
    setSingleStep(1);
    setPageStep(1);
    connect(this, &QSlider::valueChanged, this, [this](int p) { emit picked(valueAt(p)); });
}

double StepSlider::valueAt(int position) const {
    // Rounded to the step's own decimals, so 0.1 + 0.2 reads 0.3.
    const double raw = minimum_ + position * step_;
    double scale = 1;
    while (scale < 1e6 && std::fabs(std::round(step_ * scale) - step_ * scale) > 1e-9)
        scale *= 10;
    return std::round(raw * scale) / scale;
}

void StepSlider::setStepValue(double value) {
    const QSignalBlocker block(this);
    if (!std::isfinite(value)) return;
    setValue(static_cast<int>(std::llround((value - minimum_) / step_)));
}

Stepper::Stepper(int minimum, int maximum, int step, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
    setSingleStep(step);
    setKeyboardTracking(false);
    connect(this, &QSpinBox::valueChanged, this, &Stepper::picked);
}

void Stepper::setShownValue(int value) {
    const QSignalBlocker block(this);
    setValue(value);
}

// ---- MenuButton

MenuButton::MenuButton(QWidget* parent) : QPushButton(parent), menu_(new QMenu(this)) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &MenuButton::openMenu);
}

void MenuButton::openMenu() {
    if (menu_->isVisible()) return;
    // Below the button, or above it where the screen ends (popup() keeps it on the screen).
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

QSize MenuButton::sizeHint() const {
    QSize size = QPushButton::sizeHint();
    size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
    return size;
}

void MenuButton::initStyleOption(QStyleOptionButton* option) const {
    QPushButton::initStyleOption(option);
    option->features |= QStyleOptionButton::HasMenu; // the arrow that says a menu drops
}

void MenuButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
        openMenu();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace lark::ui
