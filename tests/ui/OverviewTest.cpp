// The page "내 커서" and the cursor editor on the real store: the slot limits, the selected
// cursor's section, the look section, a try-on's countdown, and the editor's save, which
// finds its slot by id and writes only what the user changed.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "core/AppDelegateFixture.h"
#include "core/StoreSnapshot.h"
#include "engine/AppResources.h"
#include "ui/Controls.h"
#include "ui/MainWindow.h"
#include "ui/pages/CursorEditor.h"
#include "ui/pages/OverviewPage.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

class OverviewTest : public lark::test::UiTest {
protected:
    OverviewPage* openPage() {
        if (!shell) makeShell();
        store->setPage(AppPage::overview);
        shell->openMain();
        return page();
    }
    OverviewPage* page() const { return qobject_cast<OverviewPage*>(shell->mainWindow()->page()); }
    template <class T = QWidget> T* on(const QString& name) const { return find<T>(page(), name); }
    template <class T = QWidget> T* inEditor(const QString& name) const {
        return page()->editor() ? find<T>(page()->editor(), name) : nullptr;
    }
    QAction* menuAction(int row, const char* action) const {
        auto* menu = on<QMenu>(QStringLiteral("overview.slotMenu.%1").arg(row));
        return menu ? menu->findChild<QAction*>(QString::fromLatin1(action)) : nullptr;
    }
    // The symbol of each row's mark, in row order.
    QStringList marks() const {
        QStringList out;
        for (int i = 0; i < store->cursors().size(); ++i) {
            auto* row = on(QStringLiteral("overview.slot.%1").arg(i));
            auto* mark = row ? row->findChild<QLabel*>("overview.slotMark") : nullptr;
            out << (mark ? mark->property("symbol").toString() : QStringLiteral("(none)"));
        }
        return out;
    }
    // Chooses `value` in a picker as the user does.
    static void pick(Picker* picker, const QString& value) {
        ASSERT_NE(picker, nullptr);
        const int index = picker->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }
    static QStringList items(QComboBox* picker) {
        QStringList out;
        for (int i = 0; picker && i < picker->count(); ++i)
            out << picker->itemText(i) + "=" + picker->itemData(i).toString();
        return out;
    }

    // Three slots: a default-named one, "커서 2" with its key, and one the user named.
    QList<CursorSlot> threeSlots() {
        CursorSlot a = AppStore::defaultSlot();
        CursorSlot b = AppStore::defaultSlot();
        b.name = "커서 2";
        b.defaultNameKey = "커서 {0}";
        b.defaultNameNumber = 2;
        b.skinID = 3;
        b.colorIndex = 1;
        CursorSlot c = AppStore::defaultSlot();
        c.name = "작업용";
        c.defaultNameKey.reset();
        c.skinID = 5;
        c.colorIndex = 2;
        return {a, b, c};
    }
    // Makes the store hold `slots` with the one at `active` chosen.
    QList<CursorSlot> useSlots(const QList<CursorSlot>& list, int active) {
        if (!store) makeStore();
        store->setCursors(list);
        store->setActiveID(list[active].id);
        return list;
    }
};

// ---- the list of slots

TEST_F(OverviewTest, AddingAndDeletingStopAtTheLimitsAndTheCountFollows) {
    struct Row {
        int count;
        bool addEnabled, deleteEnabled;
    } rows[] = {{1, true, false}, {2, true, true}, {8, true, true}, {9, false, true}};
    makeStore();
    openPage();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        setSlotCount(r.count);
        auto* add = on<QPushButton>("overview.add");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->isEnabled(), r.addEnabled);
        EXPECT_EQ(on<QLabel>("overview.count")->text(), QString("%1/9개").arg(r.count));
        for (int i = 0; i < r.count; ++i) {
            ASSERT_NE(menuAction(i, "overview.slotMenu.delete"), nullptr) << i;
            EXPECT_EQ(menuAction(i, "overview.slotMenu.delete")->isEnabled(), r.deleteEnabled);
        }
        EXPECT_EQ(on(QString("overview.slot.%1").arg(r.count)), nullptr) << "one row per slot";

        click(add);
        const int afterAdd = r.addEnabled ? r.count + 1 : r.count;
        ASSERT_EQ(store->cursors().size(), afterAdd);
        if (r.addEnabled) {
            EXPECT_EQ(store->activeID(), store->cursors().last().id);
        }
        EXPECT_EQ(on<QLabel>("overview.count")->text(), QString("%1/9개").arg(afterAdd));

        setSlotCount(r.count);
        const QUuid first = store->cursors().first().id;
        menuAction(0, "overview.slotMenu.delete")->trigger();
        EXPECT_EQ(store->cursors().size(), r.deleteEnabled ? r.count - 1 : r.count);
        EXPECT_EQ(store->cursors().first().id == first, !r.deleteEnabled);
    }
}

TEST_F(OverviewTest, DeletingACursorIsMarkedInRedInTheRowMenuInBothLooks) {
    // The red of the look's destructive buttons, counted in an item's painted pixels.
    auto reddish = [](const QImage& image, const QRect& r) {
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 180 && c.green() < 130 && c.blue() < 130;
            }
        return count;
    };
    for (const char* theme : {"라이트", "다크"}) {
        if (!store) makeStore();
        Preferences p = store->preferences();
        p.theme = QString::fromUtf8(theme);
        store->setPreferences(p);
        setSlotCount(2);
        openPage();
        auto* menu = on<QMenu>("overview.slotMenu.0");
        ASSERT_NE(menu, nullptr);
        QAction* remove = menuAction(0, "overview.slotMenu.delete");
        QAction* edit = menuAction(0, "overview.slotMenu.edit");
        ASSERT_TRUE(remove && edit && remove->isEnabled());
        EXPECT_TRUE(remove->property("destructive").toBool());
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QImage image = menu->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        auto scaled = [ratio](const QRect& r) {
            return QRect((r.topLeft() * ratio), r.size() * ratio);
        };
        EXPECT_GT(reddish(image, scaled(menu->actionGeometry(remove))), 10) << theme;
        EXPECT_EQ(reddish(image, scaled(menu->actionGeometry(edit))), 0) << theme;
        menu->hide();
    }
}

TEST_F(OverviewTest, NoActiveSlotOrAnUnknownOneMarksNoRowAndHidesTheSelectedSection) {
    const auto list = useSlots(threeSlots(), 0);
    struct Row {
        const char* name;
        std::optional<QUuid> active;
        QStringList marks;
        bool section;
    } rows[] = {
        {"none", std::nullopt, {"circle", "circle", "circle"}, false},
        {"unknown", QUuid::createUuid(), {"circle", "circle", "circle"}, false},
        {"second", list[1].id, {"circle", "checkmark.circle.fill", "circle"}, true},
    };
    openPage();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        store->setActiveID(r.active);
        EXPECT_EQ(marks(), r.marks);
        auto* section = on("overview.selected");
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->isVisible(), r.section);
        if (r.section) {
            EXPECT_EQ(on<QLabel>("overview.selected.name")->text(), "커서 2");
        }
    }
}

TEST_F(OverviewTest, ChoosingARowMovesMarkAndSectionAndChangeSkinOpensTheLibrary) {
    const auto list = useSlots(threeSlots(), 0);
    openPage();
    click(on<QPushButton>("overview.slot.2"));
    EXPECT_EQ(store->activeID(), list[2].id);
    EXPECT_EQ(marks(), (QStringList{"circle", "circle", "checkmark.circle.fill"}));
    EXPECT_EQ(on<QLabel>("overview.selected.name")->text(), "작업용");
    EXPECT_EQ(on<Picker>("overview.selected.color")->currentValue(), "2");

    menuAction(0, "overview.slotMenu.edit")->trigger();
    ASSERT_NE(page()->editor(), nullptr);
    EXPECT_EQ(page()->editor()->slotId(), list[0].id) << "the row's own slot, not the active one";
    page()->editor()->reject();

    menuAction(1, "overview.slotMenu.skin")->trigger();
    EXPECT_EQ(store->activeID(), list[1].id);
    EXPECT_EQ(store->page(), AppPage::library);
    EXPECT_EQ(shell->mainWindow()->shownPage(), AppPage::library);
}

TEST_F(OverviewTest, APullThatOnlyMovesACursorKeepsTheRowsAndTheirOpenMenus) {
    const auto list = useSlots(threeSlots(), 0);
    openPage();
    QPointer<QMenu> menu = on<QMenu>("overview.slotMenu.1");
    ASSERT_FALSE(menu.isNull());
    QList<CursorSlot> pulled = list;
    pulled[1].target = "Mail";
    pulled[1].display = "DELL U2720Q";
    store->setCursors(pulled);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu.isNull()) << "the menu the user may have open stays";
    auto* row = on("overview.slot.1");
    EXPECT_EQ(row->findChild<QLabel*>("overview.slotTarget")->text(), "Mail");
    EXPECT_EQ(row->findChild<QLabel*>("overview.slotDisplay")->text(), "DELL U2720Q");

    pulled.removeAt(0);
    store->setCursors(pulled);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull()) << "rows are made again when a slot goes";
    EXPECT_EQ(on("overview.slot.1")->findChild<QLabel*>("overview.slotName")->text(), "작업용");
    EXPECT_EQ(menuAction(1, "overview.slotMenu.delete")->isEnabled(), true);
}

TEST_F(OverviewTest, TheSelectedSectionWritesTheSlotItShowsFoundByIdAtTheTimeOfWriting) {
    const auto list = useSlots(threeSlots(), 1);
    openPage();
    // A pull puts a new slot first: the active slot is now third.
    CursorSlot pulled = AppStore::defaultSlot();
    pulled.engineID = "local-9";
    QList<CursorSlot> replaced = {pulled, list[0], list[1]};
    store->setCursors(replaced);

    pick(on<Picker>("overview.selected.color"), "4");
    replaced[2].colorIndex = 4;
    EXPECT_EQ(store->cursors(), replaced) << "only the active slot, found by id, changes";

    click(on<QPushButton>("overview.selected.edit"));
    ASSERT_NE(page()->editor(), nullptr);
    EXPECT_EQ(page()->editor()->slotId(), list[1].id);
    page()->editor()->reject();

    // The active slot leaves behind the page's back: the section goes, and a pick that was
    // already on its way writes nothing.
    auto* color = on<Picker>("overview.selected.color");
    store->setCursors({pulled, list[0]});
    EXPECT_FALSE(on("overview.selected")->isVisible());
    const int before = pushes;
    pick(color, "0");
    EXPECT_EQ(store->cursors(), (QList<CursorSlot>{pulled, list[0]}));
    EXPECT_EQ(pushes, before);
}

TEST_F(OverviewTest, ASkinPickedInTheSectionEndsATryOnButShowingThePageDoesNot) {
    const auto list = useSlots(threeSlots(), 1);
    store->beginPreview(store->skin(5));
    openPage();
    ASSERT_TRUE(store->previewSkin().has_value()) << "showing the page ends nothing";
    ASSERT_TRUE(on("overview.preview")->isVisible());
    EXPECT_EQ(on<QLabel>("overview.preview.name")->text(), store->skin(5).displayName());
    EXPECT_EQ(on<QLabel>("overview.preview.seconds")->text(), "30초 남음");
    desk.advance(3.0);
    EXPECT_EQ(on<QLabel>("overview.preview.seconds")->text(), "27초 남음");

    pick(on<Picker>("overview.selected.skin"), "3"); // the skin it already has
    EXPECT_TRUE(store->previewSkin().has_value());

    pick(on<Picker>("overview.selected.skin"), "4");
    EXPECT_EQ(store->cursors()[1].skinID, 4);
    EXPECT_FALSE(store->previewSkin().has_value());
    EXPECT_FALSE(on("overview.preview")->isVisible());

    store->beginPreview(store->skin(2));
    ASSERT_TRUE(on("overview.preview")->isVisible());
    click(on<QPushButton>("overview.preview.stop"));
    EXPECT_FALSE(store->previewSkin().has_value());
    EXPECT_FALSE(on("overview.preview")->isVisible());

    store->beginPreview(store->skin(2));
    desk.advance(29.5);
    EXPECT_EQ(on<QLabel>("overview.preview.seconds")->text(), "1초 남음");
    desk.advance(1.0);
    EXPECT_FALSE(on("overview.preview")->isVisible()) << "the section ends with the try-on";
}

TEST_F(OverviewTest, NotPinnedIsStoredAsTheKoreanTextInEveryLanguage) {
    const auto list = useSlots(threeSlots(), 1);
    store->setDisplayLabels({"A", "B"});
    setLanguage("en");
    openPage();
    auto* display = on<Picker>("overview.selected.display");
    EXPECT_EQ(items(display), (QStringList{"A=A", "B=B", "Not Pinned=고정 안 함"}));
    EXPECT_EQ(items(on<Picker>("overview.selected.color")),
              (QStringList{"Pink=0", "Blue=1", "Green=2", "Orange=3", "Purple=4"}));
    pick(display, "A");
    EXPECT_EQ(store->cursors()[1].display, "A");
    pick(display, "고정 안 함");
    EXPECT_EQ(store->cursors()[1].display, "고정 안 함");

    click(on<QPushButton>("overview.selected.edit"));
    EXPECT_EQ(items(inEditor<Picker>("editor.display")), items(display));
    page()->editor()->reject();

    // A display that is gone shows no choice, and nothing is written for it.
    QList<CursorSlot> gone = store->cursors();
    gone[1].display = "C";
    store->setCursors(gone);
    const int before = pushes;
    store->setPage(AppPage::chat);
    openPage();
    EXPECT_EQ(on<Picker>("overview.selected.display")->currentIndex(), -1);
    EXPECT_EQ(store->cursors()[1].display, "C");
    EXPECT_EQ(pushes, before);
}

// ---- the look section and the header

TEST_F(OverviewTest, TheLookSectionShowsTheStoredValuesAndWritesOnlyWhatTheUserMoves) {
    makeStore();
    Preferences p = store->preferences();
    p.cursorSize = 40; // no segment stands for it
    p.inactiveOpacity = 0.33;
    store->setPreferences(p);
    openPage();
    const int before = preferencePushes;
    auto* size = on<SegmentedControl>("overview.size");
    EXPECT_EQ(size->labels(), (QStringList{"32px", "48px", "64px"}));
    EXPECT_EQ(size->currentIndex(), -1);
    EXPECT_EQ(store->preferences().cursorSize, 40);
    EXPECT_EQ(store->preferences().inactiveOpacity, 0.33);
    EXPECT_EQ(preferencePushes, before) << "showing writes nothing";

    click(size->segment(1));
    EXPECT_EQ(store->preferences().cursorSize, 48);
    EXPECT_EQ(store->preferences().inactiveOpacity, 0.33) << "only the size changed";

    struct Row {
        double opacity;
        const char* shown;
    } rows[] = {{0.1, "10%"}, {1.0, "100%"}, {0.45, "45%"}, {0.55, "55%"}, {0.29, "28%"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.opacity);
        p = store->preferences();
        p.inactiveOpacity = r.opacity;
        store->setPreferences(p);
        EXPECT_EQ(on<QLabel>("overview.opacityPercent")->text(), r.shown);
    }
    auto* slider = on<StepSlider>("overview.opacity");
    slider->setValue(7); // the user moves it
    EXPECT_EQ(store->preferences().inactiveOpacity, 0.45);
    EXPECT_EQ(on<QLabel>("overview.opacityPercent")->text(), "45%");

    const bool ripple = store->preferences().clickRipple;
    click(on<Switch>("overview.ripple"));
    EXPECT_EQ(store->preferences().clickRipple, !ripple);

    ASSERT_FALSE(store->summoned());
    const int slotPushes = pushes;
    click(on<Switch>("overview.summon"));
    EXPECT_TRUE(store->summoned());
    EXPECT_EQ(pushes, slotPushes + 1);
    EXPECT_EQ(on<QLabel>("overview.summonKeys")->text(), "Ctrl+Alt+M");
}

// ---- the editor

TEST_F(OverviewTest, SavingTheEditorCleansTheNameAndKeepsAnUntouchedDefaultName) {
    const QString thirty = QString(30, 'a');
    struct Row {
        const char* name;
        const char* language;
        std::optional<QString> typed; // none: the name is left as it opened
        QString stored;
        bool keyKept;
    } rows[] = {
        {"untouched default name", "ko", std::nullopt, "커서 2", true},
        {"untouched in English", "en", std::nullopt, "커서 2", true},
        {"the same name retyped with blanks", "ko", " 커서 2  ", "커서 2", true},
        {"one letter changed", "ko", "커서 3", "커서 3", false},
        {"blanks around", "ko", "  민수  ", "민수", false},
        {"tab and line break around", "ko", "\t민수\n", "민수", false},
        {"40 letters", "ko", thirty + "bcdefghijk", thirty, false},
        {"an emoji at the cut stays whole", "ko", QString(29, 'a') + "👍🏽" + "xyz",
         QString(29, 'a') + "👍🏽", false},
        {"a flag at the cut stays whole", "ko", QString(29, 'a') + "🇰🇷" + "x",
         QString(29, 'a') + "🇰🇷", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        shell.reset();
        store.reset();
        const auto list = useSlots(threeSlots(), 1);
        setLanguage(r.language);
        openPage();
        click(on<QPushButton>("overview.selected.edit"));
        auto* name = inEditor<QLineEdit>("editor.name");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), list[1].shownName());
        if (r.typed) name->setText(*r.typed);
        click(inEditor<QPushButton>("editor.save"));
        EXPECT_EQ(page()->editor(), nullptr) << "saving closes the sheet";

        CursorSlot want = list[1];
        want.name = r.stored;
        if (!r.keyKept) {
            want.defaultNameKey.reset();
            want.defaultNameNumber.reset();
        }
        ASSERT_EQ(store->cursors().size(), 3);
        EXPECT_EQ(store->cursors()[1], want);
        EXPECT_EQ(store->cursors()[0], list[0]);
        EXPECT_EQ(store->cursors()[2], list[2]);
    }
}

TEST_F(OverviewTest, ANameOfBlanksCannotBeSavedAndCancelOrEscapeKeepEverything) {
    const auto list = useSlots(threeSlots(), 1);
    store->beginPreview(store->skin(2));
    openPage();
    const int before = pushes;
    for (const char* how : {"cancel", "escape"}) {
        SCOPED_TRACE(how);
        page()->openEditor(list[1].id);
        inEditor<QLineEdit>("editor.name")->setText(" \t ");
        EXPECT_FALSE(inEditor<QPushButton>("editor.save")->isEnabled());
        inEditor<QLineEdit>("editor.name")->setText("새 이름");
        EXPECT_TRUE(inEditor<QPushButton>("editor.save")->isEnabled());
        pick(inEditor<Picker>("editor.skin"), "6");
        pick(inEditor<Picker>("editor.color"), "4");
        EXPECT_TRUE(store->previewSkin().has_value()) << "the editor's skin ends no try-on";
        if (QString(how) == "cancel")
            click(inEditor<QPushButton>("editor.cancel"));
        else
            QTest::keyClick(page()->editor(), Qt::Key_Escape);
        EXPECT_EQ(page()->editor(), nullptr);
        EXPECT_EQ(store->cursors(), list);
        EXPECT_EQ(pushes, before) << "the working copy never reaches the engine";
    }
    // Return saves.
    page()->openEditor(list[1].id);
    pick(inEditor<Picker>("editor.color"), "0");
    QTest::keyClick(inEditor<QLineEdit>("editor.name"), Qt::Key_Return);
    EXPECT_EQ(page()->editor(), nullptr);
    EXPECT_EQ(store->cursors()[1].colorIndex, 0);
}

TEST_F(OverviewTest, SavingKeepsWhatTheEngineChangedWhileTheEditorWasOpen) {
    const auto list = useSlots(threeSlots(), 1);
    openPage();
    page()->openEditor(list[1].id);
    pick(inEditor<Picker>("editor.color"), "4");

    // A pull binds the slot, moves it, re-pins it, and another slot comes first.
    QList<CursorSlot> pulled = store->cursors();
    pulled[1].engineID = "local-3";
    pulled[1].target = "Mail";
    pulled[1].display = "DELL U2720Q";
    pulled[1].skinID = 6;
    CursorSlot fresh = AppStore::defaultSlot();
    fresh.engineID = "local-4";
    pulled.prepend(fresh);
    store->setCursors(pulled);

    click(inEditor<QPushButton>("editor.save"));
    QList<CursorSlot> want = pulled;
    want[2].colorIndex = 4;
    EXPECT_EQ(store->cursors(), want);
}

TEST_F(OverviewTest, SavingAfterTheSlotWasRemovedOnlyCloses) {
    const auto list = useSlots(threeSlots(), 1);
    openPage();
    page()->openEditor(list[1].id);
    inEditor<QLineEdit>("editor.name")->setText("살아남지 않는 이름");
    store->removeCursor(list[1].id);
    const auto after = store->cursors();
    const int before = pushes;
    click(inEditor<QPushButton>("editor.save"));
    EXPECT_EQ(page()->editor(), nullptr);
    EXPECT_EQ(store->cursors(), after);
    EXPECT_EQ(pushes, before);
}

// ---- language

TEST_F(OverviewTest, PageAndEditorFollowALanguageSwitchAndShowNoKoreanInEnglish) {
    const auto list = useSlots(threeSlots(), 1);
    store->beginPreview(store->skin(2));
    openPage();
    page()->openEditor(list[2].id);
    pick(inEditor<Picker>("editor.color"), "3");
    setLanguage("en");

    EXPECT_EQ(on<FormSection>("overview.slots")->headerLabel()->text(), "My Cursors");
    EXPECT_EQ(on<FormSection>("overview.selected")->headerLabel()->text(), "Selected Cursor");
    EXPECT_EQ(on<QLabel>("overview.count")->text(), "3/9");
    EXPECT_EQ(on<QLabel>("overview.preview.seconds")->text(), "30 s left");
    EXPECT_EQ(menuAction(0, "overview.slotMenu.edit")->text(), "Edit Cursor…");
    EXPECT_EQ(menuAction(0, "overview.slotMenu.skin")->text(), "Change Skin…");
    EXPECT_EQ(menuAction(0, "overview.slotMenu.delete")->text(), "Delete Cursor");
    EXPECT_EQ(find<QLabel>(page()->editor(), "sheetHeader.title")->text(), "Edit Cursor");
    EXPECT_EQ(inEditor<QPushButton>("editor.save")->text(), "Save");
    EXPECT_EQ(inEditor<Picker>("editor.color")->currentText(), "Orange")
        << "the working copy survives the switch";

    // The user's own name and skin names stand as they are.
    QSet<QString> userData = {"작업용"};
    for (const Skin& s : store->skins())
        userData << s.displayName();
    int texts = 0;
    for (QWidget* w : QApplication::allWidgets()) {
        if (!w->isVisible()) continue;
        QStringList shown;
        if (auto* l = qobject_cast<QLabel*>(w)) shown << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) shown << b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) shown << e->text();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                shown << c->itemText(i);
        for (const QString& t : shown) {
            if (t.isEmpty() || userData.contains(t)) continue;
            ++texts;
            EXPECT_FALSE(containsHangul(t))
                << w->objectName().toStdString() << ": " << t.toStdString();
        }
    }
    EXPECT_GT(texts, 30);

    click(inEditor<QPushButton>("editor.save"));
    EXPECT_EQ(store->cursors()[2].colorIndex, 3);
    EXPECT_EQ(store->cursors()[2].name, "작업용");
    setLanguage("ko");
    EXPECT_EQ(on<FormSection>("overview.slots")->headerLabel()->text(), "내 커서");
    EXPECT_EQ(on<QLabel>("overview.count")->text(), "3/9개");
}

} // namespace

// ---- with the engine

namespace {

// The page and its editor on the store the running delegate's bridge keeps in step with the
// simulated desktop's engine.
class OverviewEngineTest : public lark::test::DelegateFixture {
protected:
    template <class T> static T* find(QWidget* root, const char* name) {
        return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    void SetUp() override {
        AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
        launch();
        store = std::make_unique<AppStore>(QStringList{});
        bridge.setStore(store.get());
        desk.drain();
        ASSERT_TRUE(bridge.ready());
    }
    void TearDown() override {
        page.reset();
        bridge.detach();
        store.reset();
        AppResources::setBundleForTesting({});
    }
    std::unique_ptr<AppStore> store;
    std::unique_ptr<OverviewPage> page;
};

TEST_F(OverviewEngineTest, APinTheEngineGaveWhileTheEditorWasOpenSurvivesASave) {
    store->addCursor();
    desk.drain();
    ASSERT_EQ(store->cursors().size(), 2);
    const CursorSlot second = store->cursors()[1];
    ASSERT_TRUE(second.engineID.has_value());
    ASSERT_EQ(second.display, "고정 안 함");

    page = std::make_unique<OverviewPage>(*store);
    page->openEditor(second.id);
    auto* color = find<Picker>(page->editor(), "editor.color");
    ASSERT_NE(color, nullptr);
    const int four = color->findData("4");
    color->setCurrentIndex(four);
    emit color->activated(four);

    // The engine pins the cursor to the display, and the pull tells the store.
    const auto cursor = delegate->hub().find(*second.engineID);
    ASSERT_TRUE(cursor);
    cursor->pin = QStringLiteral("D1");
    bridge.pull();
    ASSERT_EQ(store->cursors()[1].display, "Studio");

    find<QPushButton>(page->editor(), "editor.save")->click();
    desk.drain();
    const CursorSlot saved = store->cursors()[1];
    EXPECT_EQ(saved.colorIndex, 4);
    EXPECT_EQ(saved.display, "Studio");
    EXPECT_EQ(saved.engineID, second.engineID);
    EXPECT_EQ(cursor->pin, std::optional<QString>("D1")) << "the engine's cursor keeps its pin";
    EXPECT_EQ(cursor->color, CursorSlot::palette()[4]);
    EXPECT_EQ(delegate->hub().locals().size(), 2u);
}

} // namespace
