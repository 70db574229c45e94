#pragma once
#include <vector>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUuid>
#include <QWidget>

#include "core/EngineBridge.h"
#include "engine/Screens.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormSection;
class Picker;
class SkinArt;

// Where one display lands on the map.
struct MapTile {
    QRectF area;  // the display scaled into the map, from the map's top-left corner
    QRectF frame; // the tile drawn for it: inset by 2 on every side, at least 10 x 10
    QString label;
};

// The arrangement of `displays` scaled into a map of `size`: the scale leaves 10 points left
// and right and 30 points in all above and below, of which 5 go above and 25 below, so the
// labels under the map have room. Each tile is labelled by the option at its position when
// there is one, else by the display's own name. No displays, no tiles.
struct MapLayout {
    double scale = 1;
    std::vector<MapTile> tiles;
};
MapLayout layoutDisplayMap(QSizeF size, const std::vector<Screens::Display>& displays,
                           const std::vector<EngineBridge::DisplayOption>& options);

// One pinned cursor on its display's tile: its skin and, under it, a dot of its colour.
class MapBadge : public QWidget {
    Q_OBJECT
public:
    MapBadge(const QUuid& slotID, const Skin& skin, const QColor& dot, QWidget* parent = nullptr);
    QUuid slotID() const { return slotID_; }
    SkinArt* art() const { return art_; }
    QColor dotColor() const { return dot_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QUuid slotID_;
    SkinArt* art_;
    QColor dot_;
};

// One display on the map: a rounded tile with the cursors pinned to it and its label at the
// bottom.
class MapTileView : public QWidget {
    Q_OBJECT
public:
    explicit MapTileView(const QString& label, QWidget* parent = nullptr);
    QString label() const { return label_; }
    QList<MapBadge*> badges() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
};

// The displays as they are really arranged, with the user's cursors drawn on the display
// each is pinned to. It reads the displays and their labels afresh whenever the store
// changes, the map is shown or resized, or a paint finds the displays changed.
class DisplayMap : public QWidget {
    Q_OBJECT
public:
    explicit DisplayMap(AppStore& store, QWidget* parent = nullptr);
    QList<MapTileView*> tiles() const { return tiles_; }
    // Builds the tiles again from the displays as they are now.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void place();
    AppStore& store_;
    QList<MapTileView*> tiles_;
    std::vector<Screens::Display> displays_;
    std::vector<EngineBridge::DisplayOption> options_;
    bool rebuildQueued_ = false;
};

// The "모니터" page: the map of the displays and, per cursor, the display it is pinned to.
class DisplaysPage : public QWidget {
    Q_OBJECT
public:
    explicit DisplaysPage(AppStore& store, QWidget* parent = nullptr);
    DisplayMap* map() const { return map_; }
    // The row pickers in slot order.
    QList<Picker*> pickers() const;

private:
    struct Row {
        QWidget* widget = nullptr;
        SkinArt* art = nullptr;
        QLabel* name = nullptr;
        Picker* picker = nullptr;
    };
    void fill();
    Row& rowFor(const QUuid& id);
    void pin(const QUuid& id, const QString& display);
    void onePerDisplay();

    AppStore& store_;
    FormSection* mapSection_;
    QLabel* mapFooter_;
    FormSection* rowsSection_;
    DisplayMap* map_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsColumn_;
    QList<QWidget*> separators_;
    QHash<QUuid, Row> rows_;
    QList<QUuid> order_;
    QPushButton* onePerDisplay_;
};

} // namespace lark::ui
