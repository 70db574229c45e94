#include "ui/pages/SkinChooser.h"

#include <optional>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/pages/SkinFilter.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {

namespace {

constexpr int kSkinIdRole = Qt::UserRole + 1;

// One skin as a list row: its picture, name and collection, and the description under them.
// The row lets every mouse event through, so clicks reach the list and select the item.
QWidget* skinRow(const Skin& skin) {
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 5, 8, 5);
    h->setSpacing(12);
    h->addWidget(new SkinArt(skin, 36, QStringLiteral("default")), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* name = new QLabel(skin.displayName());
    name->setObjectName(QStringLiteral("chooser.row.name"));
    name->setFont(uiFont(13, QFont::Medium));
    auto* collection = new QLabel(skinCollectionLabel(skin));
    collection->setObjectName(QStringLiteral("chooser.row.collection"));
    makeSecondary(collection, 11);
    line->addWidget(name);
    line->addWidget(collection, 0, Qt::AlignBaseline);
    line->addStretch(1);
    texts->addLayout(line);
    const QString description = skin.displayDescription();
    if (!description.isEmpty()) {
        auto* text = new QLabel(description);
        text->setObjectName(QStringLiteral("chooser.row.description"));
        makeSecondary(text, 11);
        text->setWordWrap(true);
        text->setMaximumHeight(2 * text->fontMetrics().lineSpacing());
        texts->addWidget(text);
    }
    h->addLayout(texts, 1);
    row->setAccessibleName(
        LF(QStringLiteral("{0}, {1}"), skin.displayName(), skinCollectionLabel(skin)));
    return row;
}

class SkinChooserSheet : public SheetBase {
public:
    SkinChooserSheet(AppStore& store, std::optional<qint64> selectedId,
                     std::function<void(const QString&)> onSelect, QWidget* parent)
        : SheetBase(parent), store_(store), selectedId_(selectedId),
          onSelect_(std::move(onSelect)) {
        setObjectName(QStringLiteral("sheet.skinChooser"));
        setFixedSize(kWidth, 560);
        body()->setSpacing(0);

        header_ = new SheetHeader(QStringLiteral("스킨 선택"),
                                  QStringLiteral("{0}개 컬렉션의 {1}가지 스킨을 모두 살펴보세요."));
        body()->addWidget(header_);

        auto* filters = new QHBoxLayout;
        filters->setContentsMargins(20, 0, 20, 12);
        filters->setSpacing(10);
        search_ = new QLineEdit;
        search_->setObjectName(QStringLiteral("chooser.search"));
        search_->setClearButtonEnabled(true);
        collection_ = new Picker;
        collection_->setObjectName(QStringLiteral("chooser.collection"));
        collection_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        collection_->setFixedWidth(165);
        filters->addWidget(search_, 1);
        filters->addWidget(collection_);
        body()->addLayout(filters);
        body()->addWidget(makeDivider());

        list_ = new QListWidget;
        list_->setObjectName(QStringLiteral("chooser.list"));
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setFrameShape(QFrame::NoFrame);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        washHighlight();
        body()->addWidget(list_, 1);
        empty_ = new QLabel;
        empty_->setObjectName(QStringLiteral("chooser.empty"));
        makeSecondary(empty_, 13);
        empty_->setContentsMargins(28, 12, 28, 12);
        empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        empty_->hide();
        body()->addWidget(empty_, 1);
        body()->addWidget(makeDivider());

        // The footer: the count at the leading edge of the button row.
        count_ = new QLabel;
        count_->setObjectName(QStringLiteral("chooser.count"));
        makeSecondary(count_, 11);
        buttonRow()->insertWidget(0, count_);
        buttonRow()->setContentsMargins(16, 0, 16, 0);
        buttonRow()->setSpacing(8);
        layout()->setSpacing(16);
        cancel_ = addButton({}, QStringLiteral("chooser.cancel"));
        choose_ = addButton({}, QStringLiteral("chooser.choose"), true);

        connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
            filter_.search = text;
            fillList();
        });
        connect(collection_, &Picker::picked, this, [this](const QString& value) {
            filter_.category = value;
            fillList();
        });
        connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
            const auto items = list_->selectedItems();
            if (items.isEmpty() || !items.first()->data(kSkinIdRole).isValid()) return;
            selectedId_ = items.first()->data(kSkinIdRole).toLongLong();
            updateChoose();
        });
        connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            if (item->data(kSkinIdRole).isValid()) choose(item->data(kSkinIdRole).toLongLong());
        });
        connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
        connect(choose_, &QPushButton::clicked, this, [this] {
            if (const auto skin = selectedSkin()) choose(skin->id);
        });
        // A language chosen while the sheet shows applies to it at once.
        connect(&store_, &AppStore::preferencesChanged, this, [this] { fill(); });
        fill();
        // The caller's skin is in view and the list takes the arrow keys from the start.
        if (list_->currentItem()) list_->scrollToItem(list_->currentItem());
        list_->setFocus();
    }

protected:
    void changeEvent(QEvent* event) override {
        SheetBase::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && list_) washHighlight();
    }

private:
    // A light wash of the tint marks the highlighted row, so its grey lines stay legible; it
    // is mixed again when the look changes.
    void washHighlight() {
        QPalette pal = list_->palette();
        const QColor base = palette().color(QPalette::Base);
        const QColor tint = tintColor();
        const QColor wash = QColor::fromRgbF(base.redF() * 0.78f + tint.redF() * 0.22f,
                                             base.greenF() * 0.78f + tint.greenF() * 0.22f,
                                             base.blueF() * 0.78f + tint.blueF() * 0.22f);
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::Highlight, wash);
            pal.setColor(group, QPalette::HighlightedText, palette().color(group, QPalette::Text));
        }
        list_->setPalette(pal);
    }

    void fill() {
        syncLanguage(store_);
        header_->retranslate();
        header_->subtitle()->setText(
            LF(QStringLiteral("{0}개 컬렉션의 {1}가지 스킨을 모두 살펴보세요."),
               store_.collections().size(), store_.skins().size()));
        search_->setPlaceholderText(AppText::localized(QStringLiteral("이름, 컬렉션, 설명 검색")));
        search_->setAccessibleName(AppText::localized(QStringLiteral("스킨 검색")));
        collection_->setAccessibleName(AppText::localized(QStringLiteral("컬렉션")));
        list_->setAccessibleName(AppText::localized(QStringLiteral("스킨 선택")));
        QList<QPair<QString, QString>> choices{
            {AppText::localized(SkinFilter::kAll), SkinFilter::kAll}};
        for (const SkinCollection& c : store_.collections())
            choices.append({collectionLabel(c), c.id});
        collection_->setChoices(choices);
        collection_->setCurrentValue(filter_.category);
        cancel_->setText(AppText::localized(QStringLiteral("취소")));
        choose_->setText(AppText::localized(QStringLiteral("이 스킨 선택")));
        empty_->setText(AppText::localized(QStringLiteral("일치하는 스킨이 없습니다.")));
        fillList();
    }

    void fillList() {
        results_ = filterSkins(store_.skins(), filter_);
        const QSignalBlocker block(list_);
        list_->clear();
        // With nothing to list, the list's place holds the line saying so.
        list_->setVisible(!results_.isEmpty());
        empty_->setVisible(results_.isEmpty());
        for (const Skin& skin : results_) {
            auto* item = new QListWidgetItem(list_);
            item->setData(kSkinIdRole, skin.id);
            QWidget* row = skinRow(skin);
            item->setData(Qt::AccessibleTextRole, row->accessibleName());
            // Rows are as tall as their text at the list's width: one line of description
            // or two, never a guess.
            const int width = kWidth - list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            item->setSizeHint(QSize(width, row->heightForWidth(width)));
            list_->setItemWidget(item, row);
            if (selectedId_ == skin.id) {
                list_->setCurrentItem(item);
                item->setSelected(true);
            }
        }
        count_->setText(LF(QStringLiteral("{0}개 표시"), results_.size()));
        updateChoose();
    }

    // The highlighted skin while it is among the results; a filter that hides it keeps the
    // highlight for when the filter is widened again.
    std::optional<Skin> selectedSkin() const {
        if (!selectedId_) return std::nullopt;
        for (const Skin& s : results_)
            if (s.id == *selectedId_) return s;
        return std::nullopt;
    }

    void updateChoose() { choose_->setEnabled(selectedSkin().has_value()); }

    void choose(qint64 skinId) {
        // The caller may close or delete the sheet while it reacts: the callback is taken out
        // first, and the sheet closes itself only if it is still there.
        const QPointer<QDialog> self(this);
        auto onSelect = onSelect_;
        if (onSelect) onSelect(QString::number(skinId));
        if (self) accept();
    }

    static constexpr int kWidth = 620;
    AppStore& store_;
    std::optional<qint64> selectedId_;
    std::function<void(const QString&)> onSelect_;
    SkinFilter filter_;
    QList<Skin> results_;
    SheetHeader* header_ = nullptr;
    QLineEdit* search_ = nullptr;
    Picker* collection_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* choose_ = nullptr;
};

} // namespace

SheetBase* openSkinChooser(AppStore& store, const QString& selectedId,
                           std::function<void(const QString& skinId)> onSelect, QWidget* parent) {
    bool ok = false;
    const qint64 id = selectedId.toLongLong(&ok);
    auto* sheet = new SkinChooserSheet(store, ok ? std::optional<qint64>(id) : std::nullopt,
                                       std::move(onSelect), parent);
    sheet->open();
    return sheet;
}

} // namespace lark::ui
