#include "ui/pages/LibraryPage.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/WidgetTicker.h"

namespace lark::ui {

// ---- SkinTile

namespace {
constexpr int kArtSize = 64;
constexpr int kArtPad = 5;
constexpr int kTileSpacing = 5;

// The name's box: two lines of the 12-pixel font (never less than 30).
int nameHeight(const QFont& font) {
    return qMax(30, 2 * QFontMetrics(font).lineSpacing());
}
} // namespace

const QStringList& SkinTile::states() {
    static const QStringList s{QStringLiteral("default"), QStringLiteral("pointer"),
                               QStringLiteral("active"), QStringLiteral("wait")};
    return s;
}

SkinTile::SkinTile(AppStore& store, const Skin& skin, QWidget* parent)
    : QAbstractButton(parent), store_(store), skin_(skin),
      art_(new SkinArt(skin, kArtSize, states()[0])), name_(new QLabel(skin.displayName())),
      ticker_(new WidgetTicker(this)) {
    setObjectName(QStringLiteral("library.tile.%1").arg(skin.id));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, kArtPad, 0, 0);
    v->setSpacing(0);
    art_->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(art_, 0, Qt::AlignHCenter);
    v->addSpacing(kArtPad + kTileSpacing);
    name_->setObjectName(QStringLiteral("library.tile.name"));
    name_->setFont(uiFont(12));
    name_->setWordWrap(true);
    name_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name_->setFixedHeight(nameHeight(name_->font()));
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(name_);
    v->addStretch(1);
    const QString collection = skinCollectionLabel(skin);
    setText(skin.displayName());
    setAccessibleName(LF(QStringLiteral("{0}, {1}"), skin.displayName(), collection));
    setToolTip(LF(QStringLiteral("{0} 상세 보기"), skin.displayName()));
    connect(this, &QAbstractButton::clicked, this, [this] { store_.setSelectedSkin(skin_); });
}

QString SkinTile::shownState() const {
    return art_->state();
}

QSize SkinTile::sizeHint() const {
    return {SkinGrid::kMinColumn,
            kArtPad + kArtSize + kArtPad + kTileSpacing + nameHeight(name_->font())};
}

void SkinTile::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void SkinTile::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void SkinTile::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    if (!hovering) {
        ticker_->stop();
        setFrame(0);
        return;
    }
    // The first step comes a whole interval after the pointer arrives; a pointer that comes
    // back starts the count afresh.
    ticker_->start(kFrameSeconds, [this] { setFrame((frame_ + 1) % states().size()); });
}

void SkinTile::setFrame(int frame) {
    frame_ = frame;
    art_->setState(states()[frame_]);
}

void SkinTile::paintEvent(QPaintEvent*) {
    // Borderless: only a press and the keyboard focus show.
    QPainter p(this);
    if (isDown()) {
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = palette().color(QPalette::Text);
        c.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

// ---- SkinGrid

SkinGrid::SkinGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("library.grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SkinGrid::setTiles(const QList<SkinTile*>& tiles) {
    qDeleteAll(tiles_);
    tiles_ = tiles;
    for (SkinTile* t : tiles_) {
        t->setParent(this);
        t->show();
    }
    place();
    updateGeometry();
}

int SkinGrid::columnsFor(int width) const {
    return qMax(1, (width + kColumnGap) / (kMinColumn + kColumnGap));
}

int SkinGrid::tileHeight() const {
    return tiles_.isEmpty() ? 0 : tiles_.first()->sizeHint().height();
}

int SkinGrid::heightForWidth(int width) const {
    if (tiles_.isEmpty()) return 2 * kPad;
    const int columns = columnsFor(width);
    const int rows = (static_cast<int>(tiles_.size()) + columns - 1) / columns;
    return kPad + rows * tileHeight() + (rows - 1) * kRowGap + kPad;
}

QSize SkinGrid::sizeHint() const {
    const int width = 3 * kMinColumn + 2 * kColumnGap;
    return {width, heightForWidth(width)};
}

QSize SkinGrid::minimumSizeHint() const {
    return {kMinColumn, 0};
}

void SkinGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SkinGrid::place() {
    const int columns = columnsFor(width());
    const int column = qMin(kMaxColumn, qMax(1, (width() - (columns - 1) * kColumnGap) / columns));
    const int used = columns * column + (columns - 1) * kColumnGap;
    const int left = qMax(0, (width() - used) / 2);
    const int h = tileHeight();
    for (int i = 0; i < tiles_.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        tiles_[i]->setGeometry(left + col * (column + kColumnGap), kPad + row * (h + kRowGap),
                               column, h);
    }
}

// ---- SkinsPage

SkinsPage::SkinsPage(AppStore& store, QWidget* parent) : FormPage(parent), store_(store) {
    setObjectName(QStringLiteral("page.library"));

    FormSection* filters = addSection();
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("library.search"));
    search_->setClearButtonEnabled(true);
    // Wide enough for the prompt in every language.
    search_->setMinimumWidth(330);
    collection_ = new Picker;
    collection_->setObjectName(QStringLiteral("library.collection"));
    form_ = new Picker;
    form_->setObjectName(QStringLiteral("library.form"));
    sort_ = new Picker;
    sort_->setObjectName(QStringLiteral("library.sort"));
    const std::pair<const char*, QWidget*> rows[] = {
        {"검색", search_}, {"컬렉션", collection_}, {"모양", form_}, {"정렬", sort_}};
    for (const auto& [key, control] : rows) {
        const QString k = QString::fromUtf8(key);
        labels_.append({filters->addRow(k, control)->label(), k});
    }

    results_ = addSection(QStringLiteral(" "));
    results_->headerLabel()->setObjectName(QStringLiteral("library.count"));
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("library.results"));
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    empty_ = new QLabel;
    empty_->setObjectName(QStringLiteral("library.empty"));
    makeSecondary(empty_, 13);
    empty_->setContentsMargins(0, 16, 0, 16);
    v->addWidget(empty_);
    grid_ = new SkinGrid;
    v->addWidget(grid_);
    results_->addRow(holder);
    footer_ = new QLabel;
    footer_->setObjectName(QStringLiteral("library.footer"));
    footer_->setWordWrap(true);
    makeSecondary(footer_);
    footer_->setContentsMargins(8, 0, 8, 0);
    if (auto* column = qobject_cast<QVBoxLayout*>(results_->layout())) column->addWidget(footer_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.search = text;
        fillGrid();
    });
    connect(collection_, &Picker::picked, this, [this](const QString& value) {
        filter_.category = value;
        fillGrid();
    });
    connect(form_, &Picker::picked, this, [this](const QString& value) {
        filter_.form = value;
        fillGrid();
    });
    connect(sort_, &Picker::picked, this, [this](const QString& value) {
        filter_.sort = value;
        fillGrid();
    });
    // A language chosen while the page shows applies to it at once (names and their order too).
    connect(&store_, &AppStore::preferencesChanged, this, [this] { fill(); });
    fill();
}

QLabel* SkinsPage::countLabel() const {
    return results_->headerLabel();
}

void SkinsPage::fill() {
    syncLanguage(store_);
    for (const auto& [label, key] : labels_)
        label->setText(AppText::localized(key));
    search_->setPlaceholderText(AppText::localized(QStringLiteral("이름, 컬렉션, 설명 검색")));
    search_->setAccessibleName(AppText::localized(QStringLiteral("검색")));
    collection_->setAccessibleName(AppText::localized(QStringLiteral("컬렉션")));
    form_->setAccessibleName(AppText::localized(QStringLiteral("모양")));
    sort_->setAccessibleName(AppText::localized(QStringLiteral("정렬")));

    QList<QPair<QString, QString>> collections{
        {AppText::localized(SkinFilter::kAll), SkinFilter::kAll}};
    for (const SkinCollection& c : store_.collections())
        collections.append({collectionLabel(c), c.id});
    collection_->setChoices(collections);
    collection_->setCurrentValue(filter_.category);
    QList<QPair<QString, QString>> forms;
    for (const QString& f : {SkinFilter::kAll, SkinFilter::kArrowForm, SkinFilter::kIconForm})
        forms.append({AppText::localized(f), f});
    form_->setChoices(forms);
    form_->setCurrentValue(filter_.form);
    QList<QPair<QString, QString>> sorts;
    for (const QString& s : {SkinFilter::kRecommended, SkinFilter::kByName})
        sorts.append({AppText::localized(s), s});
    sort_->setChoices(sorts);
    sort_->setCurrentValue(filter_.sort);

    empty_->setText(AppText::localized(QStringLiteral("일치하는 스킨이 없습니다.")));
    footer_->setText(
        AppText::localized(QStringLiteral("스킨을 선택한 뒤 적용할 커서를 지정하세요.")));
    fillGrid();
}

void SkinsPage::fillGrid() {
    shown_ = filterSkins(store_.skins(), filter_);
    results_->setHeader(LF(QStringLiteral("보관함 · {0}개"), shown_.size()));
    empty_->setVisible(shown_.isEmpty());
    grid_->setVisible(!shown_.isEmpty());
    QList<SkinTile*> tiles;
    tiles.reserve(shown_.size());
    for (const Skin& s : shown_)
        tiles.append(new SkinTile(store_, s));
    grid_->setTiles(tiles);
}

} // namespace lark::ui
