#include "engine/gate/AgentPromptPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include "engine/AppText.h"
#include "engine/gate/AgentPrompt.h"

namespace lark {

namespace {

Rect toRect(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// The screens with the main one first, as the placement expects.
std::vector<PromptScreen> currentScreens() {
    std::vector<PromptScreen> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) out.push_back({toRect(primary->geometry()), toRect(primary->availableGeometry())});
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) out.push_back({toRect(s->geometry()), toRect(s->availableGeometry())});
    return out;
}

// A pointer arrow with rays, drawn in purple.
QPixmap promptIcon(qreal devicePixelRatio) {
    const int side = 26;
    QPixmap pm(QSize(side, side) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor purple(0xAF, 0x52, 0xDE);
    QPainterPath arrow;
    arrow.moveTo(9, 8);
    arrow.lineTo(9, 23);
    arrow.lineTo(13, 19);
    arrow.lineTo(16, 25);
    arrow.lineTo(18.5, 24);
    arrow.lineTo(15.5, 18);
    arrow.lineTo(21, 18);
    arrow.closeSubpath();
    p.fillPath(arrow, purple);
    p.setPen(QPen(purple, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 5), QPointF(3, 2));
    p.drawLine(QPointF(10, 3.5), QPointF(10, 0.5));
    p.drawLine(QPointF(5, 9), QPointF(1.5, 9));
    return pm;
}

void invalidateAll(QLayoutItem* item) {
    item->invalidate();
    if (QLayout* l = item->layout())
        for (int i = 0; i < l->count(); ++i)
            invalidateAll(l->itemAt(i));
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// Asks the window manager to keep `window` out of the taskbar and the pager. The state has to
// be on the window when it is mapped: a window manager reads it then and removes it when the
// window is withdrawn (so every hide forgets it), and Qt keeps what it finds there when it
// adds its own states at the map. A window already mapped is asked for by a message instead.
void skipTaskbarAndPager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, bool mapped) {
    const xcb_atom_t state = atomNamed(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atomNamed(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atomNamed(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || wanted[0] == XCB_ATOM_NONE || wanted[1] == XCB_ATOM_NONE) return;
    if (mapped) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state;
        event.data.data32[0] = 1; // add
        event.data.data32[1] = wanted[0];
        event.data.data32[2] = wanted[1];
        event.data.data32[3] = 1; // from an application
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        return;
    }
    std::vector<xcb_atom_t> atoms;
    if (xcb_get_property_reply_t* had = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        if (had->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(had));
            atoms.assign(values, values + xcb_get_property_value_length(had) / 4);
        }
        std::free(had);
    }
    for (xcb_atom_t a : wanted)
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end()) atoms.push_back(a);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());
    xcb_flush(c);
}

QFont sized(const QFont& base, int points, QFont::Weight weight = QFont::Normal) {
    QFont f(base);
    f.setPointSize(points);
    f.setWeight(weight);
    return f;
}

} // namespace

std::optional<Point> promptOrigin(const std::vector<PromptScreen>& screens, Point mouse,
                                  Size panel) {
    if (screens.empty()) return std::nullopt;
    const PromptScreen* chosen = &screens.front();
    for (const auto& s : screens) {
        if (s.frame.contains(mouse)) {
            chosen = &s;
            break;
        }
    }
    const Rect& area = chosen->available;
    return Point{area.midX() - panel.width * 0.5, area.minY() + AgentPromptPanel::kTopGap};
}

AgentPromptPanel::AgentPromptPanel(AgentPrompt& prompt)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      prompt_(prompt) {
    setObjectName(QStringLiteral("agentPromptPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    translucent_ = compositorRunning();
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(int(kSize.width), int(kSize.height));

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->setContentsMargins(16, 22, 16, 14);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(promptIcon(devicePixelRatioF()));
    head->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(sized(font(), 13, QFont::DemiBold));
    title_->setWordWrap(true);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setFont(sized(font(), 11));
    subtitle_->setWordWrap(true);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    head->addLayout(texts, 1);
    column->addLayout(head);

    remember_ = new QCheckBox(this);
    remember_->setObjectName(QStringLiteral("remember"));
    remember_->setFont(sized(font(), 11));
    remember_->setFocusPolicy(Qt::NoFocus);
    connect(remember_, &QCheckBox::toggled, this, [this](bool on) { prompt_.setRemember(on); });
    column->addWidget(remember_);

    auto* row = new QHBoxLayout;
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setFont(sized(font(), 10));
    caption_->setForegroundRole(QPalette::PlaceholderText);
    // The caption takes what the buttons leave; in the widest panel a longer one wraps.
    caption_->setWordWrap(true);
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(caption_, 1);
    struct ButtonSpec {
        const char* objectName;
        QString label;
        AgentAnswer answer;
    };
    const ButtonSpec buttons[] = {
        {"blockAlways", QStringLiteral("항상 막기"), AgentAnswer::blockAlways()},
        {"block5", QStringLiteral("5분 막기"), AgentAnswer::block(5)},
        {"allow", QStringLiteral("허용"), AgentAnswer::allow(false)},
    };
    for (const auto& b : buttons) {
        auto* button = new QPushButton(this);
        buttons_.emplace_back(button, b.label);
        button->setObjectName(QString::fromLatin1(b.objectName));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const AgentAnswer a = b.answer;
        // An allow carries the checkbox's state; the prompt puts it in.
        connect(button, &QPushButton::clicked, this, [this, a] { answer(a); });
        row->addWidget(button);
    }
    // Return allows: the allow button is the default one, and looks it.
    QPushButton* allow = buttons_.back().first;
    allow->setDefault(true);
    QPalette accent = allow->palette();
    accent.setColor(QPalette::Button, accent.color(QPalette::Highlight));
    accent.setColor(QPalette::ButtonText, accent.color(QPalette::HighlightedText));
    allow->setPalette(accent);
    QFont bold = allow->font();
    bold.setWeight(QFont::DemiBold);
    allow->setFont(bold);
    column->addLayout(row);

    connect(&prompt_, &AgentPrompt::modelChanged, this, &AgentPromptPanel::refresh);
    refresh();
}

void AgentPromptPanel::refresh() {
    const auto& m = prompt_.model();
    // Every text is looked up again, so that a change of language shows at the next question.
    subtitle_->setText(AppText::localized(
        QStringLiteral("허용하면 실제 커서는 AI가 쓰고, 나는 내 커서로 계속 일해요.")));
    remember_->setText(AppText::localized(QStringLiteral("이 앱은 다시 묻지 않기")));
    for (const auto& [button, label] : buttons_)
        button->setText(AppText::localized(label));
    title_->setText(LF(QStringLiteral("「{0}」이(가) 실제 커서를 쓰려고 해요"), m.name));
    // The caption says what the end of the countdown will do.
    caption_->setText(
        m.timeoutAllows
            ? LF(QStringLiteral("{0}초 뒤 허용 · Ctrl+Alt+Enter 허용 · Ctrl+Alt+Esc 막기"),
                 m.seconds)
            : LF(QStringLiteral("{0}초 뒤 막기 · Ctrl+Alt+Enter 허용 · Ctrl+Alt+Esc 막기"),
                 m.seconds));
    if (remember_->isChecked() != m.remember) {
        const QSignalBlocker quiet(remember_);
        remember_->setChecked(m.remember);
    }
}

void AgentPromptPanel::fitToContent() {
    QLayout* column = layout();
    // The texts have just changed: measure afresh, not from what the layouts and their items
    // kept of the last question.
    invalidateAll(column);
    const QMargins margins = column->contentsMargins();
    const int spacing = std::max(0, column->spacing());
    // The widest line: the caption at its length beside the three buttons, or the checkbox.
    int row = caption_->fontMetrics().horizontalAdvance(caption_->text()) + 2;
    for (const auto& [button, label] : buttons_) {
        // Some air beside the label, whatever the style gives a short one.
        button->setMinimumWidth(0);
        button->setMinimumWidth(button->sizeHint().width() + 12);
        row += spacing + button->minimumWidth();
    }
    const int natural =
        std::max(row, remember_->sizeHint().width()) + margins.left() + margins.right();
    const int width = std::clamp(natural, int(kSize.width), kMaxWidth);
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                                   : column->totalSizeHint().height();
    setFixedSize(width, std::max(height, column->totalMinimumSize().height()));
    column->activate();
}

void AgentPromptPanel::answer(const AgentAnswer& answer) {
    prompt_.finish(answer);
}

void AgentPromptPanel::showUnderMouse() {
    fitToContent();
    const QPoint mouse = QCursor::pos();
    const Size size{double(width()), double(height())};
    if (const auto origin =
            promptOrigin(currentScreens(), Point{double(mouse.x()), double(mouse.y())}, size))
        move(int(std::lround(origin->x)), int(std::lround(origin->y)));
    keepOutOfTaskbar();
    show();
    raise();
}

void AgentPromptPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        answer(AgentAnswer::allow(false));
        return;
    }
    QWidget::keyPressEvent(event);
}

void AgentPromptPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void AgentPromptPanel::mouseMoveEvent(QMouseEvent* event) {
    // The panel has no title bar: it is moved by dragging its background.
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void AgentPromptPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor line = palette().color(QPalette::Mid);
    QColor fill = palette().color(QPalette::Window);
    if (!translucent_) {
        // Every pixel opaque: nothing beneath would show through the corners.
        p.fillRect(rect(), fill);
        p.setPen(QPen(line, 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    fill.setAlpha(245);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void keepWindowOutOfTaskbar(QWidget* window) {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
    if (!screen.rem) return;
    skipTaskbarAndPager(c, screen.data->root, xcb_window_t(window->winId()), window->isVisible());
}

void AgentPromptPanel::keepOutOfTaskbar() {
    keepWindowOutOfTaskbar(this);
}

bool AgentPromptPanel::compositorRunning() {
    // A Wayland display server is the compositor itself.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) return true;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    xcb_connection_t* c = x11->connection();
    const char* name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return running;
}

} // namespace lark
