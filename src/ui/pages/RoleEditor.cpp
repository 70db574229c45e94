#include "ui/pages/RoleEditor.h"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "core/EngineBridge.h"
#include "engine/AppText.h"
#include "engine/PlainText.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "ui/Controls.h"
#include "ui/pages/DestructiveButton.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

QString loc(const QString& key) {
    return AppText::localized(key);
}

bool blank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Tabs and spaces off both ends; line breaks stay, as typed.
QString trimBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QString rankHelp(AutoRole::Rank rank) {
    switch (rank) {
    case AutoRole::Rank::lead:
        return QStringLiteral("같은 창을 먼저 씁니다. 사람이 쓰는 창은 비켜 줍니다.");
    case AutoRole::Rank::assist:
        return QStringLiteral("주 커서와 사람이 쓰는 창은 비켜 줍니다.");
    case AutoRole::Rank::watch:
        break;
    }
    return QStringLiteral("움직이고 볼 수만 있습니다. 누르거나 입력하지 못합니다.");
}

} // namespace

QStringList RoleEditorSheet::parseApps(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = trimBlanks(piece);
        if (!name.isEmpty()) out << name;
    }
    return out;
}

QStringList RoleEditorSheet::runningApps() {
    const int32_t own = platform::workspace().ownPid();
    // An application the user works in has an ordinary window; helpers and daemons have
    // none. Without a window list every running application counts.
    std::optional<std::set<int64_t>> windowed;
    if (const auto windows = platform::windowList().onScreenWindows()) {
        windowed.emplace();
        for (const platform::WindowInfo& w : *windows)
            if (w.ownerPid && w.layer.value_or(-1) == 0) windowed->insert(*w.ownerPid);
    }
    std::vector<QString> names;
    for (const platform::RunningApp& app : platform::workspace().runningApplications()) {
        if (app.pid == own || app.name.isEmpty()) continue;
        if (windowed && !windowed->count(app.pid)) continue;
        names.push_back(app.name.normalized(QString::NormalizationForm_C));
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const QList<uint> x = a.toUcs4();
        const QList<uint> y = b.toUcs4();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return QStringList(names.begin(), names.end());
}

RoleEditorSheet::RoleEditorSheet(AppStore& store, const AutoRole& role, QWidget* parent)
    : SheetBase(parent), store_(store), role_(role) {
    setObjectName(QStringLiteral("sheet.roleEditor"));
    setFixedSize(kWidth, kHeight);
    setFont(uiFont(kBodyPx));

    auto* form = new FormPage;
    form->setObjectName(QStringLiteral("editor.form"));
    // Tighter than a page, so the whole form fits the sheet in both languages.
    form->column()->setContentsMargins(20, 12, 20, 4);
    form->column()->setSpacing(12);
    body()->addWidget(form);
    auto row = [&](FormSection* s, const char* label, QWidget* control) {
        addRow(s, texts_, label, control);
    };

    auto* top = form->addSection();
    name_ = new QLineEdit(role_.name);
    name_->setObjectName(QStringLiteral("editor.name"));
    name_->setMinimumWidth(240);
    row(top, "이름", name_);
    rank_ = new SegmentedControl;
    rank_->setObjectName(QStringLiteral("editor.rank"));
    rank_->setMinimumWidth(240);
    row(top, "지위", rank_);
    rankHelp_ = new QLabel;
    rankHelp_->setObjectName(QStringLiteral("editor.rankHelp"));
    rankHelp_->setWordWrap(true);
    makeSecondary(rankHelp_);
    top->addRow(rankHelp_);

    permissions_ = form->addSection();
    permissions_->setObjectName(QStringLiteral("editor.permissions"));
    texts_.add(permissions_, QStringLiteral("권한"));
    canClick_ = new Switch;
    canClick_->setObjectName(QStringLiteral("editor.canClick"));
    row(permissions_, "클릭·끌기", canClick_);
    canType_ = new Switch;
    canType_->setObjectName(QStringLiteral("editor.canType"));
    row(permissions_, "글자 입력·단축키", canType_);
    canScroll_ = new Switch;
    canScroll_->setObjectName(QStringLiteral("editor.canScroll"));
    row(permissions_, "스크롤", canScroll_);

    auto* scope = form->addSection();
    texts_.add(scope, QStringLiteral("범위"));
    display_ = new Picker;
    display_->setObjectName(QStringLiteral("editor.display"));
    row(scope, "모니터", display_);
    apps_ = new QLineEdit(role_.apps.join(QStringLiteral(", ")));
    apps_->setObjectName(QStringLiteral("editor.apps"));
    apps_->setMinimumWidth(200);
    row(scope, "허용 앱(쉼표로 구분, 비우면 전부)", apps_);
    auto* pickRow = new QWidget;
    auto* pickLine = new QHBoxLayout(pickRow);
    pickLine->setContentsMargins(0, 4, 0, 4);
    auto* pick = new MenuButton;
    pick->setObjectName(QStringLiteral("editor.pickApp"));
    pick_ = pick;
    pickMenu_ = pick->dropMenu();
    pickMenu_->setObjectName(QStringLiteral("editor.pickAppMenu"));
    texts_.add(pick_, QStringLiteral("열린 앱에서 고르기"));
    pickLine->addWidget(pick_);
    pickLine->addStretch(1);
    scope->addRow(pickRow);

    delete_ = addButton(QString(), QStringLiteral("editor.delete"));
    buttonRow()->removeWidget(delete_);
    buttonRow()->insertWidget(0, delete_); // at the leading edge, apart from the others
    texts_.add(delete_, QStringLiteral("지우기"));
    cancel_ = addButton(QString(), QStringLiteral("editor.cancel"));
    texts_.add(cancel_, QStringLiteral("취소"));
    save_ = addButton(QString(), QStringLiteral("editor.save"), true);
    texts_.add(save_, QStringLiteral("저장"));

    {
        const QSignalBlocker a(canClick_), b(canType_), c(canScroll_);
        canClick_->setChecked(role_.canClick);
        canType_->setChecked(role_.canType);
        canScroll_->setChecked(role_.canScroll);
    }

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        role_.name = text;
        save_->setEnabled(!trimBlanks(role_.name).isEmpty());
    });
    connect(rank_, &SegmentedControl::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(AutoRole::kRanks.size())) return;
        role_.rank = AutoRole::kRanks[static_cast<size_t>(index)];
        fillRank();
    });
    connect(canClick_, &Switch::clicked, this, [this](bool on) { role_.canClick = on; });
    connect(canType_, &Switch::clicked, this, [this](bool on) { role_.canType = on; });
    connect(canScroll_, &Switch::clicked, this, [this](bool on) { role_.canScroll = on; });
    connect(display_, &Picker::picked, this, [this](const QString& value) {
        if (value.isEmpty())
            role_.display.reset();
        else
            role_.display = value;
    });
    connect(pickMenu_, &QMenu::aboutToShow, this, [this] {
        pickMenu_->clear();
        for (const QString& name : runningApps())
            pickMenu_->addAction(asActionText(name), this, [this, name] { appendApp(name); });
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        emit removed();
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &RoleEditorSheet::save);
    connect(&store_, &AppStore::preferencesChanged, this, &RoleEditorSheet::fill);
    // A display plugged in or out while the sheet shows changes the choices.
    connect(&store_, &AppStore::displayLabelsChanged, this, &RoleEditorSheet::fill);

    save_->setEnabled(!trimBlanks(role_.name).isEmpty());
    fill();
}

void RoleEditorSheet::appendApp(const QString& name) {
    const QString text = apps_->text();
    apps_->setText(text.isEmpty() ? name : text + QStringLiteral(", ") + name);
}

void RoleEditorSheet::save() {
    if (trimBlanks(role_.name).isEmpty()) return;
    role_.apps = parseApps(apps_->text());
    emit saved(role_);
    accept();
}

void RoleEditorSheet::fill() {
    syncLanguage(store_);
    texts_.apply();
    makeDestructive(delete_); // in the red of the look now shown
    QStringList ranks;
    for (AutoRole::Rank r : AutoRole::kRanks)
        ranks << loc(AutoRole::rankLabel(r));
    rank_->setLabels(ranks);
    canClick_->setText(loc(QStringLiteral("클릭·끌기")));
    canType_->setText(loc(QStringLiteral("글자 입력·단축키")));
    canScroll_->setText(loc(QStringLiteral("스크롤")));
    QList<QPair<QString, QString>> displays = {{loc(QStringLiteral("모든 모니터")), QString()}};
    for (const EngineBridge::DisplayOption& d : EngineBridge::displayOptions())
        displays << qMakePair(d.label, d.uuid);
    display_->setChoices(displays);
    // A display that is no longer connected shows no choice and stays stored.
    display_->setCurrentValue(role_.display.value_or(QString()));
    fillRank();
}

void RoleEditorSheet::fillRank() {
    const auto at = std::find(AutoRole::kRanks.begin(), AutoRole::kRanks.end(), role_.rank);
    rank_->setCurrentIndex(static_cast<int>(at - AutoRole::kRanks.begin()));
    rankHelp_->setText(loc(rankHelp(role_.rank)));
    // The permissions stay as they are while a watching role cannot use them.
    permissions_->setEnabled(role_.rank != AutoRole::Rank::watch);
}

} // namespace lark::ui
