#pragma once
#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

#include "core/SkinCatalog.h"
#include "ui/Kit.h"
#include "ui/pages/SkinFilter.h"

class QLabel;
class QLineEdit;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormSection;
class Picker;
class SkinArt;
class WidgetTicker;

// One skin of the library grid. Clicking it selects the skin in the store (the main window
// then shows its detail sheet). While the pointer rests on it, the picture steps through the
// cursor states every 0.7 s; leaving shows the resting state at once.
class SkinTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double kFrameSeconds = 0.7;
    static const QStringList& states();

    SkinTile(AppStore& store, const Skin& skin, QWidget* parent = nullptr);
    const Skin& skin() const { return skin_; }
    bool hovering() const { return hovering_; }
    int frame() const { return frame_; }
    // The state the picture shows now.
    QString shownState() const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);
    void setFrame(int frame);
    AppStore& store_;
    Skin skin_;
    SkinArt* art_;
    QLabel* name_;
    WidgetTicker* ticker_;
    bool hovering_ = false;
    int frame_ = 0;
};

// The tiles in as many columns as fit (each 124 to 176 wide, 12 apart), centred, rows 16
// apart, 8 above and below.
class SkinGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinColumn = 124;
    static constexpr int kMaxColumn = 176;
    static constexpr int kColumnGap = 12;
    static constexpr int kRowGap = 16;
    static constexpr int kPad = 8;

    explicit SkinGrid(QWidget* parent = nullptr);
    // Replaces the tiles; they are laid out at once.
    void setTiles(const QList<SkinTile*>& tiles);
    const QList<SkinTile*>& tiles() const { return tiles_; }
    int columnsFor(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int tileHeight() const;
    QList<SkinTile*> tiles_;
};

// The library page: search, collection, form and sort above a grid of the skins that pass,
// headed by their count.
class SkinsPage : public FormPage {
    Q_OBJECT
public:
    explicit SkinsPage(AppStore& store, QWidget* parent = nullptr);
    const SkinFilter& filter() const { return filter_; }
    // The skins the grid holds now, in grid order.
    const QList<Skin>& shownSkins() const { return shown_; }
    SkinGrid* grid() const { return grid_; }
    QLabel* countLabel() const;

private:
    void fill();
    void fillGrid();
    AppStore& store_;
    SkinFilter filter_;
    QList<Skin> shown_;
    QList<QPair<QLabel*, QString>> labels_; // (label, text key)
    QLineEdit* search_;
    Picker* collection_;
    Picker* form_;
    Picker* sort_;
    FormSection* results_;
    QLabel* empty_;
    SkinGrid* grid_;
    QLabel* footer_;
};

} // namespace lark::ui
