#include "ui/onboarding/OnboardingSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "platform/Defaults.h"
#include "ui/Kit.h"
#include "ui/pages/SkinChooser.h"
#include "ui/settings/SymbolView.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/WidgetTicker.h"

namespace lark::ui {
namespace {

const QString kCheckChoices = QStringLiteral("선택한 설정을 다시 확인해주세요.");
const QString kSlotChanged =
    QStringLiteral("선택한 커서가 변경되었습니다. 설정 도우미를 다시 열어주세요.");
const QString kTooManyCursors = QStringLiteral("커서는 최대 9개까지 추가할 수 있어요.");
const QString kSaved = QStringLiteral("설정을 저장했습니다.");

const QColor kErrorRed(0xff, 0x3b, 0x30);

bool offeredSize(qint64 size) {
    return size == 32 || size == 48 || size == 64;
}

bool inCatalogue(const AppStore& store, qint64 id) {
    for (const Skin& s : store.skins())
        if (s.id == id) return true;
    return false;
}

} // namespace

OnboardingSheet::OnboardingSheet(AppStore& store, QWidget* parent,
                                 std::optional<QString> loginUnavailable)
    : SheetBase(parent), store_(store), poll_(new WidgetTicker(this)),
      loginUnavailable_(std::move(loginUnavailable)) {
    setObjectName(QStringLiteral("sheet.onboarding"));
    setFont(uiFont(kBodyPx));
    setFixedSize(kWidth, kHeight);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(0);
    body()->setSpacing(0);

    header_ = new SheetHeader(
        QStringLiteral("라크스핀들에 오신 것을 환영합니다"),
        QStringLiteral("커서를 추가하고, 모양을 고르고, 편하게 사용하는 방법을 안내합니다."),
        QString());
    body()->addWidget(header_);

    formHolder_ = new QWidget;
    formHolder_->setObjectName(QStringLiteral("onboarding.form"));
    auto* holderLayout = new QVBoxLayout(formHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(formHolder_, 1);

    errorLine_ = new QWidget;
    errorLine_->setObjectName(QStringLiteral("onboarding.errorLine"));
    auto* eh = new QHBoxLayout(errorLine_);
    eh->setContentsMargins(20, 0, 20, 12);
    eh->setSpacing(6);
    errorSymbol_ = new SymbolView(QStringLiteral("exclamationmark.triangle"), 11, 14);
    errorSymbol_->setSymbol(QStringLiteral("exclamationmark.triangle"), kErrorRed);
    eh->addWidget(errorSymbol_, 0, Qt::AlignTop);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("onboarding.error"));
    error_->setWordWrap(true);
    error_->setFont(uiFont(kSecondaryPx));
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, kErrorRed);
    error_->setPalette(red);
    eh->addWidget(error_, 1);
    body()->addWidget(errorLine_);

    body()->addWidget(makeDivider());

    buttonRow()->setContentsMargins(16, 16, 16, 16);
    buttonRow()->setSpacing(8);
    stepLabel_ = new QLabel;
    stepLabel_->setObjectName(QStringLiteral("onboarding.step"));
    makeSecondary(stepLabel_);
    buttonRow()->insertWidget(0, stepLabel_);
    later_ = addButton(QString(), QStringLiteral("onboarding.later"));
    back_ = addButton(QString(), QStringLiteral("onboarding.back"));
    primary_ = addButton(QString(), QStringLiteral("onboarding.primary"), true);

    // Escape is the dialog's own reject: the same as "나중에 설정".
    connect(later_, &QPushButton::clicked, this, &QDialog::reject);
    connect(back_, &QPushButton::clicked, this, &OnboardingSheet::back);
    connect(primary_, &QPushButton::clicked, this, &OnboardingSheet::advance);

    // The summon shortcut while the sheet has the keyboard. The store answers with a
    // practice pulse while the guide is its open sheet (and toggles the summoned state
    // otherwise); either answer is counted below, once.
    summonKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), this);
    connect(summonKey_, &QShortcut::activated, this, [this] { store_.summonCommand(); });
    connect(&store_, &AppStore::onboardingPracticePulseChanged, this, [this] {
        if (step_ == 3) countPress();
    });
    // The hot key through the input tap toggles the summoned state without a pulse.
    connect(&store_, &AppStore::summonedChanged, this, [this] {
        if (step_ == 3) countPress();
    });

    connect(&store_, &AppStore::preferencesChanged, this, [this] {
        syncLanguage(store_);
        buildStep();
    });
    for (auto signal :
         {&AppStore::accessibilityAllowedChanged, &AppStore::inputMonitoringAllowedChanged,
          &AppStore::screenCaptureAllowedChanged}) {
        connect(&store_, signal, this, [this] {
            if (step_ == 1) buildStep();
        });
    }

    loadDraftOnce();
    buildStep();
}

void OnboardingSheet::showEvent(QShowEvent* event) {
    SheetBase::showEvent(event);
    loadDraftOnce();
    store_.refreshPermissions();
    if (!poll_->active()) {
        poll_->start(kPermissionPollSeconds, [this] {
            if (step_ == 1) store_.refreshPermissions();
        });
    }
}

bool OnboardingSheet::canContinue() const {
    if (didComplete_) return false;
    if (step_ == 2 || step_ == kLastStep) return !trimmedName().isEmpty();
    return true;
}

void OnboardingSheet::advance() {
    completionError_.reset();
    if (!canContinue()) {
        fill();
        return;
    }
    if (step_ < kLastStep) {
        ++step_;
        if (step_ == 1) store_.refreshPermissions();
        buildStep();
        return;
    }
    commitDraft();
}

void OnboardingSheet::back() {
    completionError_.reset();
    if (step_ > 0) --step_;
    buildStep();
}

void OnboardingSheet::loadDraftOnce() {
    if (loadedDraft_) return;
    loadedDraft_ = true;
    if (const auto slot = store_.activeCursor()) {
        draftCursorID_ = slot->id;
        originalName_ = slot->shownName();
        draftSkinID_ = slot->skinID;
    } else {
        originalName_ = AppText::localized(QStringLiteral("기본 커서"));
    }
    // The length rule holds for the loaded name too; the original stays whole, so a long
    // default name that was cut counts as renamed.
    setDraftName(originalName_);
    if (!inCatalogue(store_, draftSkinID_))
        draftSkinID_ = store_.skins().isEmpty() ? 1 : store_.skins().first().id;
    const qint64 size = store_.preferences().cursorSize;
    draftSize_ = offeredSize(size) ? int(size) : 48;
    draftLaunchAtLogin_ = store_.preferences().launchAtLogin;
}

void OnboardingSheet::setDraftName(const QString& name) {
    draftName_ = AppStore::firstCharacters(name, kMaxNameCharacters);
}

QString OnboardingSheet::trimmedName() const {
    return draftName_.trimmed();
}

const Skin* OnboardingSheet::draftSkin() const {
    if (store_.skins().isEmpty()) return nullptr;
    return &store_.skin(draftSkinID_);
}

void OnboardingSheet::showPracticeCursor(bool visible) {
    practiceVisible_ = visible;
    fill();
}

void OnboardingSheet::countPress() {
    practiceVisible_ = !practiceVisible_;
    ++practiceCount_;
    fill();
}

void OnboardingSheet::chooseSkin() {
    QPointer<OnboardingSheet> self(this);
    openSkinChooser(
        store_, QString::number(draftSkinID_),
        [self](const QString& id) {
            if (!self) return;
            self->draftSkinID_ = id.toLongLong();
            self->fill();
        },
        this);
}

void OnboardingSheet::fail(const QString& key) {
    completionError_ = key;
    fill();
}

void OnboardingSheet::commitDraft() {
    if (didComplete_) return;
    const QString name = trimmedName();
    if (name.isEmpty() || !offeredSize(draftSize_) || !inCatalogue(store_, draftSkinID_)) {
        fail(kCheckChoices);
        return;
    }
    QList<CursorSlot> cursors = store_.cursors();
    CursorSlot slot;
    qsizetype index = -1;
    if (draftCursorID_) {
        for (qsizetype i = 0; i < cursors.size(); ++i)
            if (cursors[i].id == *draftCursorID_) index = i;
        if (index < 0) {
            fail(kSlotChanged);
            return;
        }
        slot = cursors[index];
    } else {
        if (cursors.size() >= AppStore::kMaxCursors) {
            fail(kTooManyCursors);
            return;
        }
        slot.id = QUuid::createUuid();
        slot.colorIndex = 0;
        slot.display = QStringLiteral("고정 안 함");
        slot.target = QStringLiteral("대기 중");
    }
    slot.name = AppStore::firstCharacters(name, kMaxNameCharacters);
    slot.skinID = draftSkinID_;
    if (slot.name != originalName_) {
        // A typed name stays the same in every language.
        slot.defaultNameKey.reset();
        slot.defaultNameNumber.reset();
    }
    Preferences preferences = store_.preferences();
    preferences.cursorSize = draftSize_;
    preferences.launchAtLogin = draftLaunchAtLogin_;
    didComplete_ = true;

    if (index < 0)
        cursors.append(slot);
    else
        cursors[index] = slot;
    store_.setCursors(cursors);
    store_.setActiveID(slot.id);
    // Seen first: from now on the preferences' push keeps the autostart entry as chosen, and
    // this push registers or removes it.
    platform::defaults().setValue(QLatin1String(AppStore::kOnboardingSeenKey), true);
    store_.setPreferences(preferences);
    store_.stopPreview();
    store_.notify(kSaved, true);
    accept();
}

} // namespace lark::ui
