// The five step views of the setup guide and how the sheet shows its state in them.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "core/LoginItem.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/onboarding/OnboardingSheet.h"
#include "ui/settings/PermissionRow.h"
#include "ui/settings/SessionNote.h"
#include "ui/settings/SymbolView.h"
#include "ui/SkinArt.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

constexpr int kSizes[] = {32, 48, 64};

const char* const kTitles[OnboardingSheet::kSteps] = {
    "라크스핀들에 오신 것을 환영합니다", "시스템 권한 확인", "첫 번째 커서 설정", "단축키 연습",
    "시작할 준비가 되었습니다",
};
const char* const kDescriptions[OnboardingSheet::kSteps] = {
    "커서를 추가하고, 모양을 고르고, 편하게 사용하는 방법을 안내합니다.",
    "프로그램에 필요한 접근성, 입력 장치와 화면 읽기를 확인합니다.",
    "커서의 이름, 스킨과 크기를 정합니다. 완료하기 전까지 저장되지 않습니다.",
    "Ctrl+Alt+M을 눌러 커서를 불러보세요. 한 번 더 누르면 돌아갑니다.",
    "선택한 내용을 확인하세요. 완료를 누르면 이 컴퓨터에 설정을 저장합니다.",
};

QString loc(const char* key) {
    return AppText::localized(QString::fromUtf8(key));
}

QLabel* secondaryLabel(const QString& name, int px = kSecondaryPx) {
    auto* l = new QLabel;
    l->setObjectName(name);
    makeSecondary(l, px);
    return l;
}

// A line of text after a symbol.
QWidget* symbolLine(const QString& symbol, const QString& text, const QString& name,
                    bool secondary = false) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(8);
    const int px = secondary ? kSecondaryPx : kBodyPx;
    h->addWidget(new SymbolView(symbol, px + 3, px + 9), 0, Qt::AlignVCenter);
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    if (secondary) makeSecondary(label, px);
    h->addWidget(label, 1);
    return line;
}

// A label, a flexible gap and a value.
QWidget* spreadRow(const QString& label, QWidget* value) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->addWidget(new QLabel(label));
    h->addStretch(1);
    h->addWidget(value, 0, Qt::AlignVCenter);
    return row;
}

// A holder that keeps one skin image centred in a fixed box.
QWidget* artHolder(const QString& name, int width, int height) {
    auto* holder = new QWidget;
    holder->setObjectName(name);
    holder->setFixedSize(width, height);
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setAlignment(Qt::AlignCenter);
    return holder;
}

// The practice area: a rounded well in the control colour.
class PracticeWell : public QWidget {
public:
    PracticeWell() {
        setObjectName(QStringLiteral("onboarding.practiceArea"));
        setFixedSize(88, 78);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath well;
        well.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(well, palette().color(QPalette::Window));
    }
};

// Takes `w` off the sheet at once and deletes it once the current event is done (it may be
// the sender of the signal being handled).
void discard(QWidget* w) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

// The style's buttons hug their text; these get the breathing room of a dialog button.
void roomy(QPushButton* b) {
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 28);
}

} // namespace

void OnboardingSheet::buildStep() {
    if (form_) discard(form_);
    auto* form = new FormPage;
    form->setObjectName(QStringLiteral("onboarding.step.") + QString::number(step_));
    switch (step_) {
    case 0:
        buildWelcome(form);
        break;
    case 1:
        buildPermissions(form);
        break;
    case 2:
        buildCursor(form);
        break;
    case 3:
        buildShortcut(form);
        break;
    default:
        buildReady(form);
        break;
    }
    formHolder_->layout()->addWidget(form);
    form_ = form;
    fill();
}

void OnboardingSheet::buildWelcome(FormPage* form) {
    FormSection* about = form->addSection();
    about->addRow(symbolLine(QStringLiteral("cursorarrow.rays"),
                             loc("내 커서와 AI 커서를 따로 사용합니다."),
                             QStringLiteral("onboarding.welcome.cursors")));
    about->addRow(symbolLine(
        QStringLiteral("square.grid.2x2"),
        LF(QStringLiteral("{0}가지 스킨에서 원하는 모양을 선택합니다."), store_.skins().size()),
        QStringLiteral("onboarding.welcome.skins")));
    about->addRow(symbolLine(QStringLiteral("menubar.rectangle"),
                             loc("트레이 아이콘에서 언제든 커서를 관리합니다."),
                             QStringLiteral("onboarding.welcome.menu")));

    FormSection* time = form->addSection();
    auto* minutes = secondaryLabel(QStringLiteral("onboarding.welcome.time"), kBodyPx);
    minutes->setText(loc("약 1분"));
    time->addRow(spreadRow(loc("설정에 걸리는 시간"), minutes));
    time->addNote(loc("나중에 설정을 선택하면 변경 내용을 저장하지 않고 닫습니다."));
}

void OnboardingSheet::buildPermissions(FormPage* form) {
    // First, where it is read before the rows: in a Wayland session it says what no
    // permission can change.
    if (const char* key = sessionNoteKey(platform::sessionKind()))
        form->addSection()->addNote(loc(key))->setObjectName(QStringLiteral("onboarding.session"));
    FormSection* rows = form->addSection();
    for (PermissionRow* row : makePermissionRows(store_,
                                                 {"커서로 앱을 조작할 때 필요합니다.",
                                                  "두 번째 마우스를 연결할 때 필요합니다.",
                                                  "AI가 창의 내용을 읽을 때 필요합니다."},
                                                 QStringLiteral("onboarding.permission.")))
        rows->addRow(row);

    FormSection* check = form->addSection();
    auto* recheck = new QPushButton(loc("다시 확인"));
    recheck->setObjectName(QStringLiteral("onboarding.recheck"));
    recheck->setAutoDefault(false);
    roomy(recheck);
    connect(recheck, &QPushButton::clicked, this, [this] { store_.refreshPermissions(); });
    check->addRow(spreadRow(loc("권한 상태"), recheck));
    auto* how = secondaryLabel(QStringLiteral("onboarding.permissionHelp"));
    how->setWordWrap(true);
    how->setText(loc("허용되지 않은 줄의 버튼을 누르거나 안내를 따른 뒤 돌아오세요. 상태는 "
                     "자동으로 다시 확인합니다."));
    check->addRow(how);
    check->addNote(loc("현재 컴퓨터에서 확인한 실제 상태입니다. 권한 없이도 이 미리보기는 계속 "
                       "진행할 수 있습니다."));
}

void OnboardingSheet::buildCursor(FormPage* form) {
    FormSection* choose = form->addSection();
    name_ = new QLineEdit(draftName_);
    name_->setObjectName(QStringLiteral("onboarding.name"));
    name_->setPlaceholderText(loc("이름을 입력하세요"));
    name_->setMinimumWidth(220);
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        setDraftName(text);
        fill();
    });
    choose->addRow(loc("커서 이름"), name_);

    auto* skinBox = new QWidget;
    auto* sh = new QHBoxLayout(skinBox);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(8);
    skinRowArtHolder_ = artHolder(QStringLiteral("onboarding.skinArt"), 24, 24);
    sh->addWidget(skinRowArtHolder_);
    skinRowName_ = new QLabel;
    skinRowName_->setObjectName(QStringLiteral("onboarding.skinName"));
    sh->addWidget(skinRowName_);
    auto* all = new QPushButton(loc("모든 스킨 보기…"));
    all->setObjectName(QStringLiteral("onboarding.chooseSkin"));
    all->setAutoDefault(false);
    roomy(all);
    connect(all, &QPushButton::clicked, this, &OnboardingSheet::chooseSkin);
    sh->addWidget(all);
    choose->addRow(loc("스킨"), skinBox);

    size_ = new SegmentedControl;
    size_->setObjectName(QStringLiteral("onboarding.size"));
    // The option texts read the same in every language.
    size_->setLabels({QStringLiteral("32px"), QStringLiteral("48px"), QStringLiteral("64px")});
    for (int i = 0; i < 3; ++i)
        size_->segment(i)->setObjectName(QStringLiteral("onboarding.size.") +
                                         QString::number(kSizes[i]));
    connect(size_, &SegmentedControl::activated, this, [this](int index) {
        if (index < 0 || index >= 3) return;
        draftSize_ = kSizes[index];
        fill();
    });
    choose->addRow(loc("커서 크기"), size_);
    choose->addNote(
        LF(QStringLiteral("이름은 최대 {0}자까지 입력할 수 있습니다."), kMaxNameCharacters));

    FormSection* preview = form->addSection(loc("미리보기"));
    auto* box = new QWidget;
    auto* ph = new QHBoxLayout(box);
    ph->setContentsMargins(0, 8, 0, 8);
    ph->setSpacing(16);
    previewArtHolder_ = artHolder(QStringLiteral("onboarding.preview.art"), 74, 74);
    ph->addWidget(previewArtHolder_);
    auto* words = new QVBoxLayout;
    words->setSpacing(5);
    previewName_ = new QLabel;
    previewName_->setObjectName(QStringLiteral("onboarding.preview.name"));
    previewName_->setFont(uiFont(kBodyPx, QFont::Medium));
    previewSkin_ = secondaryLabel(QStringLiteral("onboarding.preview.skin"));
    previewSize_ = secondaryLabel(QStringLiteral("onboarding.preview.size"));
    words->addWidget(previewName_);
    words->addWidget(previewSkin_);
    words->addWidget(previewSize_);
    ph->addLayout(words, 1);
    preview->addRow(box);
}

void OnboardingSheet::buildShortcut(FormPage* form) {
    FormSection* keys = form->addSection();
    auto* caps = new KeyCaps(QStringLiteral("Ctrl+Alt+M"));
    caps->setObjectName(QStringLiteral("onboarding.keys"));
    keys->addRow(loc("커서 부르기 단축키"), caps);
    practiceStatus_ = secondaryLabel(QStringLiteral("onboarding.practiceStatus"), kBodyPx);
    keys->addRow(spreadRow(loc("연습 상태"), practiceStatus_));
    // In a Wayland session the hot key is an X11 grab: it reaches us only from X11 windows.
    if (const char* key = hotKeysNoteKey(platform::sessionKind())) {
        QLabel* note = keys->addNote(loc(key));
        note->setObjectName(QStringLiteral("onboarding.hotKeysNote"));
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    FormSection* area = form->addSection(loc("연습 영역"));
    auto* box = new QWidget;
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 8, 0, 8);
    h->setSpacing(16);
    auto* well = new PracticeWell;
    practiceArtHolder_ = well;
    QColor tertiary = secondaryColor();
    tertiary.setAlphaF(0.55);
    practiceIdle_ = new SymbolView(QString(), 24, 30);
    practiceIdle_->setSymbol(QStringLiteral("cursorarrow"), tertiary);
    practiceIdle_->setObjectName(QStringLiteral("onboarding.practiceIdle"));
    well->layout()->addWidget(practiceIdle_);
    h->addWidget(well);
    auto* v = new QVBoxLayout;
    v->setSpacing(8);
    practiceText_ = new QLabel;
    practiceText_->setObjectName(QStringLiteral("onboarding.practiceText"));
    practiceButton_ = new QPushButton;
    practiceButton_->setObjectName(QStringLiteral("onboarding.practice"));
    practiceButton_->setAutoDefault(false);
    // Shows or hides the practice cursor; only the shortcut counts as practice.
    connect(practiceButton_, &QPushButton::clicked, this,
            [this] { showPracticeCursor(!practiceVisible_); });
    v->addWidget(practiceText_);
    v->addWidget(practiceButton_, 0, Qt::AlignLeft);
    h->addLayout(v);
    h->addStretch(1);
    area->addRow(box);
}

void OnboardingSheet::buildReady(FormPage* form) {
    FormSection* summary = form->addSection(loc("설정 요약"));
    auto value = [](const QString& name) {
        auto* l = secondaryLabel(name, kBodyPx);
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        return l;
    };
    summaryName_ = value(QStringLiteral("onboarding.summary.name"));
    summarySkin_ = value(QStringLiteral("onboarding.summary.skin"));
    summarySize_ = value(QStringLiteral("onboarding.summary.size"));
    summaryPractice_ = value(QStringLiteral("onboarding.summary.practice"));
    summary->addRow(loc("커서 이름"), summaryName_);
    summary->addRow(loc("스킨"), summarySkin_);
    summary->addRow(loc("커서 크기"), summarySize_);
    summary->addRow(loc("단축키 연습"), summaryPractice_);

    FormSection* login = form->addSection();
    launchAtLogin_ = new QCheckBox(loc("로그인할 때 라크스핀들 열기"));
    launchAtLogin_->setObjectName(QStringLiteral("onboarding.launchAtLogin"));
    // toggled, not clicked: a screen reader's toggle action changes the box without a click.
    // The fill sets the box with its signals blocked.
    connect(launchAtLogin_, &QCheckBox::toggled, this,
            [this](bool on) { draftLaunchAtLogin_ = on; });
    login->addRow(launchAtLogin_);
    // A copy that cannot register says why instead of promising an entry.
    launchAtLogin_->setEnabled(!loginUnavailable_);
    QLabel* note = login->addNote(
        loginUnavailable_ ? AppText::localized(*loginUnavailable_)
                          : loc("완료하면 선택한 값을 저장하고, 로그인할 때 켜기를 골랐다면 "
                                "자동 시작 항목으로 등록해요."));
    note->setObjectName(QStringLiteral("onboarding.loginNote"));

    FormSection* later = form->addSection();
    later->addRow(symbolLine(QStringLiteral("gearshape"),
                             loc("설정은 나중에 언제든 변경할 수 있습니다."),
                             QStringLiteral("onboarding.changeLater"), true));
}

void OnboardingSheet::placeArt(QWidget* holder, QPointer<SkinArt>& art, int size) {
    const Skin* skin = draftSkin();
    if (art && (!skin || art->width() != size)) {
        discard(art);
        art = nullptr;
    }
    if (!skin) return;
    if (art) {
        art->setSkin(*skin);
        return;
    }
    art = new SkinArt(*skin, size);
    art->setObjectName(holder->objectName() + QStringLiteral(".skin"));
    holder->layout()->addWidget(art);
    holder->layout()->setAlignment(art, Qt::AlignCenter);
}

void OnboardingSheet::fill() {
    setWindowTitle(loc("설정 도우미"));
    header_->title()->setText(loc(kTitles[step_]));
    header_->subtitle()->setText(loc(kDescriptions[step_]));
    stepLabel_->setText(LF(QStringLiteral("{0}/5단계"), step_ + 1));
    later_->setText(loc("나중에 설정"));
    back_->setText(loc("이전"));
    back_->setVisible(step_ >= 1);
    primary_->setText(step_ == kLastStep ? loc("완료하고 시작") : loc("계속"));
    primary_->setEnabled(canContinue());
    for (QPushButton* b : {later_, back_, primary_})
        roomy(b);
    errorLine_->setVisible(completionError_.has_value());
    error_->setText(completionError_ ? AppText::localized(*completionError_) : QString());

    const Skin* skin = draftSkin();
    const QString skinName = skin ? skin->displayName() : QString();
    const QString name = trimmedName();

    if (name_ && name_->text() != draftName_) {
        const QSignalBlocker quiet(name_);
        name_->setText(draftName_);
    }
    if (skinRowArtHolder_) placeArt(skinRowArtHolder_, skinRowArt_, 24);
    if (skinRowName_) skinRowName_->setText(skinName);
    if (size_) {
        int index = -1;
        for (int i = 0; i < 3; ++i)
            if (kSizes[i] == draftSize_) index = i;
        size_->setCurrentIndex(index);
    }
    if (previewArtHolder_) placeArt(previewArtHolder_, previewArt_, draftSize_);
    if (previewName_) previewName_->setText(name.isEmpty() ? loc("이름 없는 커서") : name);
    if (previewSkin_) previewSkin_->setText(skinName);
    if (previewSize_) previewSize_->setText(LF(QStringLiteral("크기: {0}px"), draftSize_));

    const bool practised = practiceCount_ >= kPressesToFinishPractice;
    if (practiceStatus_)
        practiceStatus_->setText(practised ? loc("연습 완료") : loc("두 번 눌러보세요"));
    if (practiceArtHolder_) {
        if (practiceVisible_) {
            placeArt(practiceArtHolder_, practiceArt_, draftSize_);
        } else if (practiceArt_) {
            discard(practiceArt_);
            practiceArt_ = nullptr;
        }
        if (practiceIdle_) practiceIdle_->setVisible(!practiceVisible_);
    }
    if (practiceText_)
        practiceText_->setText(practiceVisible_ ? loc("커서가 나타났습니다.")
                                                : loc("커서가 대기 중입니다."));
    if (practiceButton_) {
        practiceButton_->setText(practiceVisible_ ? loc("커서 돌려보내기") : loc("커서 부르기"));
        roomy(practiceButton_);
    }

    if (summaryName_) summaryName_->setText(name);
    if (summarySkin_) summarySkin_->setText(skinName);
    if (summarySize_) summarySize_->setText(QString::number(draftSize_) + QStringLiteral("px"));
    if (summaryPractice_)
        summaryPractice_->setText(practised ? loc("연습 완료") : loc("나중에 연습"));
    if (launchAtLogin_) {
        const QSignalBlocker quiet(launchAtLogin_);
        // Where nothing can be registered the box shows what is registered, not the wish.
        launchAtLogin_->setChecked(loginUnavailable_
                                       ? LoginItem::status() == LoginItem::Status::enabled
                                       : draftLaunchAtLogin_);
    }
}

} // namespace lark::ui
