#pragma once
// The live miniature at the top of the monitor page: every display as a tile with its desktop
// picture, the ordinary windows as translucent frames, the windows cursors act on, the window
// an outside program drives, the automation and the user's cursors and the real pointer, all
// drawn from one snapshot. A click on a tile chooses that display for the page.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "core/MonitorSnapshot.h"

namespace lark {
class AppStore;
}

namespace lark::ui {

class SkinArt;

// Where the displays sit inside a map of a given size: their union scaled to fit with a
// margin, centred, leaving room for the tile labels below.
struct MapGeometry {
    Rect united;      // the union of the display rectangles; empty without displays
    double scale = 1; // map points per global point
    double ox = 0;    // where the union's top-left corner lands
    double oy = 0;

    QPointF map(Point p) const;
    QRectF map(const Rect& r) const;
};

MapGeometry mapGeometry(const std::vector<MonitorSnapshot::Display>& displays, double width,
                        double height);

// The display whose tile shows as chosen: the selected one when it is in the snapshot, else,
// while nothing is selected, the first main display; none otherwise.
std::optional<QString> highlightedDisplay(const MonitorSnapshot& snap,
                                          const std::optional<QString>& selected);

// A window frame this large on the map has room for its application's name.
bool windowLabelFits(const QRectF& mapped);

// Each display's desktop picture, looked up at most once per 30 s per display (an absence
// included). Main thread only.
namespace Wallpapers {
constexpr double kKeepSeconds = 30.0;
// The picture of the display with this uuid, or a null image when it has none.
QImage image(const QString& displayId);
void clear();
} // namespace Wallpapers

class MonitorMap : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 260;

    explicit MonitorMap(AppStore& store, QWidget* parent = nullptr);
    ~MonitorMap() override;

    void setSnapshot(const MonitorSnapshot& snap);
    const MonitorSnapshot& snapshot() const { return snap_; }
    // The page's choice; the map never changes it itself.
    void setSelected(const std::optional<QString>& id);

    MapGeometry geometry() const;
    // The rectangle of the display's picture in the widget (its mapped bounds inset by 3).
    QRectF tileRect(const MonitorSnapshot::Display& d) const;
    // The display whose picture lies under a point of the widget.
    std::optional<QString> tileAt(QPointF p) const;

    QSize sizeHint() const override { return {480, kHeight}; }
    QSize minimumSizeHint() const override { return {200, kHeight}; }

signals:
    void displayClicked(const QString& id);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    SkinArt& art(int64_t skinID);

    AppStore& store_;
    MonitorSnapshot snap_;
    std::optional<QString> selected_;
    std::map<int64_t, std::unique_ptr<SkinArt>> arts_;
};

} // namespace lark::ui
