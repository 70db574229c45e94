#include "ui/settings/DevicesTab.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "core/EngineBridge.h"
#include "engine/AppText.h"
#include "engine/mouse/HIDMouse.h"
#include "engine/PlainText.h"
#include "engine/tap/InputTap.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/settings/SymbolView.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {

namespace {

constexpr double kMinSpeed = 0.3;
constexpr double kMaxSpeed = 2.0;
constexpr double kSpeedStep = 0.1;
constexpr int kMinStep = 1;
constexpr int kMaxStep = 32;
constexpr int kCaptionPx = 10;

const QString kPermissionLine =
    QStringLiteral("이 계정은 입력 장치를 읽을 수 없어요. 터미널에서 sudo usermod -aG input $USER "
                   "를 실행한 뒤 다시 로그인하세요.");
const QString kChosenLine = QStringLiteral("이 마우스는 커서 전용이에요(실제 커서 안 움직임).");
const QString kNotSeizedLine =
    QStringLiteral("골랐지만 잡지 못해서 이 마우스는 아직 실제 커서를 움직여요.");
const QString kPointerLine = QStringLiteral("이 마우스는 실제 커서를 움직여요.");
const QString kRelogLine = QStringLiteral(
    "이 계정은 {0} 그룹에 들어 있지만 지금 로그인에는 아직 반영되지 않았어요. 다시 로그인하세요.");
const QString kGroupLine = QStringLiteral("{0}({1}:{2}, 권한 {3})을 이 계정이 읽을 수 없어요. "
                                          "터미널에서 sudo usermod -aG {2} $USER 를 실행한 뒤 "
                                          "다시 로그인하세요.");
const QString kNoGroupReadLine = QStringLiteral(
    "{0}({1}:{2}, 권한 {3})은 {2} 그룹도 읽을 수 없어요. udev 규칙이 권한을 바꿨는지 확인하세요. "
    "지금 바로는 sudo chmod g+r {0}, 다시 꽂아도 되게 하려면 udev 규칙에 MODE=\"0660\"을 "
    "넣으세요.");
const QString kOwnerOnlyLine = QStringLiteral(
    "{0}({1}:{2}, 권한 {3})은 {1}만 읽을 수 있어요. udev 규칙으로 input 그룹에 읽기 권한을 주고"
    "(SUBSYSTEM==\"input\", GROUP=\"input\", MODE=\"0660\") sudo usermod -aG input $USER 를 "
    "실행한 뒤 다시 로그인하세요.");
const QString kOtherRefusalLine = QStringLiteral(
    "{0}({1}:{2}, 권한 {3})을 이 계정이 읽을 수 없어요. 권한은 맞으니 ACL이나 보안 모듈"
    "(AppArmor, SELinux)이 막고 있는지 확인하세요.");
const QString kKeyboardMode =
    QStringLiteral("키보드 모드(방향키로 이동·스페이스로 클릭)  Ctrl+Alt+K");
const QString kTypingMode = QStringLiteral("타이핑 모드(키 입력만 내 커서 쪽 창으로)  Ctrl+Alt+T");

QColor orange() {
    return colours().warning;
}

// A label in a section draws with the role that contrasts with the section's background (Text
// on Base), so every text role gets the colour.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}

// A row that holds `widgets` side by side at their own widths.
QWidget* lineOf(std::initializer_list<QWidget*> widgets, int spacing = 8) {
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(spacing);
    for (QWidget* w : widgets)
        h->addWidget(w, 0, Qt::AlignVCenter);
    h->addStretch(1);
    return holder;
}

} // namespace

QString DevicesTab::accessAdvice(const std::optional<platform::HidAccess>& access) {
    if (!access) return AppText::localized(kPermissionLine);
    const platform::HidAccess& a = *access;
    const QString mode = QString::asprintf("%04o", a.mode);
    const bool groupReads = a.mode & 0040;
    if (a.inGroupNow) {
        if (!groupReads) return LF(kNoGroupReadLine, a.node, a.owner, a.group, mode);
        return LF(kOtherRefusalLine, a.node, a.owner, a.group, mode);
    }
    if (!groupReads) return LF(kOwnerOnlyLine, a.node, a.owner, a.group, mode);
    if (a.inGroupListed) return LF(kRelogLine, a.group);
    if (a.group == QLatin1String("input")) return AppText::localized(kPermissionLine);
    return LF(kGroupLine, a.node, a.owner, a.group, mode);
}

QString DevicesTab::speedText(double factor) {
    return QString::number(factor, 'f', 1) + QChar(0x00D7);
}

DevicesTab::DevicesTab(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto section = [&](const QString& header) { return addSection(v, texts_, header); };
    auto button = [&](const QString& key, const char* name) {
        return makeButton(texts_, key, name);
    };
    auto write = [this](auto change) { store_.updatePreferences(change); };

    // ---- trackpad
    auto* trackpad = section(QStringLiteral("터치패드"));
    trackpadSpeed_ = new QLabel;
    trackpadSpeed_->setObjectName(QStringLiteral("devices.trackpadSpeed"));
    texts_.add(trackpad->addRow(QString(), trackpadSpeed_)->label(), QStringLiteral("이동 속도"));
    trackpadSlider_ = new StepSlider(kMinSpeed, kMaxSpeed, kSpeedStep);
    trackpadSlider_->setObjectName(QStringLiteral("devices.trackpadSlider"));
    trackpad->addRow(trackpadSlider_);
    connect(trackpadSlider_, &StepSlider::picked, this,
            [write](double v) { write([&](Preferences& p) { p.trackpadSpeed = v; }); });

    // ---- second mice
    auto* mice = section(QStringLiteral("두 번째 마우스"));
    miceList_ = new QWidget;
    miceList_->setObjectName(QStringLiteral("devices.mice"));
    miceColumn_ = new QVBoxLayout(miceList_);
    miceColumn_->setContentsMargins(0, 4, 0, 4);
    miceColumn_->setSpacing(8);
    {
        auto* symbol = new SymbolView(QStringLiteral("computermouse"), 14, 18);
        auto* label = texts_.add(new QLabel, QStringLiteral("연결된 기기가 없어요."));
        label->setObjectName(QStringLiteral("devices.noMice"));
        makeSecondary(label, kBodyPx);
        noMice_ = lineOf({symbol, label}, 6);
        noMice_->layout()->setContentsMargins(0, 0, 0, 0);
        miceColumn_->addWidget(noMice_);
    }
    mice->addRow(miceList_);
    mouseSpeed_ = new QLabel;
    mouseSpeed_->setObjectName(QStringLiteral("devices.mouseSpeed"));
    texts_.add(mice->addRow(QString(), mouseSpeed_)->label(), QStringLiteral("이동 속도"));
    mouseSlider_ = new StepSlider(kMinSpeed, kMaxSpeed, kSpeedStep);
    mouseSlider_->setObjectName(QStringLiteral("devices.mouseSlider"));
    mice->addRow(mouseSlider_);
    connect(mouseSlider_, &StepSlider::picked, this,
            [write](double v) { write([&](Preferences& p) { p.mouseSpeed = v; }); });

    // ---- phones
    auto* phones = section(QStringLiteral("휴대폰"));
    phones_ = new QLabel;
    phones_->setObjectName(QStringLiteral("devices.phones"));
    phones->addRow(lineOf({new SymbolView(QStringLiteral("iphone"), 14, 18), phones_}, 6));
    auto* showQR = button(QStringLiteral("휴대폰 연결하기(QR)…"), "devices.showQR");
    auto* renew = button(QStringLiteral("연결 주소 새로 만들기"), "devices.renewAddress");
    phones->addRow(lineOf({showQR, renew}));
    auto* phoneNote = texts_.add(
        phones->addNote(QString()),
        QStringLiteral(
            "같은 와이파이에서 휴대폰을 터치패드·키보드로 써요. 기기마다 커서가 하나씩 생겨요."));
    phoneNote->setObjectName(QStringLiteral("devices.phoneNote"));
    makeSecondary(phoneNote, kCaptionPx);
    connect(showQR, &QPushButton::clicked, this, [] {
        if (AppDelegate* d = AppDelegate::shared()) d->showQR();
    });
    // The delegate shows the new address only in a window that is open.
    connect(renew, &QPushButton::clicked, this, [] {
        if (AppDelegate* d = AppDelegate::shared()) d->renewToken();
    });

    // ---- keyboard
    auto* keyboard = section(QStringLiteral("키보드"));
    keyboardMode_ = texts_.add(new Switch, kKeyboardMode);
    keyboardMode_->setObjectName(QStringLiteral("devices.keyboardMode"));
    texts_.add(keyboard->addRow(QString(), keyboardMode_)->label(), kKeyboardMode);
    typingMode_ = texts_.add(new Switch, kTypingMode);
    typingMode_->setObjectName(QStringLiteral("devices.typingMode"));
    texts_.add(keyboard->addRow(QString(), typingMode_)->label(), kTypingMode);
    step_ = new Stepper(kMinStep, kMaxStep, 1);
    step_->setObjectName(QStringLiteral("devices.keyboardStep"));
    auto* stepRow = keyboard->addRow(QString(), step_);
    stepLabel_ = stepRow->label();
    stepLabel_->setObjectName(QStringLiteral("devices.keyboardStepLabel"));
    connect(keyboardMode_, &Switch::clicked, this, [this] { toggleMode(true); });
    connect(typingMode_, &Switch::clicked, this, [this] { toggleMode(false); });
    connect(step_, &Stepper::picked, this,
            [write](int n) { write([&](Preferences& p) { p.keyboardStep = n; }); });

    connect(&store_, &AppStore::preferencesChanged, this, &DevicesTab::fill);
    connect(&store_, &AppStore::miceChanged, this, &DevicesTab::fillMice);
    connect(&store_, &AppStore::phoneCountChanged, this, &DevicesTab::fillPhones);
    connect(&store_, &AppStore::keyboardModeChanged, this, &DevicesTab::fillModes);
    connect(&store_, &AppStore::typingModeChanged, this, &DevicesTab::fillModes);
    fill();
}

void DevicesTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    const Preferences& p = store_.preferences();
    trackpadSpeed_->setText(speedText(p.trackpadSpeed));
    trackpadSlider_->setStepValue(p.trackpadSpeed);
    mouseSpeed_->setText(speedText(p.mouseSpeed));
    mouseSlider_->setStepValue(p.mouseSpeed);
    stepLabel_->setText(LF(QStringLiteral("한 번에 {0}px 이동"), p.keyboardStep));
    // The sliders and the stepper sit apart from the labels that name them.
    const QString speed = AppText::localized(QStringLiteral("이동 속도"));
    trackpadSlider_->setAccessibleName(AppText::localized(QStringLiteral("터치패드")) +
                                       QStringLiteral(" · ") + speed);
    mouseSlider_->setAccessibleName(AppText::localized(QStringLiteral("두 번째 마우스")) +
                                    QStringLiteral(" · ") + speed);
    step_->setAccessibleName(stepLabel_->text());
    step_->setShownValue(static_cast<int>(std::clamp<qint64>(p.keyboardStep, kMinStep, kMaxStep)));
    fillMice();
    fillPhones();
    fillModes();
}

void DevicesTab::fillMice() {
    const QList<MouseInfo>& list = store_.mice();
    QStringList keys;
    for (const MouseInfo& m : list)
        keys << m.key;
    QStringList shown;
    for (const MouseRow& r : std::as_const(mice_))
        shown << r.key;
    if (keys != shown) {
        // A switch may be telling of its click right now: its row goes once that is done.
        for (const MouseRow& r : std::as_const(mice_)) {
            r.row->hide();
            r.row->deleteLater();
        }
        mice_.clear();
        for (qsizetype i = 0; i < list.size(); ++i) {
            MouseRow r;
            r.key = list[i].key;
            r.row = new QWidget;
            auto* h = new QHBoxLayout(r.row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(12);
            auto* words = new QVBoxLayout;
            words->setContentsMargins(0, 0, 0, 0);
            words->setSpacing(2);
            const QString n = QString::number(i);
            r.name = new QLabel;
            r.name->setObjectName(QStringLiteral("devices.mouseName.") + n);
            r.note = new QLabel;
            r.note->setObjectName(QStringLiteral("devices.mouseNote.") + n);
            r.note->setFont(uiFont(kCaptionPx));
            r.note->setWordWrap(true);
            words->addWidget(r.name);
            words->addWidget(r.note);
            h->addLayout(words, 1);
            r.toggle = new Switch;
            r.toggle->setObjectName(QStringLiteral("devices.mouse.") + n);
            h->addWidget(r.toggle, 0, Qt::AlignVCenter);
            const QString key = r.key;
            connect(r.toggle, &Switch::clicked, this, [this, key] { toggleMouse(key); });
            miceColumn_->addWidget(r.row);
            r.row->show(); // now, not when the layout gets round to it
            mice_ << r;
        }
    }
    noMice_->setVisible(list.isEmpty());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const MouseInfo& m = list[i];
        MouseRow& r = mice_[i];
        // The device's own name, as it reports it; two of one name by where they are plugged in.
        const QString name =
            m.place.isEmpty() ? m.name : m.name + QStringLiteral(" (") + m.place + QLatin1Char(')');
        r.name->setText(name);
        // What the mouse does now, which is not always what was chosen.
        if (m.needsPermission) {
            r.note->setText(accessAdvice(m.access));
            setTextColor(r.note, orange());
        } else if (m.grabbed) {
            r.note->setText(AppText::localized(kChosenLine));
            setTextColor(r.note, secondaryColor());
        } else if (m.chosen) {
            r.note->setText(AppText::localized(kNotSeizedLine));
            setTextColor(r.note, orange());
        } else {
            r.note->setText(AppText::localized(kPointerLine));
            setTextColor(r.note, secondaryColor());
        }
        r.note->setVisible(true);
        const QSignalBlocker block(r.toggle);
        r.toggle->setChecked(m.chosen);
        r.toggle->setText(asActionText(name));
    }
}

bool DevicesTab::event(QEvent* e) {
    // The lines under the mice have colours of their own, which a new look must replace.
    if (e->type() == QEvent::ApplicationPaletteChange) fillMice();
    return QWidget::event(e);
}

void DevicesTab::fillPhones() {
    const int count = store_.phoneCount();
    phones_->setText(count < 1 ? AppText::localized(QStringLiteral("연결된 휴대폰 없음"))
                               : LF(QStringLiteral("휴대폰 {0}대 연결됨"), count));
}

void DevicesTab::fillModes() {
    const QSignalBlocker a(keyboardMode_), b(typingMode_);
    keyboardMode_->setChecked(store_.keyboardMode());
    typingMode_->setChecked(store_.typingMode());
}

void DevicesTab::toggleMouse(const QString& key) {
    if (AppDelegate* d = AppDelegate::shared()) {
        d->mouse().toggle(key);
        d->bridge().pull();
    }
    // The switch flipped itself on the click; it shows what the engine now holds instead.
    fillMice();
}

void DevicesTab::toggleMode(bool keyboard) {
    if (AppDelegate* d = AppDelegate::shared()) {
        InputTap& tap = d->tap();
        // The hot key may have changed the mode since the store last heard of it: the click
        // asks for the opposite of what the tap holds now, not of what the switch showed.
        const InputTap::State now = tap.state();
        if (keyboard)
            tap.setKeyboardMode(!now.keyboardMode);
        else
            tap.setTypingMode(!now.typingMode);
    }
    fillModes();
}

} // namespace lark::ui
