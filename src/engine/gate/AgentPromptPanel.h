#pragma once
// The floating panel that shows the prompt's question. It never takes focus from the
// user's application: it is shown without activation and refuses keyboard focus.
#include <optional>
#include <vector>

#include <QWidget>

#include "engine/gate/AgentAnswer.h"
#include "platform/Geometry.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace lark {

class AgentPrompt;

// One screen as the panel's placement sees it: its whole frame, and the part left free by
// panels and docks.
struct PromptScreen {
    Rect frame;
    Rect available;
};

// Where the panel's top-left corner goes: centred at the top of the available area of the
// first screen whose frame holds the mouse (else the first screen, the main one), 12 points
// below its top. nullopt without any screen.
std::optional<Point> promptOrigin(const std::vector<PromptScreen>& screens, Point mouse,
                                  Size panel);

// On X11: keeps `window` (a panel of ours, not a window of its own to the user) out of the
// taskbar and the pager. Called before each showing; the window manager forgets it at a hide.
void keepWindowOutOfTaskbar(QWidget* window);

class AgentPromptPanel : public QWidget {
    Q_OBJECT
public:
    // The size it starts from: the panel is as wide as its content needs, from this width up
    // to kMaxWidth (a caption still longer wraps), and as tall as its texts at that width.
    static constexpr Size kSize{440, 168};
    static constexpr int kMaxWidth = 640;
    static constexpr double kTopGap = 12;

    explicit AgentPromptPanel(AgentPrompt& prompt);

    // Moves the panel under the mouse (see promptOrigin) and shows it in front.
    void showUnderMouse();
    // Whether a compositor blends windows with what lies beneath: only then are the corners
    // rounded and see-through; without one they would show black, so they are square.
    static bool compositorRunning();
    bool roundedCorners() const { return translucent_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void fitToContent();
    // On X11: out of the taskbar and the pager on every showing, not only the first.
    void keepOutOfTaskbar();
    void answer(const AgentAnswer& answer);

    AgentPrompt& prompt_;
    QLabel* title_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* subtitle_ = nullptr;
    std::vector<std::pair<QPushButton*, QString>> buttons_; // with their Korean labels
    QCheckBox* remember_ = nullptr;
    QPoint dragOffset_;
    bool translucent_ = false;
};

} // namespace lark
