#pragma once
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "remote/AutoRole.h"
#include "remote/ListenFailure.h"
#include "ui/FixedTexts.h"
#include "ui/Kit.h"
#include "ui/pages/RoleEditor.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class FormSection;
class Picker;
class WidgetTicker;

// The automation cursors: the roles AI programs act through, whether an AI program has
// reached the agent API lately, the switch that stops them all, and the two rules the desk
// applies to people's windows and to applications.
class AgentsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRoles = 6;
    // An AI program counts as connected this long after its last accepted request.
    static constexpr double kConnectedSeconds = 30.0;

    explicit AgentsPage(AppStore& store, QWidget* parent = nullptr);

    // The one-line description of a role under its name, in the interface language.
    static QString summary(const AutoRole& role);
    // Whether a last accepted request at `lastClient` (wall-clock seconds) still counts at
    // `now`.
    static bool connected(std::optional<double> lastClient, double now);
    // The role "add" appends to `roles`: the first free number of "AI 1" ... "AI 9" (1 when all
    // are taken), its skin and colour, lead only when it is the first. Its id is drawn from
    // `drawId` until no role of `roles` has it.
    static AutoRole newRole(const std::vector<AutoRole>& roles,
                            const std::function<QString()>& drawId = &AutoRole::newId);

    void add();
    // The role editor while it shows.
    RoleEditorSheet* editor() const { return editor_; }
    SheetBase* connectSheet() const { return connect_; }
    void edit(const QString& roleId);

private:
    void fill();
    void fillRoles();
    // Reads the desk's stop flag and the server's last client again, and shows them.
    void reread();
    void showStatus();
    void toggleStop();
    void save(const AutoRole& role);
    void remove(const QString& roleId);

    AppStore& store_;
    FixedTexts texts_;
    QWidget* rolesBox_;
    QVBoxLayout* rolesLayout_;
    QPushButton* add_;
    QPushButton* connectButton_;
    QLabel* connection_;
    QLabel* serverFailure_;
    QLabel* stopState_;
    QPushButton* stop_;
    Picker* humanWindow_;
    Picker* aiPolicy_;
    WidgetTicker* ticker_;
    bool paused_ = false;
    std::optional<double> lastClient_;
    std::optional<ListenFailure> listenFailure_; // the agent server's, when it cannot listen
    QPointer<RoleEditorSheet> editor_;
    QPointer<SheetBase> connect_;
};

} // namespace lark::ui
