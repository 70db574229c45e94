// The installer preview over the main window: a 3.2 s copy in 32 steps on the virtual clock,
// cancel and retry, the error example, drops of the install token only while a copy may start,
// and "설정 시작" handing over to the setup guide once.
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "engine/AppText.h"
#include "ui/installer/InstallPreview.h"
#include "ui/MainWindow.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;
using Stage = InstallPreviewView::InstallStage;

namespace {

class InstallPreviewTest : public lark::test::UiTest {
protected:
    InstallPreviewView* openPreview() {
        if (!shell) makeShell();
        shell->openMain();
        store->presentInstallationPreview();
        auto* sheet = qobject_cast<InstallPreviewView*>(shell->mainWindow()->sheet());
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }
    static QString text(QWidget* sheet, const char* name) {
        auto* label = sheet->findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    static QPushButton* button(QWidget* sheet, const char* name) {
        return sheet->findChild<QPushButton*>(name);
    }
};

TEST_F(InstallPreviewTest, TheCopyClimbsInThirtyTwoStepsAndCompletesAfterThreePointTwoSeconds) {
    InstallPreviewView* sheet = openPreview();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->stage(), Stage::ready);
    EXPECT_FALSE(sheet->findChild<QWidget*>("install.progressRow")->isVisible());
    EXPECT_EQ(button(sheet, "install.stageButton")->text(), "설치 미리보기");

    button(sheet, "install.stageButton")->click();
    EXPECT_EQ(sheet->stage(), Stage::copying);
    EXPECT_TRUE(sheet->findChild<QWidget*>("install.progressRow")->isVisible());
    EXPECT_EQ(text(sheet, "install.stageTitle"), "복사 과정 미리보기 중…");
    EXPECT_EQ(button(sheet, "install.stageButton")->text(), "복사 취소");
    EXPECT_FALSE(button(sheet, "install.appTile")->isEnabled());
    EXPECT_FALSE(button(sheet, "install.folderTile")->isEnabled());

    // Whole percent, cut and not rounded: 1/32 is 3.125 %, 31/32 is 96.875 %.
    const struct {
        int steps;
        QString percent;
        Stage stage;
    } rows[] = {
        {1, "3%", Stage::copying},   {4, "12%", Stage::copying},    {16, "50%", Stage::copying},
        {31, "96%", Stage::copying}, {32, "100%", Stage::complete},
    };
    double elapsed = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.steps);
        const double due = r.steps * InstallPreviewView::kStepSeconds + 0.01;
        desk.advance(due - elapsed);
        elapsed = due;
        EXPECT_EQ(sheet->stage(), r.stage);
        EXPECT_EQ(LF(QStringLiteral("{0}%"), sheet->percent()), r.percent);
        if (r.stage == Stage::copying) {
            EXPECT_EQ(text(sheet, "install.percent"), r.percent);
            EXPECT_EQ(sheet->findChild<QWidget*>("install.progressRow")->accessibleDescription(),
                      r.percent);
        }
    }
    EXPECT_DOUBLE_EQ(sheet->progress(), 1.0);
    EXPECT_FALSE(sheet->copyRunning());
    EXPECT_FALSE(sheet->findChild<QWidget*>("install.progressRow")->isVisible());
    EXPECT_EQ(text(sheet, "install.stageTitle"), "설치 미리보기를 마쳤습니다.");
    EXPECT_TRUE(sheet->findChild<QLabel*>("install.stageIcon")->isVisible());
    EXPECT_EQ(button(sheet, "install.stageButton")->text(), "설정 시작");
    EXPECT_FALSE(button(sheet, "install.showError")->isEnabled());
    EXPECT_FALSE(button(sheet, "install.appTile")->isEnabled());
    // Nothing of the preview reached the store.
    EXPECT_EQ(pushes, 0);
    EXPECT_EQ(preferencePushes, 0);
}

TEST_F(InstallPreviewTest, CancelAndTheErrorExampleStopTheCopyAndRetryStartsFromZero) {
    const struct {
        const char* name;
        const char* control;
        Stage stage;
        QString title;
    } rows[] = {
        {"복사 취소", "install.stageButton", Stage::cancelled, "설치 미리보기가 취소되었습니다."},
        {"오류 상황 보기", "install.showError", Stage::failed, "복사 오류 예시"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        InstallPreviewView* sheet = openPreview();
        ASSERT_NE(sheet, nullptr);
        sheet->startCopying();
        desk.advance(1.05); // ten steps
        button(sheet, r.control)->click();
        EXPECT_EQ(sheet->stage(), r.stage);
        EXPECT_FALSE(sheet->copyRunning());
        EXPECT_EQ(text(sheet, "install.stageTitle"), r.title);
        EXPECT_TRUE(sheet->findChild<QLabel*>("install.stageIcon")->isVisible());
        EXPECT_FALSE(sheet->findChild<QWidget*>("install.progressRow")->isVisible());
        EXPECT_EQ(button(sheet, "install.stageButton")->text(), "다시 시도");
        EXPECT_TRUE(button(sheet, "install.folderTile")->isEnabled());
        const double kept = sheet->progress();
        desk.advance(5.0);
        EXPECT_EQ(sheet->stage(), r.stage) << "a stopped copy wrote again";
        EXPECT_DOUBLE_EQ(sheet->progress(), kept);

        // "다시 시도" runs the whole 3.2 s again from 0.
        button(sheet, "install.stageButton")->click();
        EXPECT_EQ(sheet->stage(), Stage::copying);
        EXPECT_EQ(sheet->percent(), 0);
        desk.advance(3.15);
        EXPECT_EQ(sheet->stage(), Stage::copying);
        desk.advance(0.1);
        EXPECT_EQ(sheet->stage(), Stage::complete);
        sheet->reject();
    }

    // From ready the error example goes straight to failed.
    InstallPreviewView* sheet = openPreview();
    ASSERT_NE(sheet, nullptr);
    button(sheet, "install.showError")->click();
    EXPECT_EQ(sheet->stage(), Stage::failed);
    sheet->reject();
}

TEST_F(InstallPreviewTest, AnOlderCopyStoppedMidStepNeverWritesAfterANewOneStarts) {
    InstallPreviewView* sheet = openPreview();
    ASSERT_NE(sheet, nullptr);
    sheet->startCopying();
    desk.advance(0.05);
    sheet->cancelCopy();
    sheet->startCopying(); // the new copy's first step is due 0.1 s from here
    desk.advance(0.07);    // past the old copy's first step
    EXPECT_EQ(sheet->percent(), 0);
    desk.advance(0.05);
    EXPECT_EQ(sheet->percent(), 3);
}

TEST_F(InstallPreviewTest, OnlyTheTokenIsTakenAndOnlyWhileACopyMayStart) {
    const QString token = InstallPreviewView::kToken;
    const struct {
        const char* name;
        std::function<void(InstallPreviewView*)> before;
        QString text;
        bool accepted;
    } rows[] = {
        {"token when ready", {}, token, true},
        {"token among other lines", {}, "hello\n" + token, true},
        {"other text", {}, "larkspindle", false},
        {"token with a blank", {}, token + " ", false},
        {"token while copying", [](InstallPreviewView* s) { s->startCopying(); }, token, false},
        {"token after completion",
         [this](InstallPreviewView* s) {
             s->startCopying();
             desk.advance(3.3);
         },
         token, false},
        {"token after a cancel",
         [](InstallPreviewView* s) {
             s->startCopying();
             s->cancelCopy();
         },
         token, true},
        {"token after the error example", [](InstallPreviewView* s) { s->showError(); }, token,
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        InstallPreviewView* sheet = openPreview();
        ASSERT_NE(sheet, nullptr);
        if (r.before) r.before(sheet);
        const Stage stageBefore = sheet->stage();
        const double progressBefore = sheet->progress();
        auto* tile = sheet->findChild<DropTile*>("install.folderTile");
        ASSERT_NE(tile, nullptr);

        // The drag as the window system delivers it: enter, then drop.
        QMimeData mime;
        mime.setText(r.text);
        const QPoint at(tile->width() / 2, tile->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tile, &enter);
        // A disabled tile never shows itself as a target.
        EXPECT_EQ(tile->targeted(), tile->isEnabled());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tile, &drop);
        EXPECT_FALSE(tile->targeted());
        EXPECT_EQ(drop.isAccepted(), r.accepted);
        if (r.accepted) {
            EXPECT_EQ(sheet->stage(), Stage::copying);
            EXPECT_EQ(sheet->percent(), 0);
        } else {
            EXPECT_EQ(sheet->stage(), stageBefore);
            EXPECT_DOUBLE_EQ(sheet->progress(), progressBefore);
        }
        sheet->reject();
    }
}

TEST_F(InstallPreviewTest, AHoveringDragShowsTheTargetUntilItLeaves) {
    InstallPreviewView* sheet = openPreview();
    ASSERT_NE(sheet, nullptr);
    auto* tile = sheet->findChild<DropTile*>("install.folderTile");
    QMimeData mime;
    mime.setText(InstallPreviewView::kToken);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->targeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(tile, &leave);
    EXPECT_FALSE(tile->targeted());
    EXPECT_EQ(sheet->stage(), Stage::ready);
}

TEST_F(InstallPreviewTest, TilesStartTheCopyOnlyWhereACopyMayStart) {
    for (const char* tileName : {"install.appTile", "install.folderTile"}) {
        SCOPED_TRACE(tileName);
        InstallPreviewView* sheet = openPreview();
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(button(sheet, tileName), Qt::LeftButton);
        EXPECT_EQ(sheet->stage(), Stage::copying);
        desk.advance(0.55);
        const int percent = sheet->percent();
        QTest::mouseClick(button(sheet, tileName), Qt::LeftButton); // disabled: no restart
        EXPECT_EQ(sheet->percent(), percent);
        sheet->reject();
    }
}

TEST_F(InstallPreviewTest, SetupStartsOnceAndTheGuideFollowsTheClosedPreview) {
    InstallPreviewView* sheet = openPreview();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet, Qt::Key_Return); // the stage button answers Return
    EXPECT_EQ(sheet->stage(), Stage::copying);
    desk.advance(3.3);
    ASSERT_EQ(sheet->stage(), Stage::complete);

    // The presenter's own action runs once however often the user presses.
    int continued = 0;
    InstallPreviewView counted(
        *store, [&] { ++continued; }, nullptr);
    counted.startCopying();
    desk.advance(3.3);
    counted.continueSetup();
    counted.continueSetup();
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(counted.findChild<QPushButton*>("install.stageButton")->isEnabled());

    // In the main window it closes the preview and opens the setup guide.
    QPointer<InstallPreviewView> shown = sheet;
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(store->showInstallationPreview());
    EXPECT_TRUE(store->showOnboarding());
    ASSERT_NE(shell->mainWindow()->sheet(), nullptr);
    EXPECT_EQ(shell->mainWindow()->sheet()->objectName(), "sheet.onboarding");
}

TEST_F(InstallPreviewTest, ClosingDuringTheCopyLeavesNothingRunning) {
    const struct {
        const char* name;
        std::function<void(InstallPreviewView*)> close;
    } rows[] = {
        {"닫기",
         [](InstallPreviewView* s) { s->findChild<QPushButton*>("install.close")->click(); }},
        {"Escape", [](InstallPreviewView* s) { QTest::keyClick(s, Qt::Key_Escape); }},
        {"hidden", [](InstallPreviewView* s) { s->hide(); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QPointer<InstallPreviewView> sheet = openPreview();
        ASSERT_NE(sheet, nullptr);
        sheet->startCopying();
        desk.advance(0.55);
        const double kept = sheet->progress();
        r.close(sheet);
        EXPECT_FALSE(sheet->copyRunning());
        desk.advance(5.0);
        if (sheet) {
            EXPECT_DOUBLE_EQ(sheet->progress(), kept);
            EXPECT_EQ(sheet->stage(), Stage::copying);
        }
        if (store->showInstallationPreview() && sheet) sheet->reject(); // the hidden one
        EXPECT_FALSE(store->showInstallationPreview());
        EXPECT_FALSE(store->showOnboarding()); // closing is not continuing
    }
}

} // namespace
