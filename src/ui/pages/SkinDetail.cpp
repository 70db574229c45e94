#include "ui/pages/SkinDetail.h"

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "engine/PlainText.h"
#include "ui/Controls.h"
#include "ui/pages/SkinFilter.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {

namespace {

constexpr int kLeastPickerWidth = 130;

QColor blue() {
    return QColor(0x0a, 0x84, 0xff);
}

// A white plus on a blue disc: where the skin clicks.
class HotspotMarker : public QWidget {
public:
    explicit HotspotMarker(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("detail.hotspot"));
        setFixedSize(SkinHotspotPreview::kMarkerSize, SkinHotspotPreview::kMarkerSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(blue());
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        const qreal arm = r.width() * 0.27;
        p.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
        p.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
    }
};

// A blue disc with a white check: the chosen state.
class CheckMark : public QWidget {
public:
    explicit CheckMark(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("detail.state.check"));
        setFixedSize(11, 11);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(blue());
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal s = r.width() / 24.0;
        QPolygonF check{{7.5 * s, 12.5 * s}, {10.5 * s, 15.5 * s}, {16.5 * s, 8.5 * s}};
        check.translate(r.topLeft());
        p.drawPolyline(check);
    }
};

// One state of the skin as a button: the large preview over the state's name, with a check
// mark while it is the chosen state. Its children let the mouse through to it.
class StateButton : public QAbstractButton {
public:
    explicit StateButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter p(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    // Pressing picks the state; pressing the chosen one again keeps it chosen.
    void nextCheckState() override { setChecked(true); }
};

void letMouseThrough(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// ---- SkinHotspotPreview

SkinHotspotPreview::SkinHotspotPreview(const Skin& skin, const QString& state, int size,
                                       bool showHotspot, QWidget* parent)
    : QWidget(parent), skin_(skin), state_(state), size_(size), showHotspot_(showHotspot),
      art_(new SkinArt(skin, size, state, this)), marker_(new HotspotMarker(this)) {
    setObjectName(QStringLiteral("detail.preview"));
    setFixedSize(size + 2 * kMargin, size + 2 * kMargin);
    art_->move(kMargin, kMargin);
    marker_->raise();
    placeMarker();
}

void SkinHotspotPreview::setState(const QString& state) {
    state_ = state;
    art_->setState(state);
    placeMarker();
}

void SkinHotspotPreview::setShowHotspot(bool show) {
    showHotspot_ = show;
    placeMarker();
}

std::optional<QPointF> SkinHotspotPreview::markerCenter() const {
    if (!showHotspot_ || !skin_.states) return std::nullopt;
    const auto it = skin_.states->constFind(state_);
    if (it == skin_.states->cend() || !it->hotspot128) return std::nullopt;
    const double scale = size_ / 128.0;
    return QPointF(it->hotspot128->x * scale, it->hotspot128->y * scale);
}

void SkinHotspotPreview::placeMarker() {
    const auto center = markerCenter();
    marker_->setVisible(center.has_value());
    if (!center) return;
    marker_->setAccessibleName(AppText::localized(QStringLiteral("클릭 기준점")));
    const double half = kMarkerSize / 2.0;
    marker_->move(static_cast<int>(std::lround(kMargin + center->x() - half)),
                  static_cast<int>(std::lround(kMargin + center->y() - half)));
}

// ---- PreviewSurface

PreviewSurface::PreviewSurface(int width, int height, int radius, QWidget* parent)
    : QWidget(parent), radius_(radius) {
    setObjectName(QStringLiteral("detail.surface"));
    setFixedSize(width, height);
}

void PreviewSurface::setColor(const QColor& color) {
    color_ = color;
    update();
}

void PreviewSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

// ---- SkinDetail

const QList<QPair<QString, QString>>& SkinDetail::stateNames() {
    static const QList<QPair<QString, QString>> names{
        {QStringLiteral("default"), QStringLiteral("기본")},
        {QStringLiteral("pointer"), QStringLiteral("호버")},
        {QStringLiteral("active"), QStringLiteral("클릭")},
        {QStringLiteral("wait"), QStringLiteral("대기")}};
    return names;
}

QColor SkinDetail::surfaceColor(const QString& background, const QPalette& palette) {
    if (background == QStringLiteral("밝게")) return Qt::white;
    if (background == QStringLiteral("어둡게")) return QColor::fromRgbF(0.16f, 0.16f, 0.16f);
    return palette.color(QPalette::Base);
}

SkinDetail::SkinDetail(AppStore& store, const Skin& skin, QWidget* parent)
    : SheetBase(parent), store_(store), skin_(skin) {
    setObjectName(QStringLiteral("sheet.skin"));
    setFixedSize(kWidth, kHeight);
    body()->setSpacing(0);
    auto* outer = qobject_cast<QVBoxLayout*>(layout());
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    // Header: the skin in the chosen state, its name and collection.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(12);
    headerArt_ = new SkinArt(skin_, 42, selectedState_);
    headerArt_->setObjectName(QStringLiteral("detail.headerArt"));
    header->addWidget(headerArt_);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    name_ = new QLabel;
    name_->setObjectName(QStringLiteral("detail.name"));
    name_->setFont(uiFont(13, QFont::DemiBold));
    collection_ = new QLabel;
    collection_->setObjectName(QStringLiteral("detail.collection"));
    makeSecondary(collection_, 11);
    names->addWidget(name_);
    names->addWidget(collection_);
    header->addLayout(names);
    header->addStretch(1);
    body()->addLayout(header);
    body()->addWidget(makeDivider());

    auto* scroll = scroll_ = new QScrollArea;
    scroll->setObjectName(QStringLiteral("detail.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detail.content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    description_ = new QLabel;
    description_->setObjectName(QStringLiteral("detail.description"));
    description_->setWordWrap(true);
    makeSecondary(description_, 12);
    column->addWidget(description_);

    // The four states.
    statesBox_ = new QGroupBox;
    statesBox_->setObjectName(QStringLiteral("detail.states"));
    auto* stateRow = new QHBoxLayout(statesBox_);
    stateRow->setContentsMargins(8, 8, 8, 8);
    stateRow->setSpacing(8);
    for (const auto& [state, label] : stateNames()) {
        auto* button = new StateButton;
        button->setObjectName(QStringLiteral("detail.state.") + state);
        auto* v = new QVBoxLayout(button);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(7);
        auto* surface = new PreviewSurface(104, 104, 6);
        auto* preview = new SkinHotspotPreview(skin_, state, 88, showHotspot_, surface);
        preview->move((104 - preview->width()) / 2, (104 - preview->height()) / 2);
        v->addWidget(surface, 0, Qt::AlignHCenter);
        auto* caption = new QHBoxLayout;
        caption->setSpacing(4);
        caption->addStretch(1);
        auto* text = new QLabel;
        text->setObjectName(QStringLiteral("detail.state.label"));
        text->setFont(uiFont(11));
        caption->addWidget(text);
        auto* check = new CheckMark;
        caption->addWidget(check);
        caption->addStretch(1);
        v->addLayout(caption);
        letMouseThrough(button);
        connect(button, &QAbstractButton::clicked, this, [this, s = state] { selectState(s); });
        stateRow->addWidget(button, 1);
        stateButtons_ << button;
        stateLabels_ << text;
        stateChecks_ << check;
        previews_ << preview;
        surfaces_ << surface;
    }
    column->addWidget(statesBox_);

    // Background and click point.
    auto* options = new QHBoxLayout;
    options->setSpacing(12);
    backgroundLabel_ = new QLabel;
    backgroundLabel_->setObjectName(QStringLiteral("detail.backgroundLabel"));
    backgroundPicker_ = new Picker;
    backgroundPicker_->setObjectName(QStringLiteral("detail.background"));
    backgroundPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A picker as wide as its longest choice, and never narrower than one that reads as a
    // picker ("System" alone left it a stub).
    backgroundPicker_->setMinimumWidth(kLeastPickerWidth);
    hotspot_ = new QCheckBox;
    hotspot_->setObjectName(QStringLiteral("detail.showHotspot"));
    // The title and the pop-up take 190 pixels, more where a language's title needs it.
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("detail.backgroundRow"));
    picker->setMinimumWidth(190);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(8);
    pickerRow->addWidget(backgroundLabel_);
    pickerRow->addWidget(backgroundPicker_, 1);
    options->addWidget(picker);
    options->addWidget(hotspot_);
    options->addStretch(1);
    column->addLayout(options);
    connect(backgroundPicker_, &Picker::picked, this, &SkinDetail::setBackground);
    connect(hotspot_, &QCheckBox::toggled, this, &SkinDetail::setShowHotspot);

    // The chosen state at three real sizes.
    sizesBox_ = new QGroupBox;
    sizesBox_->setObjectName(QStringLiteral("detail.sizes"));
    auto* sizeRow = new QHBoxLayout(sizesBox_);
    sizeRow->setContentsMargins(8, 8, 8, 8);
    sizeRow->setSpacing(18);
    for (int size : kSizes) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(8);
        auto* surface = new PreviewSurface(112, 84, 5);
        auto* preview = new SkinHotspotPreview(skin_, selectedState_, size, showHotspot_, surface);
        preview->move((112 - preview->width()) / 2, (84 - preview->height()) / 2);
        cell->addWidget(surface, 0, Qt::AlignHCenter | Qt::AlignBottom);
        // The size reads the same in every language.
        auto* label = new QLabel(QStringLiteral("%1px").arg(size));
        label->setObjectName(QStringLiteral("detail.size.%1").arg(size));
        makeSecondary(label, 11);
        label->setAlignment(Qt::AlignHCenter);
        cell->addWidget(label);
        sizeRow->addLayout(cell, 1);
        previews_ << preview;
        sizePreviews_ << preview;
        surfaces_ << surface;
    }
    column->addWidget(sizesBox_);

    auto* note = new QLabel;
    note->setObjectName(QStringLiteral("detail.note"));
    note->setWordWrap(true);
    makeSecondary(note, 11);
    texts_.add(note,
               QStringLiteral("위에서 상태를 고르면 세 가지 실제 크기에 함께 반영됩니다. 클릭 "
                              "기준점은 원본 좌표를 사용합니다."));
    column->addWidget(note);

    // The try-on of this skin, while the store runs it.
    tryOnRow_ = new QWidget;
    tryOnRow_->setObjectName(QStringLiteral("detail.tryOnRow"));
    auto* tryOnLayout = new QHBoxLayout(tryOnRow_);
    tryOnLayout->setContentsMargins(0, 0, 0, 0);
    tryOnLayout->setSpacing(10);
    tryOnBar_ = new QProgressBar;
    tryOnBar_->setObjectName(QStringLiteral("detail.tryOnProgress"));
    tryOnBar_->setRange(0, AppStore::kPreviewSeconds);
    tryOnBar_->setTextVisible(false);
    tryOnBar_->setFixedWidth(110);
    tryOnBar_->setFixedHeight(6);
    tryOnText_ = new QLabel;
    tryOnText_->setObjectName(QStringLiteral("detail.tryOnText"));
    makeSecondary(tryOnText_, 11);
    tryOnStop_ = new QPushButton;
    tryOnStop_->setObjectName(QStringLiteral("detail.tryOnStop"));
    tryOnStop_->setAutoDefault(false);
    texts_.add(tryOnStop_, QStringLiteral("끝내기"));
    tryOnLayout->addWidget(tryOnBar_);
    tryOnLayout->addWidget(tryOnText_);
    tryOnLayout->addStretch(1);
    tryOnLayout->addWidget(tryOnStop_);
    column->addWidget(tryOnRow_);
    column->addStretch(1);
    connect(tryOnStop_, &QPushButton::clicked, this, [this] { store_.stopPreview(); });

    scroll->setWidget(content);
    body()->addWidget(scroll, 1);
    body()->addWidget(makeDivider());

    // Bottom bar: close at the leading edge, try-on and apply at the trailing one.
    buttonRow()->setContentsMargins(16, 16, 16, 16);
    buttonRow()->setSpacing(8);
    close_ = new QPushButton;
    close_->setObjectName(QStringLiteral("detail.close"));
    close_->setAutoDefault(false);
    buttonRow()->insertWidget(0, close_);
    texts_.add(close_, QStringLiteral("닫기"));
    tryOn_ = addButton({}, QStringLiteral("detail.tryOn"));
    texts_.add(tryOn_, QStringLiteral("30초 입어 보기"));
    auto* apply = new MenuButton;
    apply->setObjectName(QStringLiteral("detail.apply"));
    buttonRow()->addWidget(apply);
    apply_ = apply;
    texts_.add(apply_, QStringLiteral("커서에 적용"));
    applyMenu_ = apply->dropMenu();
    applyMenu_->setObjectName(QStringLiteral("detail.applyMenu"));
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(tryOn_, &QPushButton::clicked, this, [this] { store_.beginPreview(skin_); });

    connect(&store_, &AppStore::previewSkinChanged, this, &SkinDetail::fillTryOn);
    connect(&store_, &AppStore::previewSecondsChanged, this, &SkinDetail::fillTryOn);
    connect(&store_, &AppStore::cursorsChanged, this, &SkinDetail::fillApplyMenu);
    // A language chosen while the sheet shows applies to it at once.
    connect(&store_, &AppStore::preferencesChanged, this, &SkinDetail::fill);
    fill();
    selectState(selectedState_);
    setBackground(background_);
}

void SkinDetail::changeEvent(QEvent* event) {
    SheetBase::changeEvent(event);
    // "시스템" is the control background of the look now shown.
    if (event->type() == QEvent::PaletteChange && !surfaces_.isEmpty()) setBackground(background_);
}

void SkinDetail::fill() {
    syncLanguage(store_);
    name_->setText(skin_.displayName());
    // The pictures' accessible names are the skin's name in the language now shown.
    headerArt_->setSkin(skin_);
    for (SkinHotspotPreview* p : previews_)
        p->art()->setSkin(skin_);
    collection_->setText(skinCollectionLabel(skin_));
    const QString description = skin_.displayDescription();
    description_->setText(description);
    description_->setVisible(!description.isEmpty());
    statesBox_->setTitle(AppText::localized(QStringLiteral("상태별 모양")));
    sizesBox_->setTitle(AppText::localized(QStringLiteral("실제 크기 비교")));
    for (int i = 0; i < stateNames().size(); ++i) {
        const QString label = AppText::localized(stateNames()[i].second);
        stateLabels_[i]->setText(label);
        stateButtons_[i]->setText(label);
        stateButtons_[i]->setAccessibleName(LF(QStringLiteral("{0} 상태 선택"), label));
    }
    backgroundLabel_->setText(AppText::localized(QStringLiteral("미리보기 배경")));
    backgroundPicker_->setAccessibleName(backgroundLabel_->text());
    QList<QPair<QString, QString>> backgrounds;
    for (const char* b : {"시스템", "밝게", "어둡게"}) {
        const QString key = QString::fromUtf8(b);
        backgrounds.append({AppText::localized(key), key});
    }
    backgroundPicker_->setChoices(backgrounds);
    backgroundPicker_->setCurrentValue(background_);
    hotspot_->setText(AppText::localized(QStringLiteral("클릭 기준점")));
    texts_.apply();
    for (SkinHotspotPreview* p : previews_)
        p->setShowHotspot(showHotspot_); // the marker's name follows the language
    fillApplyMenu();
    fillTryOn();
}

void SkinDetail::fillApplyMenu() {
    applyMenu_->clear();
    int index = 0;
    for (const CursorSlot& slot : store_.cursors()) {
        QAction* action = applyMenu_->addAction(asActionText(slot.shownName()));
        action->setObjectName(QStringLiteral("detail.apply.%1").arg(index++));
        connect(action, &QAction::triggered, this, [this, id = slot.id] {
            store_.apply(skin_, id);
            accept();
        });
    }
}

void SkinDetail::fillTryOn() {
    const auto& preview = store_.previewSkin();
    const bool mine = preview && preview->id == skin_.id;
    tryOnRow_->setVisible(mine);
    const bool started = mine && !tryOnShown_;
    tryOnShown_ = mine;
    if (!mine) return;
    // The row sits below the fold: a try-on just begun scrolls it into view once the new row
    // is laid out, and leaves the user's own scrolling alone after that.
    if (started)
        QTimer::singleShot(0, this, [this] {
            if (tryOnRow_->isVisible()) scroll_->ensureWidgetVisible(tryOnRow_, 0, 16);
        });
    tryOnBar_->setValue(store_.previewSeconds());
    tryOnText_->setText(LF(QStringLiteral("입어 보는 중 · {0}초"), store_.previewSeconds()));
}

void SkinDetail::selectState(const QString& state) {
    selectedState_ = state;
    headerArt_->setState(state);
    for (int i = 0; i < stateNames().size(); ++i) {
        const bool chosen = stateNames()[i].first == state;
        stateButtons_[i]->setChecked(chosen);
        stateChecks_[i]->setVisible(chosen);
    }
    for (SkinHotspotPreview* p : sizePreviews_)
        p->setState(state);
}

void SkinDetail::setBackground(const QString& background) {
    background_ = background;
    const QColor c = surfaceColor(background, palette());
    for (PreviewSurface* s : surfaces_)
        s->setColor(c);
}

void SkinDetail::setShowHotspot(bool show) {
    showHotspot_ = show;
    for (SkinHotspotPreview* p : previews_)
        p->setShowHotspot(show);
}

} // namespace lark::ui
