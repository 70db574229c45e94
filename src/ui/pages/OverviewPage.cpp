#include "ui/pages/OverviewPage.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/pages/CursorEditor.h"
#include "ui/pages/DestructiveButton.h"
#include "ui/SkinArt.h"
#include "ui/Symbols.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

QString loc(const char* key) {
    return AppText::localized(QString::fromUtf8(key));
}

constexpr int kSizes[] = {32, 48, 64};

// A section row of a label at the leading edge and `control` at the trailing edge; the
// label's text is set by the fill.
QLabel* labelledRow(FormSection* section, QWidget* control) {
    return section->addRow(QString(), control)->label();
}

} // namespace

int OverviewPage::opacityPercent(double opacity) {
    if (!std::isfinite(opacity)) return 0;
    return static_cast<int>(std::trunc(opacity * 100));
}

OverviewPage::OverviewPage(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(uiFont(kBodyPx));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    form_ = new FormPage;
    form_->setObjectName(QStringLiteral("overview.form"));
    v->addWidget(form_);

    // ---- header
    header_ = form_->addSection();
    auto* intro = new QWidget;
    auto* ih = new QHBoxLayout(intro);
    ih->setContentsMargins(0, 4, 0, 4);
    ih->setSpacing(14);
    ih->addWidget(new LogoView(46));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("overview.title"));
    title_->setFont(uiFont(17, QFont::DemiBold));
    subtitle_ = new QLabel;
    subtitle_->setObjectName(QStringLiteral("overview.subtitle"));
    subtitle_->setWordWrap(true);
    makeSecondary(subtitle_, 12);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    ih->addLayout(texts, 1);
    header_->addRow(intro);
    summon_ = new Switch;
    summon_->setObjectName(QStringLiteral("overview.summon"));
    summonLabel_ = labelledRow(header_, summon_);
    // The shortcut reads the same whatever keys the configuration holds.
    auto* keys = new KeyCaps(QStringLiteral("Ctrl+Alt+M"));
    keys->setObjectName(QStringLiteral("overview.summonKeys"));
    keysLabel_ = labelledRow(header_, keys);
    connect(summon_, &Switch::clicked, this, [this](bool on) { store_.setSummoned(on); });

    // ---- the slots
    slots_ = form_->addSection();
    slots_->setObjectName(QStringLiteral("overview.slots"));
    auto* rowsHolder = new QWidget;
    rowsHolder->setObjectName(QStringLiteral("overview.rows"));
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    slots_->addRow(rowsHolder);
    auto* bottom = new QWidget;
    auto* bh = new QHBoxLayout(bottom);
    bh->setContentsMargins(0, 4, 0, 4);
    add_ = new QPushButton;
    add_->setObjectName(QStringLiteral("overview.add"));
    add_->setAutoDefault(false);
    bh->addWidget(add_);
    bh->addStretch(1);
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("overview.count"));
    makeSecondary(count_);
    bh->addWidget(count_);
    slots_->addRow(bottom);
    connect(add_, &QPushButton::clicked, this, [this] { store_.addCursor(); });

    // ---- the selected cursor
    selected_ = new SelectedCursorSection(store_);
    form_->addWidget(selected_);
    connect(selected_, &SelectedCursorSection::editRequested, this, &OverviewPage::openEditor);

    // ---- how the cursors are drawn
    look_ = form_->addSection();
    size_ = new SegmentedControl;
    size_->setObjectName(QStringLiteral("overview.size"));
    // These read the same in every language.
    size_->setLabels({QStringLiteral("32px"), QStringLiteral("48px"), QStringLiteral("64px")});
    size_->setFixedWidth(200);
    sizeLabel_ = labelledRow(look_, size_);
    auto* opacityBox = new QWidget;
    auto* oh = new QHBoxLayout(opacityBox);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setSpacing(10);
    opacity_ = new StepSlider(0.1, 1.0, 0.05);
    opacity_->setObjectName(QStringLiteral("overview.opacity"));
    opacity_->setFixedWidth(150);
    oh->addWidget(opacity_);
    percent_ = new QLabel;
    percent_->setObjectName(QStringLiteral("overview.opacityPercent"));
    percent_->setFixedWidth(35);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    oh->addWidget(percent_);
    opacityLabel_ = labelledRow(look_, opacityBox);
    ripple_ = new Switch;
    ripple_->setObjectName(QStringLiteral("overview.ripple"));
    rippleLabel_ = labelledRow(look_, ripple_);

    // Each write reads the preferences as they are now and changes one field.
    auto write = [this](auto change) { store_.updatePreferences(change); };
    connect(size_, &SegmentedControl::activated, this, [write](int index) {
        if (index < 0 || index >= 3) return;
        write([&](Preferences& p) { p.cursorSize = kSizes[index]; });
    });
    connect(opacity_, &StepSlider::picked, this,
            [write](double value) { write([&](Preferences& p) { p.inactiveOpacity = value; }); });
    connect(ripple_, &Switch::clicked, this,
            [write](bool on) { write([&](Preferences& p) { p.clickRipple = on; }); });

    // ---- a running try-on
    preview_ = form_->addSection();
    preview_->setObjectName(QStringLiteral("overview.preview"));
    auto* previewRow = new QWidget;
    auto* ph = new QHBoxLayout(previewRow);
    ph->setContentsMargins(0, 4, 0, 4);
    previewArt_ = new SkinArt(store_.skins().first(), 32);
    ph->addWidget(previewArt_);
    previewName_ = new QLabel;
    previewName_->setObjectName(QStringLiteral("overview.preview.name"));
    ph->addWidget(previewName_);
    ph->addStretch(1);
    previewSeconds_ = new QLabel;
    previewSeconds_->setObjectName(QStringLiteral("overview.preview.seconds"));
    makeSecondary(previewSeconds_, kBodyPx);
    ph->addWidget(previewSeconds_);
    previewStop_ = new QPushButton;
    previewStop_->setObjectName(QStringLiteral("overview.preview.stop"));
    previewStop_->setAutoDefault(false);
    ph->addWidget(previewStop_);
    preview_->addRow(previewRow);
    connect(previewStop_, &QPushButton::clicked, this, [this] { store_.stopPreview(); });

    connect(&store_, &AppStore::cursorsChanged, this, &OverviewPage::fill);
    connect(&store_, &AppStore::activeIDChanged, this, &OverviewPage::fill);
    connect(&store_, &AppStore::summonedChanged, this, &OverviewPage::fill);
    connect(&store_, &AppStore::preferencesChanged, this, &OverviewPage::fill);
    connect(&store_, &AppStore::displayLabelsChanged, this, &OverviewPage::fill);
    connect(&store_, &AppStore::previewSkinChanged, this, &OverviewPage::fillPreview);
    connect(&store_, &AppStore::previewSecondsChanged, this, &OverviewPage::fillPreview);
    fill();
}

void OverviewPage::fill() {
    syncLanguage(store_);
    title_->setText(loc("라크스핀들"));
    subtitle_->setText(loc("이 컴퓨터에서 사용할 커서와 표시 방법을 설정합니다."));
    summonLabel_->setText(loc("라크스핀들 사용"));
    {
        const QSignalBlocker block(summon_);
        summon_->setChecked(store_.summoned());
        summon_->setText(loc("라크스핀들 사용"));
    }
    keysLabel_->setText(loc("커서 부르기 단축키"));

    slots_->setHeader(loc("내 커서"));
    fillRows();
    add_->setText(loc("커서 추가"));
    add_->setIcon(symbolIcon(QStringLiteral("plus")));
    add_->setEnabled(store_.cursors().size() <= 8);
    count_->setText(LF(QStringLiteral("{0}/9개"), store_.cursors().size()));

    const auto active = store_.activeID();
    const bool hasSelected = active && slotIndex(store_, *active);
    if (hasSelected) selected_->showSlot(*active);
    selected_->setVisible(hasSelected);

    look_->setHeader(loc("표시"));
    const Preferences& p = store_.preferences();
    sizeLabel_->setText(loc("커서 크기"));
    int sizeIndex = -1;
    for (int i = 0; i < 3; ++i)
        if (p.cursorSize == kSizes[i]) sizeIndex = i;
    size_->setCurrentIndex(sizeIndex);
    opacityLabel_->setText(loc("다른 커서의 불투명도"));
    opacity_->setAccessibleName(opacityLabel_->text());
    opacity_->setStepValue(p.inactiveOpacity);
    percent_->setText(QString::number(opacityPercent(p.inactiveOpacity)) + QLatin1Char('%'));
    rippleLabel_->setText(loc("클릭할 때 물결 표시"));
    {
        const QSignalBlocker block(ripple_);
        ripple_->setChecked(p.clickRipple);
        ripple_->setText(loc("클릭할 때 물결 표시"));
    }
    fillPreview();
}

// The rows are made again only when slots come, go or change places, so a pull that only
// moves a cursor to another window leaves an open menu where it is.
void OverviewPage::fillRows() {
    const QList<CursorSlot>& list = store_.cursors();
    bool sameSlots = slotRows_.size() == list.size();
    for (qsizetype i = 0; sameSlots && i < list.size(); ++i)
        sameSlots = slotRows_[i].id == list[i].id;
    if (!sameSlots) buildRows();

    const QColor muted = secondaryColor();
    QColor faint = muted;
    faint.setAlphaF(0.35);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const CursorSlot& slot = list[i];
        const SlotRow& r = slotRows_[i];
        const bool isActive = store_.activeID() == slot.id;
        r.art->setSkin(store_.skin(slot.skinID));
        r.choose->setAccessibleName(slot.shownName());
        r.name->setText(slot.shownName());
        r.target->setText(AppText::localized(slot.target));
        r.display->setText(AppText::localized(slot.display));
        const QString symbol =
            isActive ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        r.mark->setProperty("symbol", symbol);
        r.mark->setPixmap(
            symbolPixmap(symbol, 16, isActive ? tintColor() : faint, devicePixelRatioF()));
        r.more->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), muted));
        r.more->setToolTip(slot.shownName());
        r.more->setAccessibleName(LF(QStringLiteral("{0} 메뉴"), slot.shownName()));
        r.edit->setText(loc("커서 편집…"));
        r.skin->setText(loc("스킨 변경…"));
        r.remove->setText(loc("커서 삭제"));
        r.remove->setEnabled(list.size() >= 2);
    }
}

void OverviewPage::buildRows() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // The row may be the sender of the click that changed the list.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    slotRows_.clear();
    const QList<CursorSlot>& list = store_.cursors();
    for (int i = 0; i < list.size(); ++i) {
        SlotRow r;
        r.id = list[i].id;
        const QUuid id = r.id;
        const QString n = QString::number(i);
        if (i > 0) rows_->addWidget(makeDivider(QPalette::Midlight));

        r.row = new QWidget;
        r.row->setObjectName(QStringLiteral("overview.row.") + n);
        auto* rh = new QHBoxLayout(r.row);
        rh->setContentsMargins(0, 3, 0, 3);
        rh->setSpacing(8);

        r.choose = new QPushButton;
        r.choose->setObjectName(QStringLiteral("overview.slot.") + n);
        r.choose->setFlat(true);
        r.choose->setAutoDefault(false);
        r.choose->setCursor(Qt::PointingHandCursor);
        r.choose->setFixedHeight(40);
        auto* ch = new QHBoxLayout(r.choose);
        ch->setContentsMargins(4, 0, 4, 0);
        ch->setSpacing(10);
        r.art = new SkinArt(store_.skin(list[i].skinID), 30);
        ch->addWidget(r.art);
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        r.name = new QLabel;
        r.name->setObjectName(QStringLiteral("overview.slotName"));
        r.target = new QLabel;
        r.target->setObjectName(QStringLiteral("overview.slotTarget"));
        makeSecondary(r.target);
        names->addWidget(r.name);
        names->addWidget(r.target);
        ch->addLayout(names);
        ch->addStretch(1);
        r.display = new QLabel;
        r.display->setObjectName(QStringLiteral("overview.slotDisplay"));
        makeSecondary(r.display);
        ch->addWidget(r.display);
        r.mark = new QLabel;
        r.mark->setObjectName(QStringLiteral("overview.slotMark"));
        ch->addWidget(r.mark);
        connect(r.choose, &QPushButton::clicked, this, [this, id] {
            if (slotIndex(store_, id)) store_.setActiveID(id);
        });
        rh->addWidget(r.choose, 1);

        r.more = new QToolButton;
        r.more->setObjectName(QStringLiteral("overview.slotMore.") + n);
        r.more->setAutoRaise(true);
        r.more->setFixedWidth(22);
        auto* menu = new QMenu(r.more);
        menu->setObjectName(QStringLiteral("overview.slotMenu.") + n);
        r.edit = menu->addAction(QString());
        r.edit->setObjectName(QStringLiteral("overview.slotMenu.edit"));
        r.skin = menu->addAction(QString());
        r.skin->setObjectName(QStringLiteral("overview.slotMenu.skin"));
        menu->addSeparator();
        r.remove = menu->addAction(QString());
        r.remove->setObjectName(QStringLiteral("overview.slotMenu.delete"));
        makeDestructive(r.remove, menu);
        connect(r.edit, &QAction::triggered, this, [this, id] { openEditor(id); });
        connect(r.skin, &QAction::triggered, this, [this, id] {
            if (!slotIndex(store_, id)) return;
            store_.setActiveID(id);
            store_.setPage(AppPage::library);
        });
        connect(r.remove, &QAction::triggered, this, [this, id] { store_.removeCursor(id); });
        // Shown without a nested event loop, like the sheets.
        QToolButton* more = r.more;
        connect(more, &QToolButton::clicked, menu,
                [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
        rh->addWidget(r.more);
        rows_->addWidget(r.row);
        slotRows_ << r;
    }
}

void OverviewPage::fillPreview() {
    const auto& skin = store_.previewSkin();
    preview_->setVisible(skin.has_value());
    if (!skin) return;
    preview_->setHeader(loc("스킨 미리보기"));
    previewArt_->setSkin(*skin);
    previewName_->setText(skin->displayName());
    previewSeconds_->setText(LF(QStringLiteral("{0}초 남음"), store_.previewSeconds()));
    previewStop_->setText(loc("끝내기"));
}

void OverviewPage::openEditor(const QUuid& id) {
    if (editor_) return;
    const auto index = slotIndex(store_, id);
    if (!index) return;
    editor_ = new CursorEditor(store_, store_.cursors()[*index], this);
    // Closed is gone, even before the sheet is deleted.
    connect(editor_, &QDialog::finished, this, [this] { editor_ = nullptr; });
    editor_->open();
}

} // namespace lark::ui
