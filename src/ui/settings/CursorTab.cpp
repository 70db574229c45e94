#include "ui/settings/CursorTab.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/EngineAccess.h"
#include "ui/Kit.h"
#include "ui/settings/SessionNote.h"
#include "ui/ShellAccess.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

// Cuts towards zero, forgiving the last bits of a product that was meant to be whole.
int truncated(double v) {
    if (!std::isfinite(v)) return 0;
    constexpr double kSlack = 1e-9;
    const double cut = v >= 0 ? std::floor(v + kSlack) : std::ceil(v - kSlack);
    return static_cast<int>(std::clamp(cut, -1e9, 1e9));
}

// Refills the labels and buttons of a tab with their texts in the interface language.
} // namespace

int CursorTab::shownPercent(double opacity) {
    return truncated(opacity * 100);
}

int CursorTab::shownSeconds(double seconds) {
    return truncated(seconds);
}

CursorTab::CursorTab(AppStore& store, ShellAccess& shell, QWidget* parent)
    : QWidget(parent), store_(store), shell_(shell) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto section = [&](const char* header) { return addSection(v, texts_, header); };
    auto label = [&](const char* key) {
        auto* l = new QLabel;
        texts_.add(l, key);
        return l;
    };
    // A label, a flexible space and a secondary value.
    auto valueLine = [&](const char* key, QLabel* value) {
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(label(key), 0, Qt::AlignVCenter);
        h->addStretch(1);
        makeSecondary(value, kBodyPx);
        h->addWidget(value, 0, Qt::AlignVCenter);
        return line;
    };

    auto* look = section("모양과 크기");
    size_ = new SegmentedControl;
    size_->setObjectName(QStringLiteral("cursor.size"));
    // Sizes read the same in every language.
    size_->setLabels({QStringLiteral("32px"), QStringLiteral("48px"), QStringLiteral("64px")});
    for (int i = 0; i < 3; ++i)
        size_->segment(i)->setObjectName(QStringLiteral("cursor.size.") + QString::number(i + 1));
    texts_.add(look->addRow(QString(), size_)->label(), QStringLiteral("커서 크기"));

    auto* opacityBox = new QWidget;
    auto* ov = new QVBoxLayout(opacityBox);
    ov->setContentsMargins(0, 6, 0, 6);
    ov->setSpacing(10);
    percent_ = new QLabel;
    percent_->setObjectName(QStringLiteral("cursor.opacityValue"));
    ov->addWidget(valueLine("다른 커서의 불투명도", percent_));
    opacity_ = new StepSlider(0.1, 1.0, 0.05);
    opacity_->setObjectName(QStringLiteral("cursor.opacity"));
    ov->addWidget(opacity_);
    look->addRow(opacityBox);

    ripple_ = new Switch;
    ripple_->setObjectName(QStringLiteral("cursor.ripple"));
    texts_.add(look->addRow(QString(), ripple_)->label(), QStringLiteral("클릭할 때 물결 효과"));
    texts_.add(ripple_, QStringLiteral("클릭할 때 물결 효과"));

    auto* shown = section("표시");
    seconds_ = new QLabel;
    seconds_->setObjectName(QStringLiteral("cursor.hideAfterValue"));
    shown->addRow(valueLine("사용하지 않으면 숨기기", seconds_));
    hideAfter_ = new StepSlider(1.0, 10.0, 1.0);
    hideAfter_->setObjectName(QStringLiteral("cursor.hideAfter"));
    shown->addRow(hideAfter_);
    auto* manage = addButtonRow(shown, texts_, "커서 목록 관리", "cursor.manage");

    // Writes read the preferences as they are now and change only what the user changed.
    auto write = [this](auto change) { store_.updatePreferences(change); };
    connect(size_, &SegmentedControl::activated, this, [write](int index) {
        if (index < 0 || index >= 3) return;
        write([&](Preferences& p) { p.cursorSize = kSizes[index]; });
    });
    connect(opacity_, &StepSlider::picked, this,
            [write](double v) { write([&](Preferences& p) { p.inactiveOpacity = v; }); });
    connect(ripple_, &Switch::clicked, this,
            [write](bool on) { write([&](Preferences& p) { p.clickRipple = on; }); });
    connect(hideAfter_, &StepSlider::picked, this,
            [write](double v) { write([&](Preferences& p) { p.hideAfter = v; }); });
    connect(manage, &QPushButton::clicked, this, [this] {
        shell_.openMain();
        store_.setPage(AppPage::overview);
    });

    connect(&store_, &AppStore::preferencesChanged, this, &CursorTab::fill);
    fill();
}

void CursorTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    const Preferences& p = store_.preferences();
    int index = -1; // a size no segment offers (an old document) shows none
    for (int i = 0; i < 3; ++i)
        if (p.cursorSize == kSizes[i]) index = i;
    size_->setCurrentIndex(index);
    percent_->setText(QString::number(shownPercent(p.inactiveOpacity)) + QStringLiteral("%"));
    // The sliders show the nearest step of what is stored and write only when moved.
    opacity_->setStepValue(p.inactiveOpacity);
    // The slider sits in a row of its own, apart from the label that names it.
    opacity_->setAccessibleName(AppText::localized(QStringLiteral("다른 커서의 불투명도")));
    {
        const QSignalBlocker block(ripple_);
        ripple_->setChecked(p.clickRipple);
    }
    seconds_->setText(LF(QStringLiteral("{0}초"), shownSeconds(p.hideAfter)));
    hideAfter_->setStepValue(p.hideAfter);
    hideAfter_->setAccessibleName(AppText::localized(QStringLiteral("사용하지 않으면 숨기기")));
}

const QList<ShortcutsTab::Shortcut>& ShortcutsTab::shortcuts() {
    static const QList<Shortcut> list = {
        {"커서 부르기 · 돌려보내기", "Ctrl+Alt+M", 46},
        {"커서 추가", "Ctrl+Alt+N", 45},
        {"대화 열기", "Ctrl+Alt+/", 44},
        {"AI 일시정지 · 재시작", "Ctrl+Alt+P", 35},
        {"AI 즉시 정지", "Ctrl+Alt+.", 47},
    };
    return list;
}

ShortcutsTab::ShortcutsTab(AppStore& store, ShellAccess& shell, QWidget* parent)
    : QWidget(parent), store_(store), shell_(shell) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* s = new FormSection;
    texts_.add(s, QStringLiteral("앱 안에서 사용하는 단축키"));
    v->addWidget(s);
    // Fixed texts: the rows tell the program's own combinations, whatever the configuration
    // file binds.
    for (int i = 0; i < shortcuts().size(); ++i) {
        const Shortcut& sc = shortcuts()[i];
        auto* keys = new KeyCaps(QString::fromUtf8(sc.keys));
        keys->setObjectName(QStringLiteral("shortcuts.keys.") + QString::number(i + 1));
        // A combination the desktop grabbed first reaches the desktop, never us: said so
        // beside its keys.
        auto* taken = new QLabel;
        taken->setObjectName(QStringLiteral("shortcuts.taken.") + QString::number(i + 1));
        makeSecondary(taken);
        texts_.add(taken, QStringLiteral("데스크톱이 먼저 쓰는 중"));
        taken->hide();
        taken_ << taken;
        auto* keysAndMark = new QWidget;
        auto* h = new QHBoxLayout(keysAndMark);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(taken);
        h->addWidget(keys);
        auto* row = s->addRow(QString(), keysAndMark);
        row->label()->setObjectName(QStringLiteral("shortcuts.title.") + QString::number(i + 1));
        texts_.add(row->label(), QString::fromUtf8(sc.title));
    }
    // How far the combinations reach depends on the desktop session the program runs in.
    if (const char* key = shortcutsNoteKey(platform::sessionKind())) {
        auto* note = s->addNote(QString());
        note->setObjectName(QStringLiteral("shortcuts.note"));
        texts_.add(note, QString::fromUtf8(key));
    }
    connect(&store_, &AppStore::preferencesChanged, this, &ShortcutsTab::fill);
    // In a Wayland session the hot keys are X11 grabs: this note says what they reach there.
    if (const char* key = hotKeysNoteKey(platform::sessionKind())) {
        auto* wayland = s->addNote(QString());
        wayland->setObjectName(QStringLiteral("shortcuts.sessionNote"));
        wayland->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts_.add(wayland, QString::fromUtf8(key));
    }
    fill();
}

void ShortcutsTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    const std::vector<uint16_t> taken = shell_.engine().hotKeysTakenByDesktop();
    for (int i = 0; i < shortcuts().size() && i < taken_.size(); ++i)
        taken_[i]->setVisible(std::find(taken.begin(), taken.end(), shortcuts()[i].key) !=
                              taken.end());
}

} // namespace lark::ui
