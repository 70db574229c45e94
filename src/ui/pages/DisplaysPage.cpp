#include "ui/pages/DisplaysPage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "engine/AppText.h"
#include "engine/cursors/CursorHub.h"
#include "engine/tap/InputTap.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

const QString kNotPinned = QStringLiteral("고정 안 함");

QString loc(const QString& key) {
    return AppText::localized(key);
}

constexpr int kMapHeight = 190;
constexpr int kBadgeArt = 24;
constexpr int kBadgeGap = 3;
constexpr int kDot = 4;
constexpr int kLabelPx = 10;

} // namespace

MapLayout layoutDisplayMap(QSizeF size, const std::vector<Screens::Display>& displays,
                           const std::vector<EngineBridge::DisplayOption>& options) {
    MapLayout out;
    if (displays.empty()) return out;
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left;
    for (const Screens::Display& d : displays) {
        left = std::min(left, d.bounds.minX());
        top = std::min(top, d.bounds.minY());
        right = std::max(right, d.bounds.maxX());
        bottom = std::max(bottom, d.bounds.maxY());
    }
    const double width = right - left, height = bottom - top;
    const double w = size.width(), h = size.height();
    // A degenerate arrangement (a display of no width or height) must not divide by zero;
    // a map too small for its margins draws at no size rather than mirrored.
    double s = std::numeric_limits<double>::infinity();
    if (width > 0) s = std::min(s, (w - 20) / width);
    if (height > 0) s = std::min(s, (h - 30) / height);
    if (!std::isfinite(s)) s = 1;
    s = std::max(s, 0.0);
    out.scale = s;
    const double ox = (w - s * width) * 0.5;
    const double oy = (h - 20 - s * height) * 0.5;
    for (size_t i = 0; i < displays.size(); ++i) {
        const Rect& b = displays[i].bounds;
        MapTile t;
        t.area = QRectF(ox + s * (b.minX() - left), oy + s * (b.minY() - top), s * b.width,
                        s * b.height);
        t.frame = QRectF(t.area.x() + 2, t.area.y() + 2, std::max(t.area.width() - 4, 10.0),
                         std::max(t.area.height() - 4, 10.0));
        t.label = i < options.size() ? options[i].label : displays[i].name;
        out.tiles.push_back(t);
    }
    return out;
}

// ---- badge

MapBadge::MapBadge(const QUuid& slotID, const Skin& skin, const QColor& dot, QWidget* parent)
    : QWidget(parent), slotID_(slotID), art_(new SkinArt(skin, kBadgeArt, "default", this)),
      dot_(dot) {
    setFixedSize(kBadgeArt, kBadgeArt + kBadgeGap + kDot);
    art_->setGeometry(0, 0, kBadgeArt, kBadgeArt);
    setAccessibleName(art_->accessibleName());
}

void MapBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dot_);
    p.drawEllipse(QRectF((kBadgeArt - kDot) / 2.0, kBadgeArt + kBadgeGap, kDot, kDot));
}

// ---- tile

MapTileView::MapTileView(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(2);
    row->setAlignment(Qt::AlignCenter);
}

QList<MapBadge*> MapTileView::badges() const {
    return findChildren<MapBadge*>(QString(), Qt::FindDirectChildrenOnly);
}

void MapTileView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1); // the 2-point line stays inside
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    p.fillPath(shape, palette().color(QPalette::Base));
    p.setPen(QPen(palette().color(QPalette::Mid), 2));
    p.drawPath(shape);
    p.setFont(uiFont(kLabelPx));
    p.setPen(secondaryColor());
    const QFontMetrics fm(p.font());
    const QRectF line(0, 0, width(), height() - 3);
    p.drawText(line, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
               fm.elidedText(label_, Qt::ElideRight, width()));
}

// ---- map

DisplayMap::DisplayMap(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("displays.map"));
    setMinimumHeight(kMapHeight);
    setMaximumHeight(kMapHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&store_, &AppStore::cursorsChanged, this, &DisplayMap::rebuild);
    connect(&store_, &AppStore::displayLabelsChanged, this, &DisplayMap::rebuild);
    connect(&store_, &AppStore::preferencesChanged, this, &DisplayMap::rebuild);
    rebuild();
}

void DisplayMap::rebuild() {
    rebuildQueued_ = false;
    syncLanguage(store_);
    displays_ = Screens::displays();
    options_ = EngineBridge::displayOptions();
    qDeleteAll(tiles_);
    tiles_.clear();
    const MapLayout layout = layoutDisplayMap(size(), displays_, options_);
    const auto& palette = CursorSlot::palette();
    for (size_t i = 0; i < layout.tiles.size(); ++i) {
        auto* tile = new MapTileView(layout.tiles[i].label, this);
        tile->setObjectName(QStringLiteral("displays.tile.") + QString::number(i + 1));
        for (const CursorSlot& slot : store_.cursors()) {
            if (slot.display != tile->label()) continue;
            const qint64 n = static_cast<qint64>(palette.size());
            const QColor dot =
                palette[static_cast<size_t>(std::max<qint64>(slot.colorIndex, 0) % n)];
            auto* badge = new MapBadge(slot.id, store_.skin(slot.skinID), dot, tile);
            badge->setObjectName(QStringLiteral("displays.badge"));
            tile->layout()->addWidget(badge);
        }
        tile->show();
        tiles_ << tile;
    }
    place();
}

void DisplayMap::place() {
    const MapLayout layout = layoutDisplayMap(size(), displays_, options_);
    for (int i = 0; i < tiles_.size() && i < static_cast<int>(layout.tiles.size()); ++i)
        tiles_[i]->setGeometry(layout.tiles[static_cast<size_t>(i)].frame.toRect());
}

void DisplayMap::resizeEvent(QResizeEvent*) {
    place();
}

void DisplayMap::showEvent(QShowEvent*) {
    rebuild();
}

void DisplayMap::paintEvent(QPaintEvent*) {
    // The displays may change without the store noticing (the same labels, a new
    // arrangement): a paint that sees them changed builds the map again.
    if (!rebuildQueued_ &&
        (Screens::displays() != displays_ || EngineBridge::displayOptions() != options_)) {
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            if (rebuildQueued_) rebuild();
        });
    }
}

// ---- page

DisplaysPage::DisplaysPage(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(uiFont(kBodyPx));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* form = new FormPage;
    form->setObjectName(QStringLiteral("displays.form"));
    v->addWidget(form);

    // The map's section with its footer right under it.
    auto* mapGroup = new QWidget;
    auto* mg = new QVBoxLayout(mapGroup);
    mg->setContentsMargins(0, 0, 0, 0);
    mg->setSpacing(6);
    auto* mapSection = new FormSection;
    mapSection_ = mapSection;
    map_ = new DisplayMap(store_);
    auto* mapHolder = new QWidget;
    auto* mh = new QVBoxLayout(mapHolder);
    mh->setContentsMargins(0, 8, 0, 8);
    mh->addWidget(map_);
    mapSection->addRow(mapHolder);
    mg->addWidget(mapSection);
    mapFooter_ = new QLabel;
    mapFooter_->setObjectName(QStringLiteral("displays.footer"));
    mapFooter_->setWordWrap(true);
    mapFooter_->setContentsMargins(8, 0, 8, 0);
    makeSecondary(mapFooter_);
    mg->addWidget(mapFooter_);
    form->addWidget(mapGroup);

    auto* rowsSection = new FormSection;
    rowsSection_ = rowsSection;
    rowsBox_ = new QWidget;
    rowsColumn_ = new QVBoxLayout(rowsBox_);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(0);
    rowsSection->addRow(rowsBox_);
    form->addWidget(rowsSection);

    onePerDisplay_ = new QPushButton(rowsBox_);
    onePerDisplay_->setObjectName(QStringLiteral("displays.onePerDisplay"));
    onePerDisplay_->setAutoDefault(false);
    connect(onePerDisplay_, &QPushButton::clicked, this, &DisplaysPage::onePerDisplay);

    connect(&store_, &AppStore::cursorsChanged, this, &DisplaysPage::fill);
    connect(&store_, &AppStore::displayLabelsChanged, this, &DisplaysPage::fill);
    connect(&store_, &AppStore::preferencesChanged, this, &DisplaysPage::fill);
    fill();
}

QList<Picker*> DisplaysPage::pickers() const {
    QList<Picker*> out;
    for (const QUuid& id : order_)
        out << rows_.value(id).picker;
    return out;
}

DisplaysPage::Row& DisplaysPage::rowFor(const QUuid& id) {
    auto it = rows_.find(id);
    if (it != rows_.end()) return *it;
    Row r;
    r.widget = new QWidget(rowsBox_);
    r.widget->setMinimumHeight(40);
    auto* h = new QHBoxLayout(r.widget);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(10);
    r.art = new SkinArt(store_.skin(0), 28);
    h->addWidget(r.art, 0, Qt::AlignVCenter);
    r.name = new QLabel;
    h->addWidget(r.name, 0, Qt::AlignVCenter);
    h->addStretch(1);
    r.picker = new Picker;
    r.picker->setFixedWidth(190);
    r.picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    r.picker->setProperty("slotID", id);
    h->addWidget(r.picker, 0, Qt::AlignVCenter);
    // The row stands for its slot's id, never for a position: the slots may be added, removed
    // or reordered by a pull while the page shows.
    connect(r.picker, &Picker::picked, this, [this, id](const QString& v) { pin(id, v); });
    return *rows_.insert(id, r);
}

void DisplaysPage::fill() {
    syncLanguage(store_);
    mapSection_->setHeader(loc(QStringLiteral("디스플레이 배치")));
    mapFooter_->setText(loc(QStringLiteral(
        "실제 모니터 배치예요. 커서를 모니터에 고정하면 그 모니터 밖으로 나가지 않고, 가장자리를 "
        "계속 밀면 옆 모니터에 고정한 커서로 넘어가요.")));
    rowsSection_->setHeader(loc(QStringLiteral("커서별 모니터")));
    onePerDisplay_->setText(loc(QStringLiteral("모니터마다 커서 하나씩")));

    QList<QPair<QString, QString>> choices;
    for (const QString& label : store_.displayLabels())
        choices << qMakePair(label, label);
    choices << qMakePair(loc(kNotPinned), kNotPinned);

    QList<QUuid> order;
    for (const CursorSlot& slot : store_.cursors()) {
        Row& r = rowFor(slot.id);
        r.art->setSkin(store_.skin(slot.skinID));
        r.name->setText(slot.shownName());
        r.picker->setChoices(choices);
        r.picker->setCurrentValue(slot.display);
        r.picker->setAccessibleName(loc(QStringLiteral("고정 모니터")));
        order << slot.id;
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        it->widget->hide();
        it->widget->deleteLater();
        it = rows_.erase(it);
    }
    order_ = order;

    // Lay the rows out again in slot order, thin lines between them.
    while (QLayoutItem* item = rowsColumn_->takeAt(0))
        delete item;
    onePerDisplay_->setParent(rowsBox_); // out of its holder before the holder goes
    qDeleteAll(separators_);
    separators_.clear();
    auto add = [this](QWidget* w) {
        if (rowsColumn_->count() > 0) {
            auto* line = makeDivider(QPalette::Midlight, rowsBox_);
            separators_ << line;
            rowsColumn_->addWidget(line);
            line->show();
        }
        rowsColumn_->addWidget(w);
        // A layout shows a widget added to a showing page only later; show it now, so the
        // page is whole as soon as it is filled.
        w->show();
    };
    for (int i = 0; i < order_.size(); ++i) {
        Row& r = rows_[order_[i]];
        r.picker->setObjectName(QStringLiteral("displays.pin.") + QString::number(i + 1));
        add(r.widget);
    }
    const bool several = store_.displayLabels().size() >= 2;
    if (several) {
        auto* holder = new QWidget(rowsBox_);
        separators_ << holder;
        auto* hh = new QHBoxLayout(holder);
        hh->setContentsMargins(0, 6, 0, 6);
        hh->addWidget(onePerDisplay_);
        hh->addStretch(1);
        add(holder);
    }
    onePerDisplay_->setVisible(several);
}

void DisplaysPage::pin(const QUuid& id, const QString& display) {
    QList<CursorSlot> list = store_.cursors();
    for (CursorSlot& slot : list) {
        if (slot.id != id) continue;
        if (slot.display == display) return;
        slot.display = display;
        store_.setCursors(list);
        return;
    }
}

void DisplaysPage::onePerDisplay() {
    // Without the engine there is nothing to add and no engine state to copy.
    AppDelegate* delegate = AppDelegate::shared();
    if (!delegate) return;
    delegate->hub().onePerDisplay();
    delegate->tap().refreshVisibility();
    delegate->bridge().pull();
}

} // namespace lark::ui
