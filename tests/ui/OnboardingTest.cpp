// The setup guide in the main window, driven through its controls against the real store:
// the draft it loads, the checks and writes of its commit, the practice that counts only the
// shortcut, the permission poll on the virtual clock, and what "나중에 설정" leaves alone.
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "platform/Defaults.h"
#include "ui/MainWindow.h"
#include "ui/onboarding/OnboardingSheet.h"
#include "ui/settings/PermissionRow.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

const QString kSlotChanged = "선택한 커서가 변경되었습니다. 설정 도우미를 다시 열어주세요.";
const QString kTooMany = "커서는 최대 9개까지 추가할 수 있어요.";

class OnboardingTest : public lark::test::UiTest {
protected:
    // The guide as the main window opens it for the store's flag.
    OnboardingSheet* openGuide() {
        if (!shell) makeShell(false, false);
        shell->openMain();
        store->setShowOnboarding(true);
        auto* sheet = qobject_cast<OnboardingSheet*>(shell->mainWindow()->sheet());
        if (sheet) QApplication::setActiveWindow(sheet);
        return sheet;
    }
    // A fresh program that has not been set up, as `given` leaves its store.
    void startAfresh(const std::function<void(AppStore&)>& given = {}) {
        shell.reset();
        store.reset();
        makeStore(false);
        if (given) given(*store);
    }
    template <class T = QWidget> T* part(OnboardingSheet* sheet, const char* name) {
        return find<T>(sheet, QString::fromLatin1(name));
    }
    QPushButton* primary(OnboardingSheet* s) { return part<QPushButton>(s, "onboarding.primary"); }
    // Presses "계속" until the guide shows `step`.
    void goTo(OnboardingSheet* s, int step) {
        while (s->step() < step) {
            const int before = s->step();
            click(primary(s));
            ASSERT_EQ(s->step(), before + 1);
        }
        while (s->step() > step)
            click(part<QPushButton>(s, "onboarding.back"));
    }
    // Replaces the name as the user does: select everything and type.
    void typeName(OnboardingSheet* s, const QString& text) {
        goTo(s, 2);
        auto* edit = part<QLineEdit>(s, "onboarding.name");
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        edit->insert(text);
    }
    static void pressShortcut(OnboardingSheet* s) {
        QTest::keyClick(s, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    }
    std::optional<bool> seenFlag() {
        return desk.userDefaults().boolValue(AppStore::kOnboardingSeenKey);
    }
    CursorSlot namedSlot(const QString& key, std::optional<qint64> number) {
        CursorSlot s = AppStore::defaultSlot();
        s.defaultNameKey = key;
        s.defaultNameNumber = number;
        return s;
    }
};

TEST_F(OnboardingTest, TheDraftLoadsFromTheActiveSlotAndThePreferences) {
    struct Row {
        const char* name;
        std::function<void(AppStore&)> given;
        QString draftName;
        std::function<qint64(AppStore&)> skin;
        int size;
    };
    const QString thirtyFive = QString(35, QChar('a'));
    const Row rows[] = {
        {"no slot: the localised default name, the first catalogue skin for the missing id 1",
         [](AppStore& s) { s.setCursors({}); }, "기본 커서",
         [](AppStore& s) {
             for (const Skin& k : s.skins())
                 if (k.id == 1) return qint64(1);
             return qint64(s.skins().first().id);
         },
         48},
        {"a numbered default name, its skin; an offered size is kept",
         [this](AppStore& s) {
             CursorSlot slot = namedSlot("커서 {0}", 3);
             slot.skinID = s.skins()[2].id;
             s.setCursors({slot});
             s.updatePreferences([](Preferences& p) { p.cursorSize = 64; });
         },
         "커서 3", [](AppStore& s) { return qint64(s.skins()[2].id); }, 64},
        {"the active slot, not the first; a size not offered loads as 48",
         [](AppStore& s) {
             CursorSlot a = AppStore::defaultSlot();
             CursorSlot b = AppStore::defaultSlot();
             b.name = "두 번째";
             b.defaultNameKey.reset();
             s.setCursors({a, b});
             s.setActiveID(b.id);
             s.updatePreferences([](Preferences& p) { p.cursorSize = 40; });
         },
         "두 번째", [](AppStore& s) { return qint64(s.skin(7).id); }, 48},
        {"a skin missing from the catalogue loads as the first one",
         [](AppStore& s) {
             CursorSlot slot = AppStore::defaultSlot();
             slot.skinID = 987654;
             s.setCursors({slot});
         },
         "기본 커서", [](AppStore& s) { return qint64(s.skins().first().id); }, 48},
        {"a name longer than 30 characters loads cut",
         [&](AppStore& s) {
             CursorSlot slot = AppStore::defaultSlot();
             slot.name = thirtyFive;
             slot.defaultNameKey.reset();
             s.setCursors({slot});
         },
         QString(30, QChar('a')), [](AppStore& s) { return qint64(s.skin(7).id); }, 48},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        startAfresh(r.given);
        OnboardingSheet* sheet = openGuide();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->draftName(), r.draftName);
        EXPECT_EQ(sheet->draftSkinID(), r.skin(*store));
        EXPECT_EQ(sheet->draftSize(), r.size);
        goTo(sheet, 2);
        EXPECT_EQ(part<QLineEdit>(sheet, "onboarding.name")->text(), r.draftName);
        EXPECT_EQ(part<QLabel>(sheet, "onboarding.preview.size")->text(),
                  QString("크기: %1px").arg(r.size));
        auto* chosen = part<QAbstractButton>(
            sheet, QString("onboarding.size.%1").arg(r.size).toLatin1().constData());
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(chosen->isChecked());
        EXPECT_EQ(part<QLabel>(sheet, "onboarding.skinName")->text(),
                  store->skin(r.skin(*store)).displayName());
    }
}

TEST_F(OnboardingTest, CompletingWritesTheDraftIntoTheStoreAndCloses) {
    struct Row {
        const char* name;
        std::function<void(AppStore&)> given;
        QString typed; // empty: the name is left as loaded
        QString slotName;
        bool keepsDefaultName;
    };
    const QString long35 = QString(35, QChar('b'));
    const Row rows[] = {
        {"default name untouched keeps key and number",
         [this](AppStore& s) { s.setCursors({namedSlot("커서 {0}", 4)}); },
         {},
         "커서 4",
         true},
        {"one character changed clears both",
         [this](AppStore& s) { s.setCursors({namedSlot("커서 {0}", 4)}); }, "커서 5", "커서 5",
         false},
        {"typed with blanks around: saved trimmed",
         [this](AppStore& s) { s.setCursors({namedSlot("커서 {0}", 4)}); }, "  민수  ", "민수",
         false},
        {"a long default name loaded cut counts as renamed",
         [&](AppStore& s) { s.setCursors({namedSlot(long35, std::nullopt)}); },
         {},
         QString(30, QChar('b')),
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        startAfresh(r.given);
        const CursorSlot before = store->cursors().first();
        OnboardingSheet* sheet = openGuide();
        ASSERT_NE(sheet, nullptr);
        if (!r.typed.isEmpty()) typeName(sheet, r.typed);
        goTo(sheet, 2);
        click(part<QAbstractButton>(sheet, "onboarding.size.64"));
        goTo(sheet, 4);
        auto* login = part<QCheckBox>(sheet, "onboarding.launchAtLogin");
        ASSERT_NE(login, nullptr);
        const bool wantLogin = !login->isChecked();
        click(login);
        EXPECT_EQ(part<QLabel>(sheet, "onboarding.summary.size")->text(), "64px");
        EXPECT_EQ(primary(sheet)->text(), "완료하고 시작");
        QPointer<OnboardingSheet> alive(sheet);
        click(primary(sheet));

        ASSERT_EQ(store->cursors().size(), 1);
        const CursorSlot& after = store->cursors().first();
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.name, r.slotName);
        EXPECT_EQ(after.defaultNameKey.has_value(), r.keepsDefaultName);
        EXPECT_EQ(after.defaultNameNumber.has_value(),
                  r.keepsDefaultName && before.defaultNameNumber.has_value());
        EXPECT_EQ(after.colorIndex, before.colorIndex);
        EXPECT_EQ(after.display, before.display);
        EXPECT_EQ(store->activeID(), before.id);
        EXPECT_EQ(store->preferences().cursorSize, 64);
        EXPECT_EQ(store->preferences().launchAtLogin, wantLogin);
        EXPECT_EQ(seenFlag(), true);
        EXPECT_EQ(store->toast(), "설정을 저장했습니다.");
        EXPECT_TRUE(store->toastIsLocalized());
        EXPECT_FALSE(store->showOnboarding());
        EXPECT_EQ(shell->mainWindow()->sheet(), nullptr);
        EXPECT_TRUE(!alive || alive->isHidden());
    }
}

TEST_F(OnboardingTest, WithNoSlotCompletingMakesTheFirstOneAndSelectsIt) {
    makeStore(false);
    store->setCursors({});
    store->updatePreferences([](Preferences& p) { p.launchAtLogin = false; });
    preferencePushes = 0;
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    goTo(sheet, 4);
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.summary.name")->text(), "기본 커서");
    click(part<QCheckBox>(sheet, "onboarding.launchAtLogin"));
    click(primary(sheet));

    ASSERT_EQ(store->cursors().size(), 1);
    const CursorSlot& made = store->cursors().first();
    EXPECT_EQ(made.name, "기본 커서");
    EXPECT_EQ(made.colorIndex, 0);
    EXPECT_EQ(made.display, "고정 안 함");
    EXPECT_EQ(made.target, "대기 중");
    EXPECT_FALSE(made.defaultNameKey);
    EXPECT_FALSE(made.engineID);
    EXPECT_FALSE(made.id.isNull());
    EXPECT_EQ(store->activeID(), made.id);
    EXPECT_TRUE(store->preferences().launchAtLogin);
    EXPECT_GE(preferencePushes, 1) << "the login choice reaches the engine";
    EXPECT_EQ(seenFlag(), true);
}

// The login choice is the user's at the guide's end: a screen reader's toggle of the box
// counts as a click does, and the push that registers the entry comes with the guide already
// marked finished (before that, nothing registers the default).
TEST_F(OnboardingTest, TheLoginChoiceTakesAScreenReadersToggleAndIsPushedAsFinished) {
    makeStore(false);
    std::vector<std::optional<bool>> seenAtPush;
    store->setEngineLink({[] {}, [this, &seenAtPush] { seenAtPush.push_back(seenFlag()); }});
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    goTo(sheet, 4);
    auto* box = part<QCheckBox>(sheet, "onboarding.launchAtLogin");
    ASSERT_TRUE(box->isChecked()) << "on by default";
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(reader && reader->actionInterface());
    const QStringList actions = reader->actionInterface()->actionNames();
    ASSERT_FALSE(actions.isEmpty());
    reader->actionInterface()->doAction(actions.first());
    EXPECT_FALSE(box->isChecked());
    click(primary(sheet));
    EXPECT_FALSE(store->preferences().launchAtLogin);
    ASSERT_FALSE(seenAtPush.empty());
    EXPECT_EQ(seenAtPush.back(), true);
}

TEST_F(OnboardingTest, ALoginChoiceThatCannotRegisterIsDisabledAndSaysWhy) {
    engine.loginUnavailable = QStringLiteral(
        "설치되지 않은 실행 파일(빌드 폴더)이라 자동 시작 항목을 등록할 수 없어요. 설치한 "
        "프로그램에서 켜 주세요.");
    makeStore(false);
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    goTo(sheet, 4);
    auto* login = part<QCheckBox>(sheet, "onboarding.launchAtLogin");
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->isEnabled());
    EXPECT_FALSE(login->isChecked()) << "nothing is registered, whatever the preference says";
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.loginNote")->text(), *engine.loginUnavailable);
    click(login);
    click(primary(sheet));
    EXPECT_TRUE(store->preferences().launchAtLogin) << "the preference is left as it was";
}

TEST_F(OnboardingTest, AFailedCommitShowsWhyAndWritesNothing) {
    struct Row {
        const char* name;
        std::function<void(AppStore&)> atStart;
        std::function<void(AppStore&)> meanwhile;
        QString message;
    };
    const Row rows[] = {
        {"the edited slot was removed elsewhere",
         [](AppStore& s) {
             s.setCursors({AppStore::defaultSlot(), AppStore::defaultSlot()});
         },
         [](AppStore& s) {
             const QUuid first = s.cursors().first().id; // a copy: the list is replaced
             s.removeCursor(first);
         },
         kSlotChanged},
        {"opened with no slot, nine exist at the end", [](AppStore& s) { s.setCursors({}); },
         [this](AppStore&) { setSlotCount(9); }, kTooMany},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        startAfresh(r.atStart);
        OnboardingSheet* sheet = openGuide();
        ASSERT_NE(sheet, nullptr);
        typeName(sheet, "새 이름");
        goTo(sheet, 4);
        r.meanwhile(*store);
        const QList<CursorSlot> cursors = store->cursors();
        const auto active = store->activeID();
        const Preferences preferences = store->preferences();
        pushes = preferencePushes = 0;

        click(primary(sheet));
        EXPECT_EQ(sheet->completionError(), r.message);
        auto* error = part<QLabel>(sheet, "onboarding.error");
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), r.message);
        EXPECT_EQ(store->cursors(), cursors);
        EXPECT_EQ(store->activeID(), active);
        EXPECT_EQ(store->preferences(), preferences);
        EXPECT_EQ(pushes + preferencePushes, 0);
        EXPECT_EQ(seenFlag(), false);
        EXPECT_FALSE(sheet->didComplete());
        EXPECT_EQ(shell->mainWindow()->sheet(), sheet) << "stays open";
        EXPECT_TRUE(primary(sheet)->isEnabled()) << "can be tried again";

        click(part<QPushButton>(sheet, "onboarding.back"));
        EXPECT_FALSE(error->isVisible()) << "a step press clears the error";
    }
}

TEST_F(OnboardingTest, TheButtonsFollowTheStepAndABlankNameBlocksOnlyTheNameSteps) {
    struct Row {
        int step;
        QString indicator;
        bool back;
        QString primaryText;
    };
    const Row rows[] = {
        {0, "1/5단계", false, "계속"},         {1, "2/5단계", true, "계속"},
        {2, "3/5단계", true, "계속"},          {3, "4/5단계", true, "계속"},
        {4, "5/5단계", true, "완료하고 시작"},
    };
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step);
        goTo(sheet, r.step);
        EXPECT_EQ(part<QLabel>(sheet, "onboarding.step")->text(), r.indicator);
        EXPECT_TRUE(part<QPushButton>(sheet, "onboarding.later")->isVisible());
        EXPECT_EQ(part<QPushButton>(sheet, "onboarding.back")->isVisible(), r.back);
        EXPECT_EQ(primary(sheet)->text(), r.primaryText);
        EXPECT_TRUE(primary(sheet)->isEnabled());
    }
    // The name can only be emptied on its own step, so a blank name never gets past it.
    const QList<CursorSlot> cursors = store->cursors();
    typeName(sheet, "   ");
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.preview.name")->text(), "이름 없는 커서");
    EXPECT_FALSE(primary(sheet)->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(sheet->step(), 2) << "Return does not pass a blocked step";
    sheet->advance();
    EXPECT_EQ(sheet->step(), 2);
    for (int step : {1, 0}) {
        goTo(sheet, step);
        EXPECT_TRUE(primary(sheet)->isEnabled()) << step;
    }
    goTo(sheet, 2);
    EXPECT_FALSE(primary(sheet)->isEnabled());
    QTest::keyClicks(part<QLineEdit>(sheet, "onboarding.name"), "x");
    EXPECT_TRUE(primary(sheet)->isEnabled());
    EXPECT_EQ(store->cursors(), cursors);
    EXPECT_EQ(seenFlag(), false);
}

TEST_F(OnboardingTest, ANameIsCutAtThirtyCharactersAsTheUserSeesThem) {
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // two code points
    const QString hangulJamo = QString::fromUtf8("\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"); // 한
    struct Row {
        const char* name;
        QString unit;
    };
    const Row rows[] = {{"letters", "a"}, {"emoji with skin tone", thumbs}, {"jamo", hangulJamo}};
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        typeName(sheet, r.unit.repeated(29));
        auto* edit = part<QLineEdit>(sheet, "onboarding.name");
        edit->end(false);
        edit->insert(r.unit);
        EXPECT_EQ(edit->text(), r.unit.repeated(30));
        edit->insert(r.unit); // the 31st
        EXPECT_EQ(edit->text(), r.unit.repeated(30));
        EXPECT_EQ(sheet->draftName(), r.unit.repeated(30));
    }
    QTest::keyClicks(part<QLineEdit>(sheet, "onboarding.name"), "xyz");
    EXPECT_EQ(sheet->draftName(), hangulJamo.repeated(30)) << "typing on at the end adds nothing";
}

TEST_F(OnboardingTest, OnlyTheShortcutCountsAsPractice) {
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    const bool summonedBefore = store->summoned();

    // Pulses and key presses on the other steps change nothing.
    for (int step : {0, 1, 2, 4}) {
        goTo(sheet, step);
        store->summonCommand();
        pressShortcut(sheet);
        EXPECT_EQ(sheet->practiceCount(), 0) << step;
        EXPECT_FALSE(sheet->practiceVisible()) << step;
    }
    goTo(sheet, 3);
    auto* status = part<QLabel>(sheet, "onboarding.practiceStatus");
    auto* button = part<QPushButton>(sheet, "onboarding.practice");
    EXPECT_EQ(status->text(), "두 번 눌러보세요");

    // The on-screen button only shows and hides the practice cursor.
    click(button);
    EXPECT_TRUE(sheet->practiceVisible());
    EXPECT_EQ(button->text(), "커서 돌려보내기");
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.practiceText")->text(), "커서가 나타났습니다.");
    EXPECT_NE(part(sheet, "onboarding.practiceArea.skin"), nullptr);
    click(button);
    EXPECT_FALSE(sheet->practiceVisible());
    EXPECT_EQ(button->text(), "커서 부르기");
    EXPECT_EQ(sheet->practiceCount(), 0);
    EXPECT_EQ(status->text(), "두 번 눌러보세요");

    // One press of the shortcut is one count, through the store's summon command.
    QSignalSpy pulses(store.get(), &AppStore::onboardingPracticePulseChanged);
    pressShortcut(sheet);
    EXPECT_EQ(pulses.count(), 1);
    EXPECT_EQ(sheet->practiceCount(), 1);
    EXPECT_TRUE(sheet->practiceVisible());
    EXPECT_EQ(status->text(), "두 번 눌러보세요");
    pressShortcut(sheet);
    EXPECT_EQ(sheet->practiceCount(), 2);
    EXPECT_FALSE(sheet->practiceVisible());
    EXPECT_EQ(status->text(), "연습 완료");
    EXPECT_EQ(store->summoned(), summonedBefore) << "the practice summons nothing";
    goTo(sheet, 4);
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.summary.practice")->text(), "연습 완료");
}

TEST_F(OnboardingTest, TheGlobalHotKeyCountsThroughTheSummonedState) {
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    goTo(sheet, 2);
    store->setSummoned(!store->summoned()); // not on the practice step
    EXPECT_EQ(sheet->practiceCount(), 0);
    goTo(sheet, 3);
    store->setSummoned(!store->summoned());
    EXPECT_EQ(sheet->practiceCount(), 1);
    EXPECT_TRUE(sheet->practiceVisible());
    store->setSummoned(!store->summoned());
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.practiceStatus")->text(), "연습 완료");
    goTo(sheet, 4);
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.summary.practice")->text(), "연습 완료");
}

TEST_F(OnboardingTest, WithFewerThanTwoPressesTheSummaryReadsPracticeLater) {
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    goTo(sheet, 3);
    pressShortcut(sheet);
    click(part<QPushButton>(sheet, "onboarding.practice"));
    click(part<QPushButton>(sheet, "onboarding.practice"));
    goTo(sheet, 4);
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.summary.practice")->text(), "나중에 연습");
}

TEST_F(OnboardingTest, PermissionsArePolledEveryTwoSecondsOnlyOnThePermissionStep) {
    desk.accessibility().setTrusted(false);
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(store->accessibilityAllowed());

    desk.accessibility().setTrusted(true);
    desk.advance(4.0);
    EXPECT_FALSE(store->accessibilityAllowed()) << "step 0 does not poll";

    click(primary(sheet));
    EXPECT_TRUE(store->accessibilityAllowed()) << "entering step 1 checks at once";
    auto* row = part<PermissionRow>(sheet, "onboarding.permission.0");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->allowed());

    desk.accessibility().setTrusted(false);
    desk.advance(1.0);
    desk.advance(1.0);
    EXPECT_FALSE(store->accessibilityAllowed()) << "the 2 s tick on step 1";
    row = part<PermissionRow>(sheet, "onboarding.permission.0");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->allowed()) << "the rows follow the flags";

    click(primary(sheet));
    desk.accessibility().setTrusted(true);
    desk.advance(6.0);
    EXPECT_FALSE(store->accessibilityAllowed()) << "step 2 does not poll";
    click(part<QPushButton>(sheet, "onboarding.back"));
    EXPECT_FALSE(store->accessibilityAllowed()) << "going back waits for the next tick";
    desk.advance(2.0);
    EXPECT_TRUE(store->accessibilityAllowed());
}

TEST_F(OnboardingTest, SetUpLaterAndEscapeWriteNothing) {
    struct Row {
        const char* name;
        std::function<void(OnboardingSheet*)> close;
    };
    const Row rows[] = {
        {"나중에 설정",
         [this](OnboardingSheet* s) { click(part<QPushButton>(s, "onboarding.later")); }},
        {"Escape", [](OnboardingSheet* s) { QTest::keyClick(s, Qt::Key_Escape); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        startAfresh();
        desk.userDefaults().remove(AppStore::kOnboardingSeenKey);
        const QList<CursorSlot> cursors = store->cursors();
        const Preferences preferences = store->preferences();
        pushes = preferencePushes = 0;
        OnboardingSheet* sheet = openGuide();
        ASSERT_NE(sheet, nullptr);
        typeName(sheet, "바뀐 이름");
        click(part<QAbstractButton>(sheet, "onboarding.size.32"));
        goTo(sheet, 4);
        click(part<QCheckBox>(sheet, "onboarding.launchAtLogin"));
        r.close(sheet);
        EXPECT_EQ(shell->mainWindow()->sheet(), nullptr);
        EXPECT_FALSE(store->showOnboarding());
        EXPECT_FALSE(desk.userDefaults().value(AppStore::kOnboardingSeenKey));
        EXPECT_EQ(store->cursors(), cursors);
        EXPECT_EQ(store->preferences(), preferences);
        EXPECT_EQ(pushes + preferencePushes, 0);
        EXPECT_FALSE(store->toast());
    }
}

TEST_F(OnboardingTest, AChosenSkinChangesTheDraftOnly) {
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    goTo(sheet, 2);
    const QList<CursorSlot> cursors = store->cursors();
    const Skin target = store->skins()[3];
    ASSERT_NE(target.id, sheet->draftSkinID());
    click(part<QPushButton>(sheet, "onboarding.chooseSkin"));
    auto* chooser = sheet->findChild<SheetBase*>("sheet.skinChooser");
    ASSERT_NE(chooser, nullptr);
    auto* list = chooser->findChild<QListWidget*>("chooser.list");
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole + 1).toInt() == target.id) list->setCurrentRow(i);
    click(chooser->findChild<QPushButton*>("chooser.choose"));

    EXPECT_EQ(sheet->draftSkinID(), target.id);
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.skinName")->text(), target.displayName());
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.preview.skin")->text(), target.displayName());
    auto* art = part<SkinArt>(sheet, "onboarding.preview.art.skin");
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->skin().id, target.id);
    EXPECT_EQ(store->cursors(), cursors);
    goTo(sheet, 4);
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.summary.skin")->text(), target.displayName());
}

TEST_F(OnboardingTest, ALanguageSwitchRelabelsEveryStepAndKeepsTheDraft) {
    OnboardingSheet* sheet = openGuide();
    ASSERT_NE(sheet, nullptr);
    typeName(sheet, "민수");
    goTo(sheet, 3);
    pressShortcut(sheet);
    setLanguage("en");
    EXPECT_EQ(sheet->draftName(), "민수");
    EXPECT_EQ(sheet->practiceCount(), 1);
    QSet<QString> userData = {"민수"};
    for (const Skin& s : store->skins())
        userData << s.displayName();
    for (int step = 3; step >= 0; --step) {
        goTo(sheet, step);
        for (QLabel* l : sheet->findChildren<QLabel*>()) {
            if (!l->isVisible() || userData.contains(l->text())) continue;
            EXPECT_FALSE(containsHangul(l->text())) << step << " " << l->text().toStdString();
        }
        for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>())
            if (b->isVisible()) {
                EXPECT_FALSE(containsHangul(b->text())) << step;
            }
    }
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.step")->text(), "Step 1 of 5");
    goTo(sheet, 4);
    EXPECT_EQ(primary(sheet)->text(), "Finish and Start");
    EXPECT_EQ(part<QLabel>(sheet, "onboarding.summary.name")->text(), "민수");
}

} // namespace
