#pragma once
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "ui/pages/CursorEditor.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormPage;
class SegmentedControl;
class SkinArt;
class StepSlider;
class Switch;

// The page "내 커서": the switch that summons the user's own cursors, the list of their slots
// (choose, edit, change skin, delete, add), the selected cursor's section, how the cursors are
// drawn, and a running skin try-on with its countdown. Everything it shows is the store's; a
// control writes only what the user changed, to the slot found by id at that moment.
class OverviewPage : public QWidget {
    Q_OBJECT
public:
    explicit OverviewPage(AppStore& store, QWidget* parent = nullptr);

    // The editor sheet open for a slot, if any.
    CursorEditor* editor() const { return editor_; }
    // Opens the editor on the slot with `id` as it is now; nothing when it is gone or an
    // editor is already open.
    void openEditor(const QUuid& id);

    // The percentage shown for an opacity: the value times 100, cut toward zero.
    static int opacityPercent(double opacity);

private:
    // The widgets of one slot's row; the row acts on the slot with `id`.
    struct SlotRow {
        QUuid id;
        QWidget* row;
        SkinArt* art;
        QPushButton* choose;
        QLabel* name;
        QLabel* target;
        QLabel* display;
        QLabel* mark;
        QToolButton* more;
        QAction* edit;
        QAction* skin;
        QAction* remove;
    };
    void fill();
    void fillRows();
    void buildRows();
    void fillPreview();

    AppStore& store_;
    FormPage* form_;
    FormSection* header_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* summonLabel_;
    Switch* summon_;
    QLabel* keysLabel_;
    FormSection* slots_;
    QVBoxLayout* rows_;
    QList<SlotRow> slotRows_;
    QPushButton* add_;
    QLabel* count_;
    SelectedCursorSection* selected_;
    FormSection* look_;
    QLabel* sizeLabel_;
    SegmentedControl* size_;
    QLabel* opacityLabel_;
    StepSlider* opacity_;
    QLabel* percent_;
    QLabel* rippleLabel_;
    Switch* ripple_;
    FormSection* preview_;
    SkinArt* previewArt_;
    QLabel* previewName_;
    QLabel* previewSeconds_;
    QPushButton* previewStop_;
    QPointer<CursorEditor> editor_;
};

} // namespace lark::ui
