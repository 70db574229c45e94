#pragma once
#include <QStringList>

#include "remote/AutoRole.h"
#include "ui/FixedTexts.h"
#include "ui/Kit.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormSection;
class Picker;
class SegmentedControl;
class Switch;

// Edits a copy of one automation role: name, rank, what it may do, the display and the
// applications it may act in. Nothing reaches the store from here: "저장" hands the edited
// role to saved(), "지우기" asks for removal through removed(), and every other way out drops
// the edits.
class RoleEditorSheet : public SheetBase {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    static constexpr int kHeight = 520;

    RoleEditorSheet(AppStore& store, const AutoRole& role, QWidget* parent);

    // The allowed applications as typed: split at commas, each piece trimmed of tabs and
    // spaces (not line breaks), empty pieces dropped, order and repeats kept.
    static QStringList parseApps(const QString& text);
    // Names of the running applications that have an ordinary window, each once, in code-point
    // order; this program itself is left out.
    static QStringList runningApps();

    // The role as the controls now have it (the apps text not yet parsed in).
    const AutoRole& draft() const { return role_; }
    // Adds a picked application name to the apps text.
    void appendApp(const QString& name);
    void save();

signals:
    void saved(const AutoRole& role);
    void removed();

private:
    void fill();
    void fillRank();

    AppStore& store_;
    AutoRole role_;
    FixedTexts texts_;
    QLineEdit* name_;
    SegmentedControl* rank_;
    QLabel* rankHelp_;
    FormSection* permissions_;
    Switch* canClick_;
    Switch* canType_;
    Switch* canScroll_;
    Picker* display_;
    QLineEdit* apps_;
    QPushButton* pick_;
    QMenu* pickMenu_;
    QPushButton* delete_;
    QPushButton* cancel_;
    QPushButton* save_;
};

} // namespace lark::ui
