#pragma once
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPair>
#include <QWidget>

#include "core/SkinCatalog.h"
#include "ui/FixedTexts.h"
#include "ui/Kit.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QScrollArea;
class QProgressBar;
class QPushButton;

namespace lark {
class AppStore;
}

namespace lark::ui {

class Picker;
class SkinArt;

// One state of a skin at one size and, when asked for and the state has one, a marker on its
// click point (stored in a 128-pixel frame, scaled to the size). The widget leaves a margin
// around the image so a marker on the image's edge is drawn whole.
class SkinHotspotPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 6;
    static constexpr int kMarkerSize = 12;

    SkinHotspotPreview(const Skin& skin, const QString& state, int size, bool showHotspot,
                       QWidget* parent = nullptr);
    void setState(const QString& state);
    void setShowHotspot(bool show);
    QString state() const { return state_; }
    int imageSize() const { return size_; }
    SkinArt* art() const { return art_; }
    // The marker's centre from the image's top-left corner; none while no marker shows.
    std::optional<QPointF> markerCenter() const;
    QWidget* marker() const { return marker_; }

private:
    void placeMarker();
    Skin skin_;
    QString state_;
    int size_;
    bool showHotspot_;
    SkinArt* art_;
    QWidget* marker_;
};

// A rounded tile in the preview surface colour behind a preview.
class PreviewSurface : public QWidget {
    Q_OBJECT
public:
    PreviewSurface(int width, int height, int radius, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int radius_;
    QColor color_;
};

// The sheet of one skin: its four states, the chosen state at three real sizes, the click
// point, a choice of backgrounds, a 30-second try-on on the active cursor and applying the
// skin to a cursor. Closing it changes nothing; a running try-on goes on.
class SkinDetail : public SheetBase {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 630;
    static const QList<QPair<QString, QString>>& stateNames(); // (state, label key)
    static constexpr int kSizes[3] = {32, 48, 64};

    SkinDetail(AppStore& store, const Skin& skin, QWidget* parent);
    const Skin& skin() const { return skin_; }
    QString selectedState() const { return selectedState_; }
    QString previewBackground() const { return background_; }
    bool showHotspot() const { return showHotspot_; }
    // The surface colour of the previews for a background choice.
    static QColor surfaceColor(const QString& background, const QPalette& palette);
    QMenu* applyMenu() const { return applyMenu_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void fill();
    void fillApplyMenu();
    void fillTryOn();
    void selectState(const QString& state);
    void setBackground(const QString& background);
    void setShowHotspot(bool show);

    AppStore& store_;
    Skin skin_;
    QString selectedState_ = QStringLiteral("default");
    QString background_ = QStringLiteral("시스템");
    bool showHotspot_ = false;
    FixedTexts texts_;
    SkinArt* headerArt_;
    QLabel* name_;
    QLabel* collection_;
    QLabel* description_;
    QGroupBox* statesBox_;
    QGroupBox* sizesBox_;
    QList<QAbstractButton*> stateButtons_;
    QList<QLabel*> stateLabels_;
    QList<QWidget*> stateChecks_;
    QList<SkinHotspotPreview*> previews_;     // every preview, state buttons first
    QList<SkinHotspotPreview*> sizePreviews_; // 32, 48, 64
    QList<PreviewSurface*> surfaces_;
    Picker* backgroundPicker_;
    QLabel* backgroundLabel_;
    QCheckBox* hotspot_;
    QScrollArea* scroll_;
    QWidget* tryOnRow_;
    bool tryOnShown_ = false;
    QProgressBar* tryOnBar_;
    QLabel* tryOnText_;
    QPushButton* tryOnStop_;
    QPushButton* close_;
    QPushButton* tryOn_;
    QPushButton* apply_;
    QMenu* applyMenu_;
};

} // namespace lark::ui
