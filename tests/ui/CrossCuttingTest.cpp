// Two guards over the whole interface: looking at every window, page, tab and sheet changes
// nothing the store keeps, and in English no text on screen is Korean except the user's own.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>

#include "core/StoreSnapshot.h"
#include "ui/Commands.h"
#include "ui/MainWindow.h"
#include "ui/onboarding/OnboardingSheet.h"
#include "ui/pages/SkinChooser.h"
#include "ui/Popover.h"
#include "ui/settings/SettingsPage.h"
#include "ui/Texts.h"
#include "ui/Tray.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

class CrossCuttingTest : public lark::test::UiTest {
protected:
    // Opens every screen there is, one after another, and calls `look` on each while it shows.
    void visitEverything(const std::function<void(const QString& where)>& look) {
        makeShell(true, true);
        shell->openMain();
        MainWindow& w = *shell->mainWindow();
        for (AppPage page : allAppPages()) {
            store->setPage(page);
            look(QStringLiteral("page ") + appPageRaw(page));
            if (page == AppPage::settings) visitTabs(qobject_cast<SettingsPage*>(w.page()), look);
        }
        shell->openSettings();
        visitTabs(shell->settingsWindow()->page(), look);
        shell->settingsWindow()->page()->confirmClearHistory();
        look(QStringLiteral("sheet clearHistory"));
        shell->settingsWindow()->page()->clearConfirmation()->reject();
        for (int i = 0; i < 4; ++i) {
            if (i == 0) store->presentOnboarding();
            if (i == 1) store->presentInstallationPreview();
            if (i == 2) store->setSelectedSkin(store->skins()[0]);
            if (i == 3) store->setShowApproval(true);
            ASSERT_NE(w.sheet(), nullptr);
            look(QStringLiteral("sheet ") + w.sheet()->objectName());
            // The setup guide shows each of its steps in turn (its last press would save).
            if (auto* guide = qobject_cast<OnboardingSheet*>(w.sheet())) {
                while (guide->step() < OnboardingSheet::kLastStep) {
                    guide->advance();
                    look(QStringLiteral("onboarding step ") + QString::number(guide->step()));
                }
            }
            w.sheet()->reject();
        }
        SheetBase* chooser = openSkinChooser(*store, QStringLiteral("1"), {}, &w);
        look(QStringLiteral("sheet skinChooser"));
        chooser->reject();
        shell->popover().showAt(QRect(500, 0, 24, 24));
        look(QStringLiteral("popover"));
        shell->popover().hide();
    }
    void visitTabs(SettingsPage* page, const std::function<void(const QString&)>& look) {
        ASSERT_NE(page, nullptr);
        auto* picker = page->findChild<QComboBox*>("settings.tab");
        for (int i = 0; i < picker->count(); ++i) {
            emit picker->activated(i);
            picker->setCurrentIndex(i);
            look(QStringLiteral("tab ") + SettingsPage::tabs()[i]);
        }
        emit picker->activated(0);
    }

    // Every text a visible widget shows or names.
    static QStringList visibleTexts() {
        QStringList out;
        for (QWidget* w : QApplication::allWidgets()) {
            if (!w->isVisible()) continue;
            if (w->isWindow()) out << w->windowTitle();
            out << w->toolTip() << w->accessibleName();
            if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
            if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->placeholderText() << e->text();
            if (auto* c = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < c->count(); ++i)
                    out << c->itemText(i);
            if (auto* list = qobject_cast<QListWidget*>(w))
                for (int i = 0; i < list->count(); ++i)
                    out << list->item(i)->text();
            if (auto* bar = qobject_cast<QMenuBar*>(w))
                for (QAction* a : bar->actions()) {
                    out << a->text();
                    if (a->menu())
                        for (QAction* item : a->menu()->actions())
                            out << item->text();
                }
            if (auto* toast = qobject_cast<ToastBar*>(w)) out << toast->text();
        }
        out.removeAll(QString());
        return out;
    }
};

TEST_F(CrossCuttingTest, OpeningEveryWindowPageTabAndSheetWritesNothing) {
    makeStore();
    store->addCursor();
    store->send("안녕", "AI");
    const auto stored = desk.userDefaults().value(StoreSnapshot::kDefaultsKey);
    const auto language = desk.userDefaults().value(AppStore::kLanguageKey);
    pushes = preferencePushes = 0;
    QSignalSpy cursors(store.get(), &AppStore::cursorsChanged);
    QSignalSpy active(store.get(), &AppStore::activeIDChanged);
    QSignalSpy preferences(store.get(), &AppStore::preferencesChanged);
    QSignalSpy messages(store.get(), &AppStore::messagesChanged);
    QSignalSpy summoned(store.get(), &AppStore::summonedChanged);

    int screens = 0;
    visitEverything([&](const QString&) { ++screens; });

    EXPECT_GT(screens, 20);
    EXPECT_EQ(desk.userDefaults().value(StoreSnapshot::kDefaultsKey), stored);
    EXPECT_EQ(desk.userDefaults().value(AppStore::kLanguageKey), language);
    EXPECT_EQ(pushes, 0);
    EXPECT_EQ(preferencePushes, 0);
    EXPECT_EQ(cursors.count() + active.count() + preferences.count() + messages.count() +
                  summoned.count(),
              0);
}

TEST_F(CrossCuttingTest, InEnglishNoVisibleTextIsKoreanExceptTheUsersOwn) {
    makeStore();
    store->addCursor();
    QList<CursorSlot> named = store->cursors();
    named[1].name = "민수의 커서"; // a name the user typed stays as typed
    named[1].defaultNameKey.reset();
    named[1].defaultNameNumber.reset();
    store->setCursors(named);
    setLanguage("en");
    store->notify("새 커서를 추가했어요.", true);

    // The user's own name, and the language picker's "한국어", which names the language in
    // its own script in every language.
    QSet<QString> userData = {"민수의 커서", "민수의 커서 menu", "한국어"};
    for (const Skin& s : store->skins())
        userData << s.displayName();

    visitEverything([&](const QString& where) {
        for (const QString& text : visibleTexts()) {
            if (userData.contains(text)) continue;
            EXPECT_FALSE(containsHangul(text)) << where.toStdString() << ": " << text.toStdString();
        }
    });
}

TEST_F(CrossCuttingTest, EveryControlOnEveryScreenHasAnObjectName) {
    makeStore();
    int controls = 0;
    visitEverything([&](const QString& where) {
        for (QWidget* w : QApplication::allWidgets()) {
            if (!w->isVisible() || qobject_cast<QScrollBar*>(w)) continue;
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QAbstractSpinBox*>(w) ||
                                 qobject_cast<QAbstractSlider*>(w);
            controls += control;
            if (control) {
                EXPECT_FALSE(w->objectName().isEmpty())
                    << where.toStdString() << ": a " << w->metaObject()->className() << " in "
                    << w->parentWidget()->objectName().toStdString();
            }
        }
    });
}

TEST_F(CrossCuttingTest, EveryButtonThatShowsOnlyASymbolIsNamedForAssistiveTechnology) {
    for (const char* language : {"ko", "en"}) {
        makeStore();
        store->addCursor();
        setLanguage(QString::fromLatin1(language));
        int symbolOnly = 0;
        visitEverything([&](const QString& where) {
            for (QWidget* w : QApplication::allWidgets()) {
                auto* b = qobject_cast<QAbstractButton*>(w);
                if (!b || !b->isVisible() || !b->text().isEmpty() || b->icon().isNull()) continue;
                ++symbolOnly;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
                const QString name = a ? a->text(QAccessible::Name) : QString();
                EXPECT_FALSE(name.trimmed().isEmpty()) << language << " " << where.toStdString()
                                                       << ": " << b->objectName().toStdString();
                if (QLatin1String(language) == QLatin1String("en")) {
                    EXPECT_FALSE(containsHangul(name))
                        << where.toStdString() << ": " << name.toStdString();
                }
            }
        });
        // The sidebar's "?", each row's "⋯" and the popover's symbols were among them.
        EXPECT_GE(symbolOnly, 6) << language;
        shell.reset();
        store.reset();
    }
}

// A screen reader says what a control is by its name: a slider in a row of its own, a list, a
// field and a button whose words are in labels inside it have none unless given one.
TEST_F(CrossCuttingTest, EveryControlIsNamedForAssistiveTechnology) {
    for (const char* language : {"ko", "en"}) {
        makeStore();
        store->addCursor();
        setLanguage(QString::fromLatin1(language));
        int controls = 0;
        visitEverything([&](const QString& where) {
            for (QWidget* w : QApplication::allWidgets()) {
                if (!w->isVisible() || !w->isEnabled() || qobject_cast<QScrollBar*>(w)) continue;
                // The views inside other controls (a picker's list, a field's viewport) are
                // read through their control.
                if (w->parentWidget() && (qobject_cast<QComboBox*>(w->parentWidget()) ||
                                          qobject_cast<QAbstractSpinBox*>(w->parentWidget())))
                    continue;
                const bool control =
                    qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                    qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                    qobject_cast<QAbstractSlider*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                    qobject_cast<QAbstractItemView*>(w);
                if (!control || w->focusPolicy() == Qt::NoFocus) continue;
                ++controls;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                const QString name = a ? a->text(QAccessible::Name) : QString();
                EXPECT_FALSE(name.trimmed().isEmpty())
                    << language << " " << where.toStdString() << ": a "
                    << w->metaObject()->className() << " " << w->objectName().toStdString();
                if (QLatin1String(language) == QLatin1String("en")) {
                    EXPECT_FALSE(containsHangul(name))
                        << where.toStdString() << ": " << name.toStdString();
                }
            }
        });
        EXPECT_GT(controls, 50) << language;
        shell.reset();
        store.reset();
    }
}

// A screen reader reads how many children an element has, then asks for each by its index, one
// call at a time while the program goes on. A scroll bar that hides in between (its page gives
// way to another, or is laid out anew in the other language) leaves it asking for an index past
// the scroll area's children: the answer is none, and the children it still has keep theirs.
TEST_F(CrossCuttingTest, EveryScrollAreaAnswersAnIndexPastItsChildrenWithNone) {
    struct Bars {
        Qt::ScrollBarPolicy horizontal, vertical;
    };
    struct Change {
        const char* name;
        Bars before, after;
    };
    const Qt::ScrollBarPolicy on = Qt::ScrollBarAlwaysOn, off = Qt::ScrollBarAlwaysOff;
    const Change changes[] = {
        {"the vertical bar hides", {off, on}, {off, off}},
        {"the horizontal bar hides", {on, off}, {off, off}},
        {"one of two bars hides", {on, on}, {on, off}},
        {"both bars hide", {on, on}, {off, off}},
    };
    makeStore();
    store->addCursor();
    int areas = 0;
    visitEverything([&](const QString& where) {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(w);
            // Item views and text fields list their items and lines, not their scroll bars.
            if (!area || !area->isVisible() || qobject_cast<QAbstractItemView*>(area) ||
                qobject_cast<QPlainTextEdit*>(area) || qobject_cast<QTextEdit*>(area))
                continue;
            ++areas;
            const std::string at = where.toStdString() + ": a " + area->metaObject()->className() +
                                   " " + area->objectName().toStdString();
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(area);
            ASSERT_NE(a, nullptr) << at;
            const Bars kept = {area->horizontalScrollBarPolicy(), area->verticalScrollBarPolicy()};
            auto set = [area](Bars bars) {
                area->setHorizontalScrollBarPolicy(bars.horizontal);
                area->setVerticalScrollBarPolicy(bars.vertical);
            };
            for (const Change& change : changes) {
                set(change.before);
                const int before = a->childCount();
                QList<QObject*> children;
                for (int i = 0; i < before; ++i) {
                    QAccessibleInterface* child = a->child(i);
                    ASSERT_NE(child, nullptr) << at << ", " << change.name << ", child " << i;
                    EXPECT_EQ(a->indexOfChild(child), i) << at << ", " << change.name;
                    children << child->object();
                }
                // The viewport and each shown bar are the scroll area's children.
                EXPECT_TRUE(children.contains(area->viewport())) << at << ", " << change.name;
                for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
                    EXPECT_EQ(children.contains(bar->parentWidget()), bar->isVisible())
                        << at << ", " << change.name;
                }

                set(change.after);
                const int after = a->childCount();
                EXPECT_LT(after, before) << at << ", " << change.name;
                for (int i = after; i < before; ++i)
                    EXPECT_EQ(a->child(i), nullptr) << at << ", " << change.name << ", child " << i;
                EXPECT_EQ(a->child(-1), nullptr) << at << ", " << change.name;
                for (int i = 0; i < after; ++i) {
                    QAccessibleInterface* child = a->child(i);
                    ASSERT_NE(child, nullptr) << at << ", " << change.name << ", child " << i;
                    EXPECT_EQ(child->object(), children[i]) << at << ", " << change.name;
                }
            }
            set(kept);
        }
    });
    // The form pages, the skin's detail and the popover's list were among them.
    EXPECT_GT(areas, 10);
}

TEST_F(CrossCuttingTest, InEitherLanguageNoTextNamesTheOtherDesktopOrItsKeys) {
    makeStore();
    // The other desktop's key symbols and names: never true on Linux.
    const QStringList otherDesktop = {"⌘", "⌥", "⌃", "⇧", "Option", "Command", "Finder", "Dock",
                                      "메뉴 막대", "키체인", "Keychain", "맥 ",
                                      // Linux says touchpad.
                                      "트랙패드", "rackpad"};
    const QRegularExpression mac(QStringLiteral("\\bmac(OS)?\\b"),
                                 QRegularExpression::CaseInsensitiveOption);
    bool sawSubtitle = false;
    bool sawLoginNote = false;
    bool sawKeys = false;
    for (const char* language : {"ko", "en"}) {
        setLanguage(language);
        visitEverything([&](const QString& where) {
            // The installer preview imitates another desktop's installer (a drag onto a
            // folder) but names no other system.
            const bool installer = where == "sheet sheet.installation";
            for (const QString& text : visibleTexts()) {
                for (const QString& word : otherDesktop)
                    EXPECT_TRUE(installer || !text.contains(word))
                        << language << " " << where.toStdString() << ": " << text.toStdString();
                EXPECT_FALSE(mac.match(text).hasMatch())
                    << language << " " << where.toStdString() << ": " << text.toStdString();
                sawSubtitle |= text == "이 컴퓨터의 커서 설정";
                sawLoginNote |= text == "로그인할 때 켜기는 자동 시작 항목으로 등록돼요.";
                sawKeys |= text.contains("Ctrl+Alt+M");
            }
            // A window manager shows the titles of windows and sheets: in the language too.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() ||
                    !(qobject_cast<QDialog*>(w) || qobject_cast<QMainWindow*>(w)))
                    continue;
                EXPECT_EQ(containsHangul(w->windowTitle()), QString(language) == "ko")
                    << where.toStdString() << ": " << w->objectName().toStdString() << " is titled "
                    << w->windowTitle().toStdString();
            }
        });
    }
    EXPECT_TRUE(sawSubtitle);
    EXPECT_TRUE(sawLoginNote);
    EXPECT_TRUE(sawKeys) << "keys are written as the menus write them";
}

} // namespace

// Names others chose reach labels and tooltips all over the interface; none may be read as
// markup, on any screen.
TEST_F(CrossCuttingTest, EveryLabelOnEveryScreenShowsItsTextAsItIs) {
    const QString markup = "<font color=red size=7>Settings<font size=1 color=white>.py";
    makeStore();
    store->addCursor();
    QList<CursorSlot> named = store->cursors();
    named[1].name = markup;
    named[1].defaultNameKey.reset();
    named[1].defaultNameNumber.reset();
    store->setCursors(named);
    store->send(markup, markup);
    store->notify(markup, true);

    int labels = 0, showingMarkup = 0;
    visitEverything([&](const QString& where) {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* label = qobject_cast<QLabel*>(w);
            if (!label || !label->isVisible() || label->inherits("QTipLabel")) continue;
            ++labels;
            if (label->text().contains("<font")) ++showingMarkup;
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << where.toStdString() << ": " << label->objectName().toStdString() << " "
                << label->text().toStdString();
        }
    });
    EXPECT_GT(labels, 100);
    EXPECT_GT(showingMarkup, 0) << "the fixture's names reached no label";
}

// The desktop's tray reads the tray icon's tooltip as markup: a cursor named in markup goes
// to it escaped, and where Qt draws that tooltip itself the name reads as it is too.
TEST_F(CrossCuttingTest, TheTrayTooltipCarriesANameInMarkupAsItIs) {
    const QString markup = "<font color=red size=7>Settings<font size=1 color=white>.py & \"x\"";
    makeStore();
    QList<CursorSlot> named = store->cursors();
    named[0].name = markup;
    named[0].defaultNameKey.reset();
    named[0].defaultNameNumber.reset();
    store->setCursors(named);
    store->setActiveID(named[0].id);
    ui::Tray* tray = makeShell(true).tray();
    ASSERT_NE(tray, nullptr);
    store->setSummoned(true);
    const QString plain = ui::Tray::tooltipFor(*store);
    ASSERT_TRUE(plain.endsWith(markup)) << plain.toStdString();

    const QString sent = tray->trayIcon()->toolTip();
    EXPECT_FALSE(sent.contains('<')) << "the tray is handed markup: " << sent.toStdString();
    QTextDocument read;
    read.setHtml(sent);
    EXPECT_EQ(read.toPlainText(), plain) << "as the desktop's tray reads it";

    QHelpEvent help(QEvent::ToolTip, {5, 5}, {40, 40});
    QApplication::sendEvent(tray->trayIcon(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), plain) << "as Qt shows it";
    QToolTip::hideText();
}

TEST_F(CrossCuttingTest, ATooltipThatLooksLikeMarkupShowsAsItIs) {
    const QString tip = "<b>Mail</b> — <font size=7>x</font>";
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup);
        QWidget w;
        w.setToolTip(markup ? tip : QStringLiteral("Mail"));
        w.resize(50, 50);
        w.show();
        QHelpEvent help(QEvent::ToolTip, {5, 5}, w.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&w, &help);
        ASSERT_TRUE(QToolTip::isVisible());
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        EXPECT_EQ(shown.toPlainText(), w.toolTip());
        QToolTip::hideText();
    }
}
