#pragma once
#include <optional>

#include <QPointer>
#include <QString>
#include <QUuid>

#include "core/SkinCatalog.h"
#include "ui/Kit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QShowEvent;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormPage;
class SegmentedControl;
class SkinArt;
class SymbolView;
class WidgetTicker;

// The first-run setup guide: five steps (welcome, permissions, first cursor, shortcut
// practice, ready). Everything the user picks lives in the sheet's own draft until "완료하고
// 시작" writes it into the store, so closing the sheet at any moment leaves the store, the
// defaults and the seen flag as they were.
//
// The practice counts presses of the shortcut only: the sheet's own Ctrl+Alt+M (which goes
// through the store's summon command and comes back as a practice pulse) and a change of the
// summoned state (the global hot key toggles it when the input tap runs). The on-screen
// button shows or hides the practice cursor without counting.
class OnboardingSheet : public SheetBase {
    Q_OBJECT
public:
    static constexpr int kSteps = 5;
    static constexpr int kLastStep = kSteps - 1;
    static constexpr int kMaxNameCharacters = 30;
    static constexpr int kPressesToFinishPractice = 2;
    static constexpr double kPermissionPollSeconds = 2.0;
    static constexpr int kWidth = 560;
    // Tall enough for the permissions step with every row unanswered and the session line.
    static constexpr int kHeight = 580;

    // `loginUnavailable`: why this copy cannot put itself in the autostart (a text key); the
    // login choice is then disabled and says so.
    OnboardingSheet(AppStore& store, QWidget* parent,
                    std::optional<QString> loginUnavailable = std::nullopt);

    int step() const { return step_; }
    QString draftName() const { return draftName_; }
    qint64 draftSkinID() const { return draftSkinID_; }
    int draftSize() const { return draftSize_; }
    bool draftLaunchAtLogin() const { return draftLaunchAtLogin_; }
    bool practiceVisible() const { return practiceVisible_; }
    int practiceCount() const { return practiceCount_; }
    std::optional<QString> completionError() const { return completionError_; }
    bool didComplete() const { return didComplete_; }
    // False once completed; on the name and summary steps, false while the name is blank.
    bool canContinue() const;

    // The primary button: the next step, or on the last one the commit.
    void advance();
    // "이전".
    void back();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadDraftOnce();
    void setDraftName(const QString& name);
    QString trimmedName() const;
    // The catalogue's skin for the draft id (or its first skin); null with no catalogue.
    const Skin* draftSkin() const;
    void showPracticeCursor(bool visible);
    void countPress();
    void commitDraft();
    void fail(const QString& key);
    void chooseSkin();

    // Makes the current step's form anew (on a step or language change, or new permission
    // flags) and then shows the state.
    void buildStep();
    void buildWelcome(FormPage* form);
    void buildPermissions(FormPage* form);
    void buildCursor(FormPage* form);
    void buildShortcut(FormPage* form);
    void buildReady(FormPage* form);
    // Shows the sheet's state in the widgets of the current step and the frame.
    void fill();
    void placeArt(QWidget* holder, QPointer<SkinArt>& art, int size);

    AppStore& store_;
    int step_ = 0;
    bool loadedDraft_ = false;
    std::optional<QUuid> draftCursorID_;
    QString draftName_;
    QString originalName_;
    qint64 draftSkinID_ = 1;
    int draftSize_ = 48;
    bool draftLaunchAtLogin_ = false;
    bool practiceVisible_ = false;
    int practiceCount_ = 0;
    std::optional<QString> completionError_;
    bool didComplete_ = false;

    WidgetTicker* poll_;
    QShortcut* summonKey_;
    SheetHeader* header_;
    QWidget* formHolder_;
    QPointer<FormPage> form_;
    QWidget* errorLine_;
    SymbolView* errorSymbol_;
    QLabel* error_;
    QLabel* stepLabel_;
    QPushButton* later_;
    QPushButton* back_;
    QPushButton* primary_;

    // The controls of the step on screen; null for the other steps.
    QPointer<QLineEdit> name_;
    QPointer<QWidget> skinRowArtHolder_;
    QPointer<SkinArt> skinRowArt_;
    QPointer<QLabel> skinRowName_;
    QPointer<SegmentedControl> size_;
    QPointer<QWidget> previewArtHolder_;
    QPointer<SkinArt> previewArt_;
    QPointer<QLabel> previewName_;
    QPointer<QLabel> previewSkin_;
    QPointer<QLabel> previewSize_;
    QPointer<QLabel> practiceStatus_;
    QPointer<QWidget> practiceArtHolder_;
    QPointer<SkinArt> practiceArt_;
    QPointer<SymbolView> practiceIdle_;
    QPointer<QLabel> practiceText_;
    QPointer<QPushButton> practiceButton_;
    QPointer<QLabel> summaryName_;
    QPointer<QLabel> summarySkin_;
    QPointer<QLabel> summarySize_;
    QPointer<QLabel> summaryPractice_;
    QPointer<QCheckBox> launchAtLogin_;
    std::optional<QString> loginUnavailable_;
};

} // namespace lark::ui
