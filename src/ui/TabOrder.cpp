#include "ui/TabOrder.h"

#include <algorithm>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace lark::ui {
namespace {

bool takesTab(const QWidget* w) {
    return w->isVisible() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy();
}

// A field inside a spin box or an editable pop-up is reached through its owner.
bool insideCompound(const QWidget* w, const QWidget* page) {
    for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    return false;
}

struct Placed {
    QWidget* widget;
    QRect rect;
};

bool sameRow(const QRect& a, const QRect& b) {
    const int am = a.center().y(), bm = b.center().y();
    return am >= b.top() && am <= b.bottom() && bm >= a.top() && bm <= a.bottom();
}

class TabWatcher : public QObject {
public:
    QList<QPointer<QWidget>> pages;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) ||
            (key->modifiers() & Qt::ControlModifier))
            return false;
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return false;
        pages.removeAll(nullptr);
        for (const QPointer<QWidget>& page : pages)
            if (page->isVisible() && page->window() == focus->window()) applyVisualTabOrder(page);
        return false;
    }
};

TabWatcher& watcher() {
    static auto* w = [] {
        auto* made = new TabWatcher;
        qApp->installEventFilter(made);
        return made;
    }();
    return *w;
}

} // namespace

void keepVisualTabOrder(QWidget* page) {
    TabWatcher& w = watcher();
    if (!w.pages.contains(page)) w.pages << page;
}

QList<QWidget*> visualTabOrder(QWidget* page) {
    std::vector<Placed> placed;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (takesTab(w) && !insideCompound(w, page))
            placed.push_back({w, QRect(w->mapTo(page, QPoint(0, 0)), w->size())});
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top()
                                            : a.rect.left() < b.rect.left();
    });
    QList<QWidget*> out;
    for (size_t i = 0; i < placed.size();) {
        // A row: the topmost control left and every later one beside it.
        size_t end = i + 1;
        while (end < placed.size() && sameRow(placed[i].rect, placed[end].rect))
            ++end;
        std::stable_sort(
            placed.begin() + long(i), placed.begin() + long(end),
            [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); });
        for (size_t k = i; k < end; ++k)
            out << placed[k].widget;
        i = end;
    }
    return out;
}

void applyVisualTabOrder(QWidget* page) {
    const QList<QWidget*> order = visualTabOrder(page);
    if (order.size() < 2) return;
    // The first control keeps its place in the window's chain and every other one is moved
    // behind it in turn, so Tab from the controls before the page still comes into the page
    // at its first control.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace lark::ui
