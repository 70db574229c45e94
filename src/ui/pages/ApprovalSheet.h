#pragma once
#include "ui/Kit.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace lark {
class AppStore;
}

namespace lark::ui {

class WidgetTicker;

// A preview of the question asked before an AI program does something risky: a fixed example
// mail, a 30-second countdown on the main queue and three answers. Nothing is allowed or
// refused anywhere; each way out records one activity entry, shows one toast saying which
// answer was tried, and closes the sheet. The main window opens it for the store's
// showApproval flag.
class ApprovalSheet : public SheetBase {
    Q_OBJECT
public:
    static constexpr int kSeconds = 30;

    ApprovalSheet(AppStore& store, QWidget* parent);

    int remaining() const { return remaining_; }
    bool isFinished() const { return finished_; }
    // Ends the sheet once with `text`; later calls do nothing.
    void finish(const QString& text);

protected:
    // Escape answers as "거절" does; Return answers nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fill();
    void tick();

    AppStore& store_;
    int remaining_ = kSeconds;
    bool finished_ = false;
    WidgetTicker* ticker_;
    QLabel* icon_;
    QLabel* question_;
    QLabel* detail_;
    QLabel* mailTitle_;
    QLabel* mailSubject_;
    QLabel* mailNote_;
    QLabel* countdown_;
    QPushButton* refuse_;
    QPushButton* always_;
    QPushButton* once_;
};

} // namespace lark::ui
