#include "ui/settings/AiTab.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "engine/AppText.h"
#include "engine/gate/AgentGate.h"
#include "engine/tap/InputTap.h"
#include "platform/Defaults.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/pages/DestructiveButton.h"
#include "ui/ShellAccess.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

QString loc(const QString& key) {
    return AppText::localized(key);
}

// Whole seconds as the label shows them: the stored value cut towards zero.
QString wholeSeconds(double seconds) {
    return std::isfinite(seconds) ? QString::number(std::trunc(seconds), 'f', 0)
                                  : QString::number(seconds);
}

} // namespace

AiTab::AiTab(AppStore& store, ShellAccess& shell, QWidget* parent)
    : QWidget(parent), store_(store), shell_(shell) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto section = [&](const char* header) { return addSection(v, texts_, header); };
    auto row = [&](FormSection* s, const char* label, QWidget* control) {
        addRow(s, texts_, label, control);
    };
    auto note = [&](FormSection* s, const char* text, const char* name) {
        auto* n = s->addNote(QString());
        n->setObjectName(QString::fromLatin1(name));
        texts_.add(n, text);
    };
    auto button = [&](FormSection* s, const char* label, const char* name) {
        return addButtonRow(s, texts_, label, name);
    };

    auto* pointer = section("실제 커서 점유");
    alwaysOwnCursor_ = new Switch;
    alwaysOwnCursor_->setObjectName(QStringLiteral("ai.alwaysOwnCursor"));
    row(pointer, "사람은 항상 내 커서로(실제 커서는 AI 전용)", alwaysOwnCursor_);
    cursorPolicy_ = new Picker;
    cursorPolicy_->setObjectName(QStringLiteral("ai.cursorPolicy"));
    row(pointer, "AI가 실제 커서를 쓰려 할 때", cursorPolicy_);
    promptSeconds_ = new Stepper(kMinPromptSeconds, kMaxPromptSeconds, kPromptStep);
    promptSeconds_->setObjectName(QStringLiteral("ai.promptSeconds"));
    // Only the arrows change it, so the value stays on the steps.
    if (auto* edit = promptSeconds_->findChild<QLineEdit*>()) edit->setReadOnly(true);
    auto* promptRow = pointer->addRow(QString(), promptSeconds_);
    promptLabel_ = promptRow->label();
    promptLabel_->setObjectName(QStringLiteral("ai.promptLabel"));
    summonOnAllow_ = new Switch;
    summonOnAllow_->setObjectName(QStringLiteral("ai.summonOnAllow"));
    row(pointer, "허용하면 내 커서 부르기", summonOnAllow_);
    auto* forget = button(pointer, "다시 묻지 않기로 한 앱 지우기", "ai.forgetApps");
    note(pointer,
         "묻는 동안 그 프로그램의 클릭·이동은 막혀요. Ctrl+Alt+Enter 허용, Ctrl+Alt+Esc 5분 막기.",
         "ai.promptNote");

    auto* show = section("표시");
    observeAI_ = new Switch;
    observeAI_->setObjectName(QStringLiteral("ai.observe"));
    row(show, "에이전트가 커서를 쓰면 표시", observeAI_);
    auto* manage = button(show, "AI 커서 관리", "ai.manage");

    auto* guard = section("확인과 보호");
    requireConfirmation_ = new Switch;
    requireConfirmation_->setObjectName(QStringLiteral("ai.requireConfirmation"));
    // The question this switch turns on can be seen before any AI program asks it.
    auto* confirmation = new QWidget;
    auto* ch = new QHBoxLayout(confirmation);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(10);
    auto* previewApproval = makeButton(texts_, QStringLiteral("미리 보기…"), "ai.previewApproval");
    ch->addWidget(previewApproval);
    ch->addWidget(requireConfirmation_);
    row(guard, "전송·결제·삭제·제출 전 확인", confirmation);
    aiPolicy_ = new Picker;
    aiPolicy_->setObjectName(QStringLiteral("ai.aiPolicy"));
    row(guard, "앱 접근 방식", aiPolicy_);
    humanWindow_ = new Picker;
    humanWindow_->setObjectName(QStringLiteral("ai.humanWindow"));
    row(guard, "사람이 쓰는 창", humanWindow_);

    auto* stop = new FormSection;
    v->addWidget(stop);
    auto* stopAll = button(stop, "모든 AI 입력 정지", "ai.stopAll");
    stopAll_ = stopAll;
    note(stop, "자동화 커서 전체를 멈춥니다. Ctrl+Alt+. 로도 멈추고 다시 시작합니다.",
         "ai.stopNote");

    // Writes read the preferences as they are now and change only what the user changed.
    auto write = [this](auto change) { store_.updatePreferences(change); };
    connect(alwaysOwnCursor_, &Switch::clicked, this,
            [write](bool on) { write([&](Preferences& p) { p.setAlwaysOwnCursor(on); }); });
    connect(cursorPolicy_, &Picker::picked, this, [write](const QString& value) {
        write([&](Preferences& p) { p.setAiCursorPolicy(value); });
    });
    connect(promptSeconds_, &Stepper::picked, this, [write](int seconds) {
        write([&](Preferences& p) { p.setAiPromptSeconds(seconds); });
    });
    connect(summonOnAllow_, &Switch::clicked, this,
            [write](bool on) { write([&](Preferences& p) { p.setSummonOnAIAllow(on); }); });
    connect(observeAI_, &Switch::clicked, this,
            [write](bool on) { write([&](Preferences& p) { p.observeAI = on; }); });
    connect(requireConfirmation_, &Switch::clicked, this,
            [write](bool on) { write([&](Preferences& p) { p.requireConfirmation = on; }); });
    connect(aiPolicy_, &Picker::picked, this,
            [write](const QString& value) { write([&](Preferences& p) { p.aiPolicy = value; }); });
    connect(humanWindow_, &Picker::picked, this, [write](const QString& value) {
        write([&](Preferences& p) { p.humanWindow = value; });
    });
    connect(forget, &QPushButton::clicked, this, &AiTab::forgetRememberedApps);
    connect(manage, &QPushButton::clicked, this, [this] { shell_.jumpTo(AppPage::agents); });
    connect(previewApproval, &QPushButton::clicked, this, [this] {
        shell_.openMain();
        store_.setShowApproval(true);
    });
    connect(stopAll, &QPushButton::clicked, this, [this] { store_.stopAgent(); });

    connect(&store_, &AppStore::preferencesChanged, this, &AiTab::fill);
    fill();
}

void AiTab::forgetRememberedApps() {
    // The stored answers go whether or not the engine runs: they are what the next start
    // would read.
    platform::defaults().remove(QString::fromLatin1(AgentGate::kRulesKey));
    // A running gate keeps its own decisions without end; left alone, an application allowed
    // for good would keep the real pointer until the program ends.
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->tap().gate().forgetLasting();
    store_.notify(QStringLiteral("기억한 앱을 지웠어요."), true);
}

void AiTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    makeDestructive(stopAll_); // in the red of the look now shown
    const Preferences& p = store_.preferences();
    auto choices = [](std::initializer_list<const char*> values) {
        QList<QPair<QString, QString>> out;
        for (const char* value : values)
            out << qMakePair(loc(QString::fromUtf8(value)), QString::fromUtf8(value));
        return out;
    };
    cursorPolicy_->setChoices(choices({"묻기", "항상 허용", "항상 막기"}));
    cursorPolicy_->setCurrentValue(p.aiCursorPolicy());
    aiPolicy_->setChoices(choices({"금지 앱만 막기", "허용 앱만 쓰기"}));
    aiPolicy_->setCurrentValue(p.aiPolicy);
    humanWindow_->setChoices(choices({"기다리기", "확인 받기"}));
    humanWindow_->setCurrentValue(p.humanWindow);

    const double seconds = p.aiPromptSeconds();
    promptLabel_->setText(LF(QStringLiteral("답이 없으면 {0}초 뒤 허용"), wholeSeconds(seconds)));
    promptSeconds_->setShownValue(
        std::isfinite(seconds)
            ? static_cast<int>(std::clamp(std::trunc(seconds), double(kMinPromptSeconds),
                                          double(kMaxPromptSeconds)))
            : kMinPromptSeconds);
    promptSeconds_->setAccessibleName(promptLabel_->text());

    const QSignalBlocker a(alwaysOwnCursor_), b(summonOnAllow_), c(observeAI_),
        d(requireConfirmation_);
    alwaysOwnCursor_->setChecked(p.alwaysOwnCursor());
    alwaysOwnCursor_->setText(loc(QStringLiteral("사람은 항상 내 커서로(실제 커서는 AI 전용)")));
    summonOnAllow_->setChecked(p.summonOnAIAllow());
    summonOnAllow_->setText(loc(QStringLiteral("허용하면 내 커서 부르기")));
    observeAI_->setChecked(p.observeAI);
    observeAI_->setText(loc(QStringLiteral("에이전트가 커서를 쓰면 표시")));
    requireConfirmation_->setChecked(p.requireConfirmation);
    requireConfirmation_->setText(loc(QStringLiteral("전송·결제·삭제·제출 전 확인")));
}

} // namespace lark::ui
