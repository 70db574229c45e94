// The approval preview in the main window: every way out records one activity entry and one
// toast and closes the sheet; Escape refuses, thirty seconds without an answer refuse, Return
// answers nothing.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ui/MainWindow.h"
#include "ui/pages/ApprovalSheet.h"
#include "ui/settings/SettingsPage.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

const QString kRefused = "미리보기 동작을 거절했어요.";
const QString kAlways = "계속 허용 UI를 확인했어요. 실제 권한은 바뀌지 않았어요.";
const QString kOnce = "이번 동작을 허용하는 UI를 확인했어요.";
const QString kTimedOut = "응답 시간이 지나 미리보기 동작을 거절했어요.";

class ApprovalSheetTest : public lark::test::UiTest {
protected:
    ApprovalSheet* openApproval() {
        if (!shell) makeShell();
        shell->openMain();
        store->setShowApproval(true);
        return qobject_cast<ApprovalSheet*>(shell->mainWindow()->sheet());
    }
};

TEST_F(ApprovalSheetTest, EachWayOutRecordsOneEntryAndOneToastAndCloses) {
    struct Row {
        const char* name;
        std::function<void(ApprovalSheet*)> answer;
        QString text;
    };
    const Row rows[] = {
        {"거절", [](ApprovalSheet* s) { s->findChild<QPushButton*>("approval.refuse")->click(); },
         kRefused},
        {"계속 허용",
         [](ApprovalSheet* s) { s->findChild<QPushButton*>("approval.always")->click(); }, kAlways},
        {"이번만 허용",
         [](ApprovalSheet* s) { s->findChild<QPushButton*>("approval.once")->click(); }, kOnce},
        {"Escape", [](ApprovalSheet* s) { QTest::keyClick(s, Qt::Key_Escape); }, kRefused},
        {"Escape on a button",
         [](ApprovalSheet* s) {
             auto* b = s->findChild<QPushButton*>("approval.always");
             b->setFocus();
             QTest::keyClick(b, Qt::Key_Escape);
         },
         kRefused},
        {"30 s", [this](ApprovalSheet*) { desk.advance(30.0); }, kTimedOut},
    };
    makeShell();
    const Preferences before = store->preferences();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        desk.advance(5.0); // the last toast is gone
        ASSERT_FALSE(store->toast());
        const qsizetype entries = store->activities().size();
        QPointer<ApprovalSheet> sheet = openApproval();
        ASSERT_NE(sheet, nullptr);
        QSignalSpy toasts(store.get(), &AppStore::toastChanged);
        r.answer(sheet);
        ASSERT_EQ(store->activities().size(), entries + 1);
        const Activity& first = store->activities().front();
        EXPECT_EQ(first.text, r.text);
        EXPECT_EQ(first.symbol, "hand.raised");
        EXPECT_EQ(toasts.count(), 1);
        EXPECT_EQ(store->toast(), r.text);
        EXPECT_TRUE(store->toastIsLocalized());
        QCoreApplication::processEvents(); // the main window draws the toast
        EXPECT_FALSE(store->showApproval());
        EXPECT_EQ(shell->mainWindow()->sheet(), nullptr);

        // Whatever comes later (a queued tick, a second answer) changes nothing.
        if (sheet) {
            sheet->finish(kOnce);
            EXPECT_TRUE(sheet->isFinished());
        }
        desk.advance(31.0);
        EXPECT_EQ(store->activities().size(), entries + 1);
        EXPECT_EQ(toasts.count(), 2) << "only the toast's own end";
    }
    EXPECT_EQ(store->preferences(), before) << "no answer changes a rule";
}

TEST_F(ApprovalSheetTest, TheCountdownShowsTheSecondsLeftAndReturnAnswersNothing) {
    ApprovalSheet* sheet = openApproval();
    ASSERT_NE(sheet, nullptr);
    auto* countdown = sheet->findChild<QLabel*>("approval.countdown");
    EXPECT_EQ(countdown->text(),
              "30초 안에 응답이 없으면 거절됩니다. 실제 메일은 전송하지 않습니다.");

    QTest::keyClick(sheet, Qt::Key_Return);
    auto* once = sheet->findChild<QPushButton*>("approval.once");
    once->setFocus();
    QTest::keyClick(once, Qt::Key_Return);
    QTest::keyClick(once, Qt::Key_Enter);
    EXPECT_EQ(shell->mainWindow()->sheet(), sheet);
    EXPECT_TRUE(store->activities().isEmpty());

    desk.advance(29.0);
    EXPECT_EQ(sheet->remaining(), 1);
    EXPECT_TRUE(countdown->text().startsWith("1초 안에"));
    EXPECT_TRUE(store->activities().isEmpty());
    EXPECT_EQ(shell->mainWindow()->sheet(), sheet);

    setLanguage("en"); // follows the language while it shows
    EXPECT_EQ(countdown->text(), "Refused if there is no answer in 1 s. No real mail is sent.");
    for (QLabel* l : sheet->findChildren<QLabel*>())
        EXPECT_FALSE(containsHangul(l->text())) << l->objectName().toStdString();
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
        EXPECT_FALSE(containsHangul(b->text())) << b->objectName().toStdString();

    desk.advance(1.0);
    ASSERT_EQ(store->activities().size(), 1);
    EXPECT_EQ(store->activities().front().text, kTimedOut);
    EXPECT_EQ(store->toastText(), "No answer in time: the preview action was refused.");
    EXPECT_FALSE(store->showApproval());
}

TEST_F(ApprovalSheetTest, ClosingTheSheetFromOutsideRecordsNothing) {
    ApprovalSheet* sheet = openApproval();
    ASSERT_NE(sheet, nullptr);
    store->setShowApproval(false);
    EXPECT_EQ(shell->mainWindow()->sheet(), nullptr);
    desk.advance(31.0);
    EXPECT_TRUE(store->activities().isEmpty());
    EXPECT_FALSE(store->toast());
}

} // namespace

TEST_F(ApprovalSheetTest, ThePreviewButtonBesideTheConfirmationSettingOpensItOverTheMainWindow) {
    makeShell();
    struct Row {
        const char* name;
        std::function<SettingsPage*()> openTab;
    } rows[] = {
        {"the settings window",
         [this] {
             shell->openSettings();
             return shell->settingsWindow()->page();
         }},
        {"the main window's settings page",
         [this] {
             shell->openMain();
             store->setPage(AppPage::settings);
             return qobject_cast<SettingsPage*>(shell->mainWindow()->page());
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (shell->mainWindow()) shell->mainWindow()->hide();
        SettingsPage* page = r.openTab();
        ASSERT_NE(page, nullptr);
        page->setTab("AI 커서");
        auto* preview = page->findChild<QPushButton*>("ai.previewApproval");
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->text(), "미리 보기…");
        // Beside the switch it previews.
        EXPECT_EQ(preview->parentWidget(),
                  page->findChild<QWidget*>("ai.requireConfirmation")->parentWidget());
        preview->click();
        ASSERT_NE(shell->mainWindow(), nullptr);
        EXPECT_TRUE(shell->mainWindow()->isVisible());
        auto* sheet = qobject_cast<ApprovalSheet*>(shell->mainWindow()->sheet());
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->remaining(), ApprovalSheet::kSeconds);
        sheet->findChild<QPushButton*>("approval.once")->click();
        EXPECT_EQ(shell->mainWindow()->sheet(), nullptr);
        EXPECT_EQ(store->activities()[0].text, kOnce);
    }
    setLanguage("en");
    shell->openSettings();
    shell->settingsWindow()->page()->setTab("AI 커서");
    EXPECT_EQ(
        shell->settingsWindow()->page()->findChild<QPushButton*>("ai.previewApproval")->text(),
        "Preview…");
}
