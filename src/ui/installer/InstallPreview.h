#pragma once
#include <functional>

#include <QPushButton>
#include <QStringList>

#include "ui/Kit.h"

class QLabel;
class QProgressBar;

namespace lark {
class AppStore;
}

namespace lark::ui {

class WidgetTicker;

// The folder tile of the installer preview: a flat button that takes a dropped plain text and
// hands its lines to `onDrop`, which says whether the drop is accepted. While a text drag hovers
// over it, it is "targeted" and paints the accent behind its label.
class DropTile : public QPushButton {
    Q_OBJECT
public:
    explicit DropTile(QWidget* parent = nullptr);
    std::function<bool(const QStringList& items)> onDrop;
    bool targeted() const { return targeted_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setTargeted(bool on);
    bool targeted_ = false;
};

// The application tile: a flat button that can also be dragged, carrying the install token as
// plain text.
class DragTile : public QPushButton {
    Q_OBJECT
public:
    explicit DragTile(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint pressedAt_;
    bool pressed_ = false;
};

// A simulated installer: the program's tile dragged onto the applications folder (or either
// tile clicked, or the start button) runs a 3.2 s copy on the main queue in 32 steps, which can
// be cancelled, shown failing and tried again. Nothing is copied or changed anywhere; the one
// effect outside the sheet is `onContinue`, run once when the user goes on after completion.
class InstallPreviewView : public SheetBase {
    Q_OBJECT
public:
    enum class InstallStage { ready, copying, cancelled, failed, complete };
    static constexpr const char* kToken = "larkspindle.install-preview";
    static constexpr int kSteps = 32;
    static constexpr double kStepSeconds = 0.1;

    InstallPreviewView(AppStore& store, std::function<void()> onContinue, QWidget* parent);

    InstallStage stage() const { return stage_; }
    double progress() const { return progress_; }
    // The whole percent shown while copying (the fraction cut, not rounded).
    int percent() const;
    bool canStart() const;
    bool continueRequested() const { return continueRequested_; }
    bool copyRunning() const;

    void startCopying();
    void showError();
    void cancelCopy();
    // The continue button: runs onContinue the first time only.
    void continueSetup();
    // The drop rule of the folder tile: true (and the copy starts) for the token while a copy
    // may start; anything else is refused and changes nothing.
    bool drop(const QStringList& items);

    void reject() override; // "닫기" and Escape: the copy stops, then the sheet closes

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void stopWith(InstallStage stage);
    void step();
    void fill();

    AppStore& store_;
    std::function<void()> onContinue_;
    InstallStage stage_ = InstallStage::ready;
    double progress_ = 0;
    int stepsDone_ = 0;
    bool continueRequested_ = false;
    WidgetTicker* copyTask_;

    QLabel* title_;
    QLabel* subtitle_;
    DragTile* appTile_;
    QLabel* appName_;
    DropTile* folderTile_;
    QLabel* folderName_;
    QLabel* stageIcon_;
    QLabel* stageTitle_;
    QWidget* progressRow_;
    QProgressBar* bar_;
    QLabel* percentLabel_;
    QLabel* detail_;
    QPushButton* errorButton_;
    QLabel* note_;
    QPushButton* close_;
    QPushButton* stageButton_;
};

} // namespace lark::ui
