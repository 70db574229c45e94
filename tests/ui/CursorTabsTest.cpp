// The cursor and shortcut tabs of the settings on the real store: each control writes its one
// preference when the user moves it and nothing when it only shows a value, values between
// steps or off the segments, the list button, and the fixed shortcut texts in both languages.
#include <QLabel>
#include <QPushButton>

#include "core/StoreSnapshot.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/MainWindow.h"
#include "ui/settings/CursorTab.h"
#include "ui/settings/SettingsPage.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

class CursorTabsTest : public lark::test::UiTest {
protected:
    // The settings window on `tab`, the store holding `prefs` first.
    QWidget* openTab(const QString& tab, const std::function<void(Preferences&)>& prefs = {}) {
        makeShell();
        if (prefs) {
            Preferences p = store->preferences();
            prefs(p);
            store->setPreferences(p);
        }
        shell->openSettings();
        SettingsPage* page = shell->settingsWindow()->page();
        page->setTab(tab);
        QApplication::processEvents(); // the layout shows the new tab on its next turn
        storedBefore = desk.userDefaults().value(StoreSnapshot::kDefaultsKey);
        pushes = preferencePushes = 0;
        return page->content();
    }
    template <class T = QWidget> T* control(const QString& name) {
        return find<T>(shell->settingsWindow(), name);
    }
    QString text(const QString& name) {
        auto* l = control<QLabel>(name);
        return l ? l->text() : QStringLiteral("<no label %1>").arg(name);
    }
    // Drags a slider to `position` as the user does.
    static void slide(StepSlider* s, int position) {
        ASSERT_NE(s, nullptr);
        s->setSliderPosition(position);
    }
    std::optional<QJsonValue> storedBefore;
};

TEST_F(CursorTabsTest, TheTabsSitAtTheirPlacesInTheSettings) {
    EXPECT_NE(qobject_cast<CursorTab*>(openTab("커서")), nullptr);
    EXPECT_EQ(shell->settingsWindow()->page()->content()->objectName(), "settings.content.2");
    shell->settingsWindow()->page()->setTab("단축키");
    EXPECT_NE(qobject_cast<ShortcutsTab*>(shell->settingsWindow()->page()->content()), nullptr);
    EXPECT_EQ(shell->settingsWindow()->page()->content()->objectName(), "settings.content.3");
}

TEST_F(CursorTabsTest, SizeSegmentsWriteTheirSizeAndAnOldSizeShowsNoSegment) {
    struct Row {
        qint64 stored;
        int shownIndex; // -1: none
        int picked;
        qint64 written;
    } rows[] = {{48, 1, 0, 32}, {32, 0, 2, 64}, {64, 2, 1, 48}, {40, -1, 1, 48}, {0, -1, 0, 32}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        openTab("커서", [&](Preferences& p) { p.cursorSize = r.stored; });
        auto* size = control<SegmentedControl>("cursor.size");
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->labels(), (QStringList{"32px", "48px", "64px"}));
        EXPECT_EQ(size->currentIndex(), r.shownIndex);
        EXPECT_EQ(store->preferences().cursorSize, r.stored) << "showing writes nothing";
        EXPECT_EQ(preferencePushes, 0);
        click(size->segment(r.picked));
        EXPECT_EQ(store->preferences().cursorSize, r.written);
        EXPECT_EQ(preferencePushes, 1);
        EXPECT_EQ(size->currentIndex(), r.picked);
        shell.reset();
        store.reset();
    }
}

TEST_F(CursorTabsTest, OpacityShowsWholePercentAndTheSliderMovesInFivesFromTenToAHundred) {
    struct Row {
        double stored;
        const char* shown;
    } rows[] = {{0.45, "45%"}, {0.1, "10%"},   {1.0, "100%"},
                {0.29, "29%"}, {0.455, "45%"}, {0.999, "99%"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        openTab("커서", [&](Preferences& p) { p.inactiveOpacity = r.stored; });
        EXPECT_EQ(text("cursor.opacityValue"), r.shown);
        EXPECT_EQ(store->preferences().inactiveOpacity, r.stored);
        EXPECT_EQ(preferencePushes, 0);
        shell.reset();
        store.reset();
    }

    openTab("커서", [](Preferences& p) { p.inactiveOpacity = 0.45; });
    auto* opacity = control<StepSlider>("cursor.opacity");
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity->minimum(), 0);
    EXPECT_EQ(opacity->maximum(), 18);
    EXPECT_EQ(opacity->valueAt(0), 0.1);
    EXPECT_EQ(opacity->valueAt(18), 1.0);
    EXPECT_EQ(opacity->value(), 7);
    for (int i = 0; i <= 18; ++i) {
        SCOPED_TRACE(i);
        slide(opacity, i);
        EXPECT_NEAR(store->preferences().inactiveOpacity, 0.1 + 0.05 * i, 1e-12);
        EXPECT_EQ(text("cursor.opacityValue"), QString::number(10 + 5 * i) + "%");
    }
    EXPECT_EQ(store->preferences().inactiveOpacity, 1.0);
    EXPECT_EQ(preferencePushes, 19) << "one write from 45 % down to 10 %, then one per step";
    slide(opacity, 25); // past the end stays at 100 %
    EXPECT_EQ(store->preferences().inactiveOpacity, 1.0);
    EXPECT_EQ(preferencePushes, 19);
}

TEST_F(CursorTabsTest, AStoredHideAfterOf2Point9ShowsUnderTheNearestStepAndStaysUntilMoved) {
    openTab("커서", [](Preferences& p) {
        p.hideAfter = 2.9;
        p.inactiveOpacity = 0.33; // between steps too
    });
    auto* hide = control<StepSlider>("cursor.hideAfter");
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(text("cursor.hideAfterValue"), "2초");
    EXPECT_EQ(hide->stepValue(), 3.0);
    EXPECT_EQ(hide->maximum() - hide->minimum() + 1, 10) << "ten whole seconds, 1 to 10";
    EXPECT_EQ(hide->valueAt(hide->minimum()), 1.0);
    EXPECT_EQ(hide->valueAt(hide->maximum()), 10.0);

    // Another control's write and a language switch refill the tab: the stored values stay.
    click(control<Switch>("cursor.ripple"));
    EXPECT_FALSE(store->preferences().clickRipple);
    setLanguage("en");
    EXPECT_EQ(text("cursor.hideAfterValue"), "2 s");
    setLanguage("ko");
    EXPECT_EQ(store->preferences().hideAfter, 2.9);
    EXPECT_EQ(store->preferences().inactiveOpacity, 0.33);
    EXPECT_EQ(text("cursor.opacityValue"), "33%");
    const StoreSnapshot stored = *StoreSnapshot::fromJson(
        desk.userDefaults().value(StoreSnapshot::kDefaultsKey)->toString().toUtf8());
    EXPECT_EQ(stored.preferences.hideAfter, 2.9);

    slide(hide, 4);
    EXPECT_EQ(store->preferences().hideAfter, 5.0);
    EXPECT_EQ(text("cursor.hideAfterValue"), "5초");
    EXPECT_EQ(store->preferences().inactiveOpacity, 0.33);
}

TEST_F(CursorTabsTest, TheRippleSwitchWritesOnlyTheRipple) {
    openTab("커서");
    auto* ripple = control<Switch>("cursor.ripple");
    ASSERT_TRUE(ripple && ripple->isChecked());
    const Preferences before = store->preferences();
    click(ripple);
    Preferences want = before;
    want.clickRipple = false;
    EXPECT_EQ(store->preferences(), want);
    EXPECT_EQ(preferencePushes, 1);
    click(ripple);
    EXPECT_EQ(store->preferences(), before);
}

TEST_F(CursorTabsTest, ManageCursorsOpensTheMainWindowOnMyCursors) {
    openTab("커서");
    store->setPage(AppPage::chat);
    if (shell->mainWindow()) shell->mainWindow()->hide();
    click(control<QPushButton>("cursor.manage"));
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_EQ(store->page(), AppPage::overview);
    EXPECT_EQ(preferencePushes, 0);
}

TEST_F(CursorTabsTest, ShortcutRowsAreFixedTextsInBothLanguages) {
    // As the menus write them.
    const QStringList keys = {"Ctrl+Alt+M", "Ctrl+Alt+N", "Ctrl+Alt+/", "Ctrl+Alt+P", "Ctrl+Alt+."};
    const QStringList korean = {"커서 부르기 · 돌려보내기", "커서 추가", "대화 열기",
                                "AI 일시정지 · 재시작", "AI 즉시 정지"};
    const QStringList english = {"Summon · Send Back Cursor", "Add Cursor", "Open Chat",
                                 "Pause · Resume AI", "Stop AI Now"};
    desk.setSession(platform::SessionKind::x11);
    QWidget* tab = openTab("단축키");
    for (const auto& [language, titles] :
         {std::pair{QString("ko"), korean}, std::pair{QString("en"), english}}) {
        SCOPED_TRACE(language.toStdString());
        setLanguage(language);
        for (int i = 0; i < 5; ++i) {
            const QString n = QString::number(i + 1);
            EXPECT_EQ(text("shortcuts.title." + n), titles[i]);
            EXPECT_EQ(text("shortcuts.keys." + n), keys[i]);
        }
        const QString note = text("shortcuts.note");
        auto* header = tab->findChild<QLabel*>("sectionHeader");
        ASSERT_TRUE(header && header->isVisible());
        EXPECT_EQ(header->text(),
                  language == "ko" ? "앱 안에서 사용하는 단축키" : "Shortcuts in the App");
        EXPECT_EQ(containsHangul(note), language == "ko") << note.toStdString();
        for (QLabel* l : tab->findChildren<QLabel*>())
            if (language == "en") {
                EXPECT_FALSE(containsHangul(l->text())) << l->text().toStdString();
            }
    }
}

TEST_F(CursorTabsTest, TheShortcutNoteSaysWhereTheKeysReachInTheSessionAndNothingForDevelopers) {
    using platform::SessionKind;
    struct Row {
        SessionKind session;
        const char* ko; // what the note must say; null: no note
        const char* en;
    } rows[] = {
        {SessionKind::x11, "어느 앱을 쓰는 중이든 동작해요", "work whichever app you are using"},
        {SessionKind::none, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.session));
        desk.setSession(r.session);
        for (const char* language : {"ko", "en"}) {
            QWidget* tab = openTab("단축키");
            setLanguage(QString::fromLatin1(language));
            auto* note = control<QLabel>("shortcuts.note");
            const char* want = QLatin1String(language) == QLatin1String("ko") ? r.ko : r.en;
            if (want) {
                ASSERT_NE(note, nullptr);
                EXPECT_TRUE(note->isVisibleTo(tab));
                EXPECT_TRUE(note->text().contains(QString::fromUtf8(want)))
                    << note->text().toStdString();
            } else {
                EXPECT_EQ(note, nullptr) << "nothing claimed where the keys' reach is not known";
            }
            // The old note held the keys to the active app and spoke to developers.
            for (QLabel* l : tab->findChildren<QLabel*>())
                for (const char* gone :
                     {"활성화된 동안", "입력 엔진", "while the app is active", "input engine"})
                    EXPECT_FALSE(l->text().contains(QString::fromUtf8(gone)))
                        << l->text().toStdString();
            shell.reset();
            store.reset();
        }
    }
}

TEST_F(CursorTabsTest, TheCursorTabFollowsALanguageSwitchWithNoHangulInEnglish) {
    QWidget* tab = openTab("커서");
    setLanguage("en");
    QStringList texts; // what shows
    for (QLabel* l : tab->findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    for (QAbstractButton* b : tab->findChildren<QAbstractButton*>())
        if (b->isVisible()) texts << b->text();
    for (const char* want :
         {"Look and Size", "Cursor Size", "Opacity of Other Cursors", "Ripple on Click",
          "Visibility", "Hide When Not in Use", "2 s", "Manage Cursors", "45%"})
        EXPECT_TRUE(texts.contains(want)) << want;
    for (const QString& t : texts)
        EXPECT_FALSE(containsHangul(t)) << t.toStdString();
    setLanguage("ko");
    EXPECT_EQ(control<QPushButton>("cursor.manage")->text(), "커서 목록 관리");
}

} // namespace

// A hot key the desktop grabbed first never reaches the program: its row says so, in both
// languages, and the others do not.
TEST_F(CursorTabsTest, AShortcutTheDesktopHoldsIsMarkedAsTaken) {
    engine.taken = {46, 47}; // M and the period
    QWidget* tab = openTab("단축키");
    ASSERT_NE(tab, nullptr);
    for (const auto& [language, mark] :
         {std::pair{QString("ko"), QString("데스크톱이 먼저 쓰는 중")},
          std::pair{QString("en"), QString("Taken by the desktop")}}) {
        SCOPED_TRACE(language.toStdString());
        setLanguage(language);
        for (int i = 1; i <= 5; ++i) {
            SCOPED_TRACE(i);
            auto* label = tab->findChild<QLabel*>("shortcuts.taken." + QString::number(i));
            ASSERT_NE(label, nullptr);
            const bool taken = i == 1 || i == 5;
            EXPECT_EQ(label->isVisibleTo(tab), taken);
            if (taken) {
                EXPECT_EQ(label->text(), mark);
            }
        }
    }
}
