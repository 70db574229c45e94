// The input-devices tab on the simulated desktop, with and without the engine behind it:
// speeds, the second mice, the phones and the two keyboard modes.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "core/AppDelegateFixture.h"
#include "engine/AppResources.h"
#include "engine/mouse/HIDMouse.h"
#include "engine/tap/InputTap.h"
#include "platform/Events.h"
#include "ui/Controls.h"
#include "ui/settings/DevicesTab.h"
#include "ui/settings/SettingsPage.h"
#include "ui/Shell.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

namespace flag = platform::flag;
namespace field = platform::field;

constexpr uint16_t kKeyK = 40; // the keyboard-mode key
constexpr uint16_t kKeyT = 17; // the typing-mode key

platform::Event hotKey(uint16_t code, bool down) {
    platform::Event e;
    e.type = down ? platform::EventType::keyDown : platform::EventType::keyUp;
    e.source = platform::SourceState::hidSystem;
    e.flags = down ? flag::control | flag::option : 0;
    e.setField(field::keyboardKeycode, code);
    return e;
}

class DevicesTabTest : public lark::test::DelegateFixture {
protected:
    void SetUp() override {
        AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
        desk.userDefaults().setValue(AppStore::kOnboardingSeenKey, true);
    }
    void TearDown() override {
        bridge.detach();
        shell.reset();
        store.reset();
        AppResources::setBundleForTesting({});
    }
    // The settings window on the devices tab; with the engine, the delegate runs and the
    // bridge links it to the store, as in the program.
    DevicesTab& open(bool withEngine) {
        if (withEngine) launch();
        store = std::make_unique<AppStore>(QStringList{"larkspindle"});
        if (withEngine) {
            bridge.setStore(store.get());
            desk.drain();
        }
        shell = std::make_unique<Shell>(*store, engine, false);
        shell->openSettings();
        SettingsPage* page = shell->settingsWindow()->page();
        page->setTab(QStringLiteral("입력 기기"));
        EXPECT_EQ(page->content()->objectName(), "settings.content.4");
        auto* tab = qobject_cast<DevicesTab*>(page->content());
        EXPECT_NE(tab, nullptr);
        return *tab;
    }
    template <class T = QWidget> T* get(const QString& name) {
        T* w = shell->settingsWindow()->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(const QString& name) {
        auto* l = get<QLabel>(name);
        return l ? l->text() : QString();
    }
    static void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        b->click();
    }
    void setPreference(void (*change)(Preferences&)) {
        Preferences p = store->preferences();
        change(p);
        store->setPreferences(p);
    }

    lark::test::FakeEngine engine;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<Shell> shell;
};

// ---- speeds and the keyboard step

TEST_F(DevicesTabTest, SpeedsShowOneDecimalAndTheSlidersWriteExactSteps) {
    open(false);
    struct Row {
        const char* slider;
        const char* value;
        double (*read)(const Preferences&);
        void (*write)(Preferences&, double);
    } rows[] = {
        {"devices.trackpadSlider", "devices.trackpadSpeed",
         [](const Preferences& p) { return p.trackpadSpeed; },
         [](Preferences& p, double v) { p.trackpadSpeed = v; }},
        {"devices.mouseSlider", "devices.mouseSpeed",
         [](const Preferences& p) { return p.mouseSpeed; },
         [](Preferences& p, double v) { p.mouseSpeed = v; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slider);
        auto* slider = get<StepSlider>(r.slider);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(text(r.value), "1.0×");
        // What the store holds shows as it is, one decimal, no blank before the sign.
        for (const auto& [stored, shown] :
             {std::pair{0.7, "0.7×"}, std::pair{1.96, "2.0×"}, std::pair{0.3, "0.3×"}}) {
            Preferences p = store->preferences();
            r.write(p, stored);
            store->setPreferences(p);
            EXPECT_EQ(text(r.value), QString::fromUtf8(shown));
        }
        // The slider's ends are exactly 0.3 and 2.0, and each move writes only its speed.
        const Preferences before = store->preferences();
        slider->triggerAction(QAbstractSlider::SliderToMaximum);
        EXPECT_EQ(r.read(store->preferences()), 2.0);
        EXPECT_EQ(text(r.value), "2.0×");
        slider->triggerAction(QAbstractSlider::SliderToMinimum);
        EXPECT_EQ(r.read(store->preferences()), 0.3);
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(r.read(store->preferences()), 0.4) << "no drift: 0.3 + 0.1 is 0.4";
        Preferences expected = before;
        r.write(expected, 0.4);
        EXPECT_EQ(store->preferences(), expected);
    }
}

TEST_F(DevicesTabTest, TheKeyboardStepStopsAtOneAndAtThirtyTwo) {
    open(false);
    auto* step = get<Stepper>("devices.keyboardStep");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(text("devices.keyboardStepLabel"), "한 번에 8px 이동");
    QSignalSpy writes(store.get(), &AppStore::preferencesChanged);

    setPreference([](Preferences& p) { p.keyboardStep = 32; });
    EXPECT_EQ(step->value(), 32);
    EXPECT_EQ(text("devices.keyboardStepLabel"), "한 번에 32px 이동");
    writes.clear();
    step->stepUp();
    EXPECT_EQ(step->value(), 32);
    EXPECT_EQ(writes.count(), 0) << "past the top nothing is written";
    step->stepDown();
    EXPECT_EQ(store->preferences().keyboardStep, 31);

    setPreference([](Preferences& p) { p.keyboardStep = 1; });
    writes.clear();
    step->stepDown();
    EXPECT_EQ(step->value(), 1);
    EXPECT_EQ(writes.count(), 0);
    step->stepUp();
    EXPECT_EQ(store->preferences().keyboardStep, 2);
    EXPECT_EQ(text("devices.keyboardStepLabel"), "한 번에 2px 이동");
}

// ---- phones

TEST_F(DevicesTabTest, ThePhoneLineCountsConnectedPhones) {
    open(false);
    struct Row {
        int count;
        const char* ko;
        const char* en;
    } rows[] = {{0, "연결된 휴대폰 없음", "No phone connected"},
                {1, "휴대폰 1대 연결됨", "1 phone(s) connected"},
                {2, "휴대폰 2대 연결됨", "2 phone(s) connected"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        store->setPhoneCount(r.count);
        EXPECT_EQ(text("devices.phones"), QString::fromUtf8(r.ko));
        setPreference([](Preferences& p) { p.language = "en"; });
        EXPECT_EQ(text("devices.phones"), QString::fromUtf8(r.en));
        setPreference([](Preferences& p) { p.language = "ko"; });
    }
}

TEST_F(DevicesTabTest, ANewAddressRefreshesAnOpenPhoneWindowAndOpensNoClosedOne) {
    open(true);
    const std::optional<QString> first = delegate->remote().url();
    ASSERT_TRUE(first) << "the simulated desktop has a private address";

    click(get<QPushButton>("devices.renewAddress"));
    const std::optional<QString> second = delegate->remote().url();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first) << "the key was renewed";
    EXPECT_EQ(delegate->qrWindow(), nullptr) << "no window was asked for";

    click(get<QPushButton>("devices.showQR"));
    QWidget* window = delegate->qrWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    auto address = [&] { return window->findChild<QLabel*>("qrAddress")->text(); };
    EXPECT_TRUE(address().endsWith("\n" + *second));

    click(get<QPushButton>("devices.renewAddress"));
    const QString third = *delegate->remote().url();
    ASSERT_NE(third, *second);
    EXPECT_EQ(delegate->qrWindow(), window);
    EXPECT_TRUE(address().endsWith("\n" + third)) << "the open window shows the new address";

    window->close();
    click(get<QPushButton>("devices.renewAddress"));
    EXPECT_FALSE(window->isVisible()) << "a closed window stays closed";
}

// ---- second mice

TEST_F(DevicesTabTest, AMouseLineTellsWhatTheMouseDoesNowNotWhatWasChosen) {
    open(false);
    EXPECT_TRUE(get<QLabel>("devices.noMice")->isVisible());
    EXPECT_EQ(text("devices.noMice"), "연결된 기기가 없어요.");
    const QString permission = "이 계정은 입력 장치를 읽을 수 없어요. 터미널에서 sudo usermod -aG "
                               "input $USER 를 실행한 뒤 다시 로그인하세요.";
    const QString seized = "이 마우스는 커서 전용이에요(실제 커서 안 움직임).";
    const QString notSeized = "골랐지만 잡지 못해서 이 마우스는 아직 실제 커서를 움직여요.";
    const QString pointer = "이 마우스는 실제 커서를 움직여요.";
    struct Row {
        bool chosen, grabbed, needsPermission;
        QString line;
        bool orange;
    } rows[] = {{false, false, false, pointer, false},
                {true, true, false, seized, false},
                {true, false, false, notSeized, true}, // chosen, another program holds it
                {false, false, true, permission, true},
                {true, false, true, permission, true}};
    QList<MouseInfo> mice;
    for (int i = 0; i < 5; ++i)
        mice.append({QString("key-%1").arg(i), QString("Mouse %1").arg(i), rows[i].chosen,
                     rows[i].grabbed, rows[i].needsPermission});
    store->setMice(mice);
    EXPECT_FALSE(get<QLabel>("devices.noMice")->isVisible());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QString n = QString::number(i);
        EXPECT_EQ(text("devices.mouseName." + n), QString("Mouse %1").arg(i));
        auto* note = get<QLabel>("devices.mouseNote." + n);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), rows[i].line);
        // The colour of the role the label draws its text with.
        const QColor c = note->palette().color(note->foregroundRole());
        if (rows[i].orange) {
            EXPECT_EQ(c, colours().warning)
                << "a mouse that does not do what was chosen shows the look's orange";
        } else {
            EXPECT_EQ(c, secondaryColor());
        }
        EXPECT_EQ(get<Switch>("devices.mouse." + n)->isChecked(), rows[i].chosen);
    }
    // The lines follow a new look.
    auto colour = [&](int row) {
        auto* note = get<QLabel>("devices.mouseNote." + QString::number(row));
        return note->palette().color(note->foregroundRole());
    };
    const QColor light = colour(1);
    setPreference([](Preferences& p) { p.theme = "다크"; });
    ASSERT_EQ(currentScheme(), Scheme::dark);
    EXPECT_EQ(colour(1), secondaryColor());
    EXPECT_NE(colour(1), light);
    EXPECT_EQ(colour(4), colours().warning);
    setPreference([](Preferences& p) { p.theme = "시스템"; });

    // Two mice of one name are told apart by where they are plugged in, on the row and on
    // the switch that assistive technology names.
    store->setMice({{"1:2:Twin@usb-1", "Twin", true, true, false, std::nullopt, "usb-1"},
                    {"1:2:Twin@usb-2", "Twin", false, false, false, std::nullopt, "usb-2"}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows replaced
    EXPECT_EQ(text("devices.mouseName.0"), "Twin (usb-1)");
    EXPECT_EQ(get<Switch>("devices.mouse.1")->text(), "Twin (usb-2)");
    EXPECT_EQ(text("devices.mouseNote.1"), pointer);
}

TEST_F(DevicesTabTest, AUserWhoMayNotReadAMouseIsToldWhatIsTrueForItsOwnFile) {
    open(false);
    struct Row {
        const char* name;
        std::optional<platform::HidAccess> access;
        QString advice;
    };
    auto node = [](const char* owner, const char* group, uint32_t mode, bool now, bool listed) {
        return platform::HidAccess{"/dev/input/event7", owner, group, mode, false, now, listed};
    };
    const Row rows[] = {
        {"nothing known", std::nullopt,
         "이 계정은 입력 장치를 읽을 수 없어요. 터미널에서 sudo usermod -aG input $USER 를 실행한 "
         "뒤 다시 로그인하세요."},
        {"outside input", node("root", "input", 0660, false, false),
         "이 계정은 입력 장치를 읽을 수 없어요. 터미널에서 sudo usermod -aG input $USER 를 실행한 "
         "뒤 다시 로그인하세요."},
        {"outside another group", node("root", "plugdev", 0640, false, false),
         "/dev/input/event7(root:plugdev, 권한 0640)을 이 계정이 읽을 수 없어요. 터미널에서 sudo "
         "usermod -aG plugdev $USER 를 실행한 뒤 다시 로그인하세요."},
        {"added, not logged in again", node("root", "input", 0660, false, true),
         "이 계정은 input 그룹에 들어 있지만 지금 로그인에는 아직 반영되지 않았어요. 다시 "
         "로그인하세요."},
        {"in input, the group may not read", node("root", "input", 0600, true, true),
         "/dev/input/event7(root:input, 권한 0600)은 input 그룹도 읽을 수 없어요. udev 규칙이 "
         "권한을 바꿨는지 확인하세요. 지금 바로는 sudo chmod g+r /dev/input/event7, 다시 꽂아도 "
         "되게 하려면 udev 규칙에 MODE=\"0660\"을 넣으세요."},
        {"root's alone", node("root", "root", 0600, false, false),
         "/dev/input/event7(root:root, 권한 0600)은 root만 읽을 수 있어요. udev 규칙으로 input "
         "그룹에 읽기 권한을 주고(SUBSYSTEM==\"input\", GROUP=\"input\", MODE=\"0660\") sudo "
         "usermod -aG input $USER 를 실행한 뒤 다시 로그인하세요."},
        {"in the group, its mode allows", node("root", "input", 0660, true, true),
         "/dev/input/event7(root:input, 권한 0660)을 이 계정이 읽을 수 없어요. 권한은 맞으니 "
         "ACL이나 보안 모듈(AppArmor, SELinux)이 막고 있는지 확인하세요."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DevicesTab::accessAdvice(row.access), row.advice);
    }
}

TEST_F(DevicesTabTest, WithoutTheEngineNoSwitchStaysFlippedAndTheButtonsDoNothing) {
    open(false);
    ASSERT_EQ(AppDelegate::shared(), nullptr);
    store->setMice({{"key-0", "Mouse", false, false, false}});
    QSignalSpy writes(store.get(), &AppStore::preferencesChanged);
    for (const char* name : {"devices.keyboardMode", "devices.typingMode", "devices.mouse.0"}) {
        SCOPED_TRACE(name);
        auto* s = get<Switch>(name);
        click(s);
        EXPECT_FALSE(s->isChecked()) << "it shows the store, which nothing changed";
    }
    EXPECT_FALSE(store->keyboardMode() || store->typingMode() || store->mice()[0].chosen);
    click(get<QPushButton>("devices.showQR"));
    click(get<QPushButton>("devices.renewAddress"));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(w->isVisible() && w != shell->settingsWindow())
            << w->objectName().toStdString();
    }
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(DevicesTabTest, AMouseSwitchChoosesTheDeviceAndShowsWhatTheEngineMadeOfIt) {
    const auto free = desk.hid().plug({0, QString("Logi M"), 0x46d, 0xc077, QString("USB"), false});
    const auto locked =
        desk.hid().plug({0, QString("Trackball"), 0x47d, 0x1020, QString("USB"), false});
    desk.hid().refuseOpen(locked, platform::hidStatus::notPermitted);
    open(true);
    ASSERT_EQ(store->mice().size(), 2);
    const int freeRow = store->mice()[0].name == "Logi M" ? 0 : 1;
    const QString f = QString::number(freeRow), l = QString::number(1 - freeRow);

    click(get<Switch>("devices.mouse." + f));
    EXPECT_TRUE(desk.hid().isSeized(free));
    EXPECT_TRUE(get<Switch>("devices.mouse." + f)->isChecked());
    EXPECT_EQ(text("devices.mouseNote." + f), "이 마우스는 커서 전용이에요(실제 커서 안 움직임).");

    // Seizing fails for lack of permission: chosen all the same, with the permission line.
    click(get<Switch>("devices.mouse." + l));
    EXPECT_FALSE(desk.hid().isSeized(locked));
    EXPECT_TRUE(delegate->mouse().chosen().count(store->mice()[1 - freeRow].key));
    EXPECT_TRUE(get<Switch>("devices.mouse." + l)->isChecked());
    EXPECT_EQ(text("devices.mouseNote." + l),
              "이 계정은 입력 장치를 읽을 수 없어요. 터미널에서 sudo usermod -aG input $USER 를 "
              "실행한 뒤 다시 로그인하세요.");

    click(get<Switch>("devices.mouse." + f));
    EXPECT_FALSE(desk.hid().isSeized(free));
    EXPECT_FALSE(get<Switch>("devices.mouse." + f)->isChecked());
    EXPECT_EQ(text("devices.mouseNote." + f), "이 마우스는 실제 커서를 움직여요.");

    // Access granted a moment later (udev's permissions on a new node): seized at once, and
    // the row says so.
    desk.hid().refuseOpen(locked, platform::hidStatus::success);
    desk.hid().setAccess(locked, std::nullopt);
    desk.drain();
    EXPECT_TRUE(desk.hid().isSeized(locked));
    EXPECT_EQ(text("devices.mouseNote." + l), "이 마우스는 커서 전용이에요(실제 커서 안 움직임).");
}

// ---- keyboard modes

struct ModeCase {
    const char* name;
    const char* control;
    const char* other;
    uint16_t key;
    bool InputTap::State::*mode;
    bool InputTap::State::*otherMode;
    bool (AppStore::*shown)() const;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class DevicesModeTest : public DevicesTabTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DevicesModeTest, AClickAsksTheTapForTheOppositeOfItsOwnStateAndTheSwitchFollowsTheStore) {
    const ModeCase& c = GetParam();
    open(true);
    ASSERT_TRUE(desk.tap().running());
    auto* control = get<Switch>(c.control);
    auto* other = get<Switch>(c.other);
    ASSERT_TRUE(control && other);

    // The hot key alone: the switch follows once the bridge has pulled.
    desk.tap().feed(hotKey(c.key, true));
    desk.tap().feed(hotKey(c.key, false));
    EXPECT_FALSE(control->isChecked());
    desk.drain();
    EXPECT_TRUE(control->isChecked());
    desk.tap().feed(hotKey(c.key, true));
    desk.tap().feed(hotKey(c.key, false));
    desk.drain();
    ASSERT_FALSE(control->isChecked());
    ASSERT_FALSE(tap().state().*c.mode);

    click(control);
    desk.drain();
    EXPECT_TRUE(tap().state().*c.mode);
    EXPECT_TRUE((store.get()->*c.shown)());
    EXPECT_TRUE(control->isChecked());
    EXPECT_FALSE(tap().state().*c.otherMode) << "the other mode is left alone";
    EXPECT_FALSE(other->isChecked());

    // The hot key switches the mode off on the tap's thread; the store has not heard yet.
    EXPECT_EQ(desk.tap().feed(hotKey(c.key, true)), platform::TapVerdict::swallow);
    desk.tap().feed(hotKey(c.key, false));
    ASSERT_FALSE(tap().state().*c.mode);
    ASSERT_TRUE(control->isChecked()) << "still the store's old value";
    // The switch shows on, so a click reads as "off"; the tap is off already, and the click
    // asks for the opposite of that.
    click(control);
    EXPECT_TRUE(tap().state().*c.mode);
    desk.drain();
    EXPECT_TRUE(tap().state().*c.mode);
    EXPECT_TRUE((store.get()->*c.shown)());
    EXPECT_TRUE(control->isChecked());

    // The other way round: switched on elsewhere while the store shows off.
    click(control);
    desk.drain();
    ASSERT_FALSE(tap().state().*c.mode);
    desk.tap().feed(hotKey(c.key, true));
    desk.tap().feed(hotKey(c.key, false));
    ASSERT_TRUE(tap().state().*c.mode);
    ASSERT_FALSE(control->isChecked());
    click(control);
    desk.drain();
    EXPECT_FALSE(tap().state().*c.mode);
    EXPECT_FALSE(control->isChecked());
    EXPECT_FALSE(other->isChecked());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DevicesModeTest,
    ::testing::Values(ModeCase{"Keyboard", "devices.keyboardMode", "devices.typingMode", kKeyK,
                               &InputTap::State::keyboardMode, &InputTap::State::typingMode,
                               &AppStore::keyboardMode},
                      ModeCase{"Typing", "devices.typingMode", "devices.keyboardMode", kKeyT,
                               &InputTap::State::typingMode, &InputTap::State::keyboardMode,
                               &AppStore::typingMode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevicesSymbolsTest, TheSettingsSymbolsAreDrawnAndNoneIsThePlaceholder) {
    const QImage placeholder = symbolPixmap("no.such.symbol", 24, Qt::black).toImage();
    for (const char* name : {"computermouse", "iphone", "lock", "checkmark.circle.fill"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(hasSymbol(name));
        const QImage img = symbolPixmap(name, 24, Qt::black).toImage();
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(inked, 20);
        EXPECT_NE(img, placeholder);
    }
}

} // namespace
