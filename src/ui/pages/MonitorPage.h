#pragma once
// The main window's control-room page: the display map, who drives the real pointer and
// what an outside program last did, the chosen display, the automation and the user's
// cursors with the windows they act on, and the recent AI activity. It shows a snapshot of
// the engine taken when it appears and every half second while it stays on screen, and
// changes nothing in the engine.
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "core/MonitorSnapshot.h"

class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormSection;
class MonitorMap;
class WidgetTicker;

class MonitorPage : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<MonitorSnapshot()>;
    static constexpr double kRefreshSeconds = 0.5;

    // `source` takes the snapshots; the running program's by default.
    explicit MonitorPage(AppStore& store, Source source = {}, QWidget* parent = nullptr);
    ~MonitorPage() override;

    const MonitorSnapshot& snapshot() const { return snap_; }
    const std::optional<QString>& selected() const { return selected_; }
    // How many snapshots were taken.
    int refreshes() const { return refreshes_; }
    MonitorMap* map() const { return map_; }

    // Takes a fresh snapshot and shows it.
    void refresh();

    // "Mail · Inbox · Studio", or without a title "Mail · Studio".
    static QString windowText(const MonitorSnapshot::Win& w);
    // How long ago a wall-clock time was, in the interface language; empty for none.
    static QString ago(std::optional<double> at, double now);
    // The display chosen on the map, or the main display while the choice names none.
    static const MonitorSnapshot::Display* chosenDisplay(const MonitorSnapshot& snap,
                                                         const std::optional<QString>& selected);
    // The label of the snapshot's first display that holds the point.
    static QString displayLabel(const MonitorSnapshot& snap, Point p);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Parts;
    // Makes the sections afresh (at the start and for a new language) and fills them.
    void rebuild();
    // Shows the snapshot in the widgets already there: a row that stays keeps its widgets.
    void fill();
    void select(const QString& id);
    void buildLegend();
    void fillPointer();
    void fillDisplay();
    void fillAutos();
    void fillMine();
    void fillLog();

    AppStore& store_;
    Source source_;
    MonitorSnapshot snap_;
    std::optional<QString> selected_;
    int refreshes_ = 0;
    WidgetTicker* ticker_;
    FormSection* mapSection_;
    MonitorMap* map_;
    QWidget* legend_;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyHolder_;
    std::unique_ptr<Parts> parts_;
};

} // namespace lark::ui
