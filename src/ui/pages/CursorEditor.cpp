#include "ui/pages/CursorEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

const QString kNotPinned = QStringLiteral("고정 안 함");

QString loc(const QString& key) {
    return AppText::localized(key);
}

} // namespace

QList<QPair<QString, QString>> skinChoices(const AppStore& store) {
    QList<QPair<QString, QString>> out;
    for (const Skin& s : store.skins())
        out << qMakePair(s.displayName(), QString::number(s.id));
    return out;
}

QList<QPair<QString, QString>> displayChoices(const AppStore& store) {
    QList<QPair<QString, QString>> out;
    for (const QString& label : store.displayLabels())
        out << qMakePair(label, label);
    // The stored value stays the Korean text in every language.
    out << qMakePair(loc(kNotPinned), kNotPinned);
    return out;
}

QList<QPair<QString, QString>> colorChoices() {
    static const char* names[] = {"분홍색", "파란색", "초록색", "주황색", "보라색"};
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < 5; ++i)
        out << qMakePair(loc(QString::fromUtf8(names[i])), QString::number(i));
    return out;
}

std::optional<qsizetype> slotIndex(const AppStore& store, const QUuid& id) {
    const auto& list = store.cursors();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    return std::nullopt;
}

bool changeSlot(AppStore& store, const QUuid& id, const std::function<void(CursorSlot&)>& change) {
    const auto index = slotIndex(store, id);
    if (!index) return false;
    QList<CursorSlot> list = store.cursors();
    change(list[*index]);
    if (list != store.cursors()) store.setCursors(list);
    return true;
}

// ---- the section

SelectedCursorSection::SelectedCursorSection(AppStore& store, QWidget* parent)
    : FormSection(QString(), parent), store_(store) {
    setObjectName(QStringLiteral("overview.selected"));
    auto row = [this](const char* key, QWidget* control) {
        labels_ << qMakePair(addRow(QString(), control)->label(), QString::fromUtf8(key));
    };

    auto* nameBox = new QWidget;
    auto* h = new QHBoxLayout(nameBox);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    name_ = new QLabel;
    name_->setObjectName(QStringLiteral("overview.selected.name"));
    makeSecondary(name_, kBodyPx);
    h->addWidget(name_);
    edit_ = new QPushButton;
    edit_->setObjectName(QStringLiteral("overview.selected.edit"));
    edit_->setAutoDefault(false);
    edit_->setFont(uiFont(kSecondaryPx));
    h->addWidget(edit_);
    row("이름", nameBox);

    skin_ = new Picker;
    skin_->setObjectName(QStringLiteral("overview.selected.skin"));
    row("스킨", skin_);
    display_ = new Picker;
    display_->setObjectName(QStringLiteral("overview.selected.display"));
    row("고정 모니터", display_);
    color_ = new Picker;
    color_->setObjectName(QStringLiteral("overview.selected.color"));
    row("이름표 색상", color_);

    connect(edit_, &QPushButton::clicked, this, [this] {
        if (slotIndex(store_, id_)) emit editRequested(id_);
    });
    connect(skin_, &Picker::picked, this, [this](const QString& v) {
        const qint64 skin = v.toLongLong();
        bool changed = false;
        changeSlot(store_, id_, [&](CursorSlot& s) {
            changed = s.skinID != skin;
            s.skinID = skin;
        });
        // Another skin for the slot ends a try-on, which would otherwise cover it.
        if (changed) store_.stopPreview();
    });
    connect(display_, &Picker::picked, this, [this](const QString& v) {
        changeSlot(store_, id_, [&](CursorSlot& s) { s.display = v; });
    });
    connect(color_, &Picker::picked, this, [this](const QString& v) {
        changeSlot(store_, id_, [&](CursorSlot& s) { s.colorIndex = v.toLongLong(); });
    });
}

void SelectedCursorSection::showSlot(const QUuid& id) {
    id_ = id;
    setHeader(loc(QStringLiteral("선택한 커서")));
    for (const auto& [label, key] : std::as_const(labels_))
        label->setText(loc(key));
    edit_->setText(loc(QStringLiteral("편집…")));
    skin_->setChoices(skinChoices(store_));
    display_->setChoices(displayChoices(store_));
    color_->setChoices(colorChoices());
    const auto index = slotIndex(store_, id);
    if (!index) return;
    const CursorSlot& slot = store_.cursors()[*index];
    name_->setText(slot.shownName());
    skin_->setCurrentValue(QString::number(slot.skinID));
    display_->setCurrentValue(slot.display);
    color_->setCurrentValue(QString::number(slot.colorIndex));
}

// ---- the editor

CursorEditor::CursorEditor(AppStore& store, const CursorSlot& slot, QWidget* parent)
    : SheetBase(parent), store_(store), id_(slot.id), originalName_(slot.shownName()),
      originalSkin_(slot.skinID), originalDisplay_(slot.display), originalColor_(slot.colorIndex),
      skin_(slot.skinID), display_(slot.display), color_(slot.colorIndex) {
    setObjectName(QStringLiteral("sheet.cursorEditor"));
    setFixedWidth(kWidth);
    setFont(uiFont(kBodyPx));
    body()->setSpacing(0);
    header_ = new SheetHeader(QStringLiteral("커서 편집"),
                              QStringLiteral("이름, 모양과 고정할 모니터를 설정합니다."),
                              QStringLiteral("cursorarrow"));
    body()->addWidget(header_);

    auto* formArea = new QWidget;
    formArea->setObjectName(QStringLiteral("editor.form"));
    formArea->setFixedHeight(kFormHeight);
    auto* fv = new QVBoxLayout(formArea);
    fv->setContentsMargins(20, 0, 20, 0);
    auto* form = new FormSection;
    fv->addWidget(form);
    fv->addStretch(1);
    auto row = [&](const char* key, QWidget* control) {
        labels_ << qMakePair(form->addRow(QString(), control)->label(), QString::fromUtf8(key));
    };
    name_ = new QLineEdit(slot.shownName());
    name_->setObjectName(QStringLiteral("editor.name"));
    name_->setMinimumWidth(220);
    row("이름", name_);
    skinPicker_ = new Picker;
    skinPicker_->setObjectName(QStringLiteral("editor.skin"));
    row("스킨", skinPicker_);
    displayPicker_ = new Picker;
    displayPicker_->setObjectName(QStringLiteral("editor.display"));
    row("고정 모니터", displayPicker_);
    colorPicker_ = new Picker;
    colorPicker_->setObjectName(QStringLiteral("editor.color"));
    row("이름표 색상", colorPicker_);
    body()->addWidget(formArea);

    buttonRow()->setContentsMargins(16, 0, 16, 0);
    cancel_ = addButton(QString(), QStringLiteral("editor.cancel"));
    save_ = addButton(QString(), QStringLiteral("editor.save"), true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &CursorEditor::save);
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& t) { save_->setEnabled(!t.trimmed().isEmpty()); });

    // The pickers change the working copy only.
    connect(skinPicker_, &Picker::picked, this,
            [this](const QString& v) { skin_ = v.toLongLong(); });
    connect(displayPicker_, &Picker::picked, this, [this](const QString& v) { display_ = v; });
    connect(colorPicker_, &Picker::picked, this,
            [this](const QString& v) { color_ = v.toLongLong(); });

    connect(&store_, &AppStore::preferencesChanged, this, &CursorEditor::fill);
    connect(&store_, &AppStore::displayLabelsChanged, this, &CursorEditor::fill);
    fill();
}

void CursorEditor::fill() {
    syncLanguage(store_);
    header_->retranslate();
    for (const auto& [label, key] : std::as_const(labels_))
        label->setText(loc(key));
    skinPicker_->setChoices(skinChoices(store_));
    skinPicker_->setCurrentValue(QString::number(skin_));
    displayPicker_->setChoices(displayChoices(store_));
    displayPicker_->setCurrentValue(display_);
    colorPicker_->setChoices(colorChoices());
    colorPicker_->setCurrentValue(QString::number(color_));
    cancel_->setText(loc(QStringLiteral("취소")));
    save_->setText(loc(QStringLiteral("저장")));
    save_->setEnabled(!name_->text().trimmed().isEmpty());
}

void CursorEditor::save() {
    const QString name = AppStore::firstCharacters(name_->text().trimmed(), kMaxNameCharacters);
    if (name.isEmpty()) return;
    // The slot as it is now: the engine may have bound, moved or re-pinned it meanwhile, and a
    // slot removed meanwhile is not brought back.
    changeSlot(store_, id_, [&](CursorSlot& s) {
        if (name != originalName_) {
            // A typed name stays the same in every language.
            s.name = name;
            s.defaultNameKey.reset();
            s.defaultNameNumber.reset();
        }
        if (skin_ != originalSkin_) s.skinID = skin_;
        if (display_ != originalDisplay_) s.display = display_;
        if (color_ != originalColor_) s.colorIndex = color_;
    });
    accept();
}

} // namespace lark::ui
