#include "ui/Popover.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "engine/AppText.h"
#include "engine/gate/AgentPromptPanel.h"
#include "platform/Clock.h"
#include "remote/AgentServer.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/pages/AgentsPage.h"
#include "ui/ShellAccess.h"
#include "ui/SkinArt.h"
#include "ui/Symbols.h"
#include "ui/TabOrder.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/WidgetTicker.h"

namespace lark::ui {
namespace {

QString loc(const char* key) {
    return AppText::localized(QString::fromUtf8(key));
}

QHBoxLayout* paddedRow(QVBoxLayout* column, int top, int bottom) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, top, 12, bottom);
    row->setSpacing(8);
    column->addLayout(row);
    return row;
}

QToolButton* symbolButton(const char* name) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setIconSize(QSize(14, 14));
    return b;
}

QPushButton* textButton(const char* name) {
    auto* b = new QPushButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setFont(uiFont(11));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

int Popover::listHeight(int cursorSlots) {
    return qMin(12 + 36 * cursorSlots, 190);
}

// A tool window, not a pop-up: Qt leaves pop-ups out of the accessibility tree, and a screen
// reader must reach the panel's buttons. It closes as a pop-up does: on Escape and when
// another window takes the focus (a click elsewhere).
Popover::Popover(AppStore& store, ShellAccess& shell)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      store_(store), shell_(shell), ticker_(new WidgetTicker(this)) {
    setObjectName(QStringLiteral("popover"));
    keepVisualTabOrder(this);
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(uiFont(12));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Only the height follows the rows (place() sets it): a layout that fixed the whole size
    // would shrink the panel below its width to what its rows need.

    auto* header = paddedRow(v, 12, 12);
    header->addWidget(new LogoView(24));
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("popover.title"));
    title_->setFont(uiFont(12, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch(1);
    gear_ = symbolButton("popover.settings");
    connect(gear_, &QToolButton::clicked, this, [this] { shell_.jumpTo(AppPage::overview); });
    header->addWidget(gear_);
    v->addWidget(makeDivider(QPalette::Midlight));

    auto* summonRow = paddedRow(v, 12, 12);
    summonLabel_ = new QLabel;
    summon_ = new Switch;
    summon_->setObjectName(QStringLiteral("popover.summon"));
    connect(summon_, &Switch::clicked, this, [this](bool on) { store_.setSummoned(on); });
    summonRow->addWidget(summonLabel_, 1);
    summonRow->addWidget(summon_);

    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("popover.list"));
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowsHolder = new QWidget;
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(8, 6, 8, 6);
    rows_->setSpacing(0);
    rows_->addStretch(1);
    list_->setWidget(rowsHolder);
    v->addWidget(list_);

    auto* addRow = paddedRow(v, 0, 12);
    add_ = new QPushButton;
    add_->setObjectName(QStringLiteral("popover.add"));
    add_->setAutoDefault(false);
    connect(add_, &QPushButton::clicked, this, [this] { store_.addCursor(); });
    addRow->addWidget(add_);
    addRow->addStretch(1);
    auto* caps = new KeyCaps(QStringLiteral("Ctrl+Alt+N"));
    caps->setObjectName(QStringLiteral("popover.addKeys"));
    addRow->addWidget(caps);
    v->addWidget(makeDivider(QPalette::Midlight));

    auto* ai = paddedRow(v, 12, 12);
    aiIcon_ = new QLabel;
    ai->addWidget(aiIcon_);
    aiTitle_ = new QLabel;
    ai->addWidget(aiTitle_);
    ai->addStretch(1);
    aiStatus_ = new QLabel;
    aiStatus_->setObjectName(QStringLiteral("popover.aiStatus"));
    makeSecondary(aiStatus_);
    ai->addWidget(aiStatus_);
    aiToggle_ = symbolButton("popover.aiToggle");
    connect(aiToggle_, &QToolButton::clicked, this, [this] { store_.toggleAgent(); });
    ai->addWidget(aiToggle_);
    aiStop_ = symbolButton("popover.aiStop");
    connect(aiStop_, &QToolButton::clicked, this, [this] { store_.stopAgent(); });
    ai->addWidget(aiStop_);

    auto* messageRow = paddedRow(v, 0, 12);
    message_ = new QLineEdit;
    message_->setObjectName(QStringLiteral("popover.message"));
    messageRow->addWidget(message_, 1);
    send_ = symbolButton("popover.send");
    messageRow->addWidget(send_);
    connect(message_, &QLineEdit::returnPressed, this, &Popover::send);
    connect(send_, &QToolButton::clicked, this, &Popover::send);
    connect(message_, &QLineEdit::textChanged, this,
            [this](const QString& t) { send_->setEnabled(!t.trimmed().isEmpty()); });
    send_->setEnabled(false);
    v->addWidget(makeDivider(QPalette::Midlight));

    auto* footer = paddedRow(v, 12, 12);
    monitor_ = textButton("popover.monitor");
    library_ = textButton("popover.library");
    quit_ = textButton("popover.quit");
    connect(monitor_, &QPushButton::clicked, this, [this] { shell_.jumpTo(AppPage::monitor); });
    connect(library_, &QPushButton::clicked, this, [this] { shell_.jumpTo(AppPage::library); });
    connect(quit_, &QPushButton::clicked, this, [this] { shell_.quit(); });
    footer->addWidget(monitor_);
    footer->addWidget(library_);
    footer->addStretch(1);
    footer->addWidget(quit_);

    connect(&store_, &AppStore::summonedChanged, this, &Popover::fill);
    connect(&store_, &AppStore::cursorsChanged, this, &Popover::fill);
    connect(&store_, &AppStore::activeIDChanged, this, &Popover::fill);
    connect(&store_, &AppStore::agentStatusChanged, this, &Popover::fill);
    connect(&store_, &AppStore::preferencesChanged, this, &Popover::fill);
    fill();
}

void Popover::fill() {
    syncLanguage(store_);
    const QColor muted = secondaryColor();
    title_->setText(loc("라크스핀들"));
    setWindowTitle(title_->text());
    setAccessibleName(title_->text());
    list_->setAccessibleName(loc("커서 목록"));
    gear_->setIcon(symbolIcon(QStringLiteral("gearshape"), muted));
    gear_->setToolTip(loc("설정 열기"));
    // Buttons that show only a symbol are read out by these names.
    gear_->setAccessibleName(gear_->toolTip());
    summonLabel_->setText(loc("라크스핀들 사용"));
    {
        const QSignalBlocker block(summon_);
        summon_->setChecked(store_.summoned());
        summon_->setText(loc("라크스핀들 사용"));
    }
    fillList();
    add_->setText(loc("커서 추가"));
    add_->setIcon(symbolIcon(QStringLiteral("plus")));
    add_->setEnabled(store_.cursors().size() <= 8);
    aiIcon_->setPixmap(symbolPixmap(QStringLiteral("sparkle"), 14, muted, devicePixelRatioF()));
    aiTitle_->setText(loc("AI 커서"));
    const bool stopped = store_.agentStatus() == QStringLiteral("전체 정지");
    fillAgentStatus();
    aiToggle_->setIcon(
        symbolIcon(stopped ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    aiToggle_->setProperty("symbol", stopped ? "play.fill" : "pause.fill");
    aiToggle_->setToolTip(loc("AI 일시정지 또는 시작"));
    aiToggle_->setAccessibleName(aiToggle_->toolTip());
    aiStop_->setIcon(symbolIcon(QStringLiteral("stop.fill")));
    aiStop_->setToolTip(loc("AI 정지"));
    aiStop_->setAccessibleName(aiStop_->toolTip());
    message_->setPlaceholderText(loc("AI에게 메시지 보내기"));
    message_->setAccessibleName(message_->placeholderText());
    send_->setIcon(symbolIcon(QStringLiteral("arrow.up")));
    send_->setAccessibleName(loc("보내기"));
    monitor_->setText(loc("관제"));
    library_->setText(loc("보관함"));
    quit_->setText(loc("종료"));
}

void Popover::fillAgentStatus() {
    // The same words as the AI page for the same state: stopped, else whether a program has
    // spoken to the agent API lately.
    if (store_.agentStatus() == QStringLiteral("전체 정지")) {
        aiStatus_->setText(loc("전체 정지 중"));
        return;
    }
    std::optional<double> lastClient;
    if (AppDelegate* delegate = AppDelegate::shared())
        lastClient = delegate->agentServer().lastClientAt();
    aiStatus_->setText(AgentsPage::connected(lastClient, platform::clock().now()) ? loc("연결됨")
                                                                                  : loc("연결 전"));
}

void Popover::fillList() {
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        if (QWidget* row = item->widget()) {
            // The row may be the sender of the click that changed the list.
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    const auto& cursorSlots = store_.cursors();
    QPushButton* activeRow = nullptr;
    for (int i = 0; i < cursorSlots.size(); ++i) {
        const CursorSlot& slot = cursorSlots[i];
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("popover.slot.") + QString::number(i));
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setFixedHeight(36);
        row->setCursor(Qt::PointingHandCursor);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(6, 0, 6, 0);
        h->setSpacing(8);
        h->addWidget(new SkinArt(store_.skin(slot.skinID), 26));
        auto* name = new QLabel(slot.shownName());
        name->setObjectName(QStringLiteral("popover.slotName"));
        h->addWidget(name, 1);
        if (store_.activeID() == slot.id) {
            auto* check = new QLabel;
            check->setObjectName(QStringLiteral("popover.slotActive"));
            check->setPixmap(
                symbolPixmap(QStringLiteral("checkmark"), 14, tintColor(), devicePixelRatioF()));
            h->addWidget(check);
        }
        // The row's text is in its labels; a screen reader reads the button by this name.
        row->setAccessibleName(slot.shownName());
        if (store_.activeID() == slot.id) activeRow = row;
        const QUuid id = slot.id;
        connect(row, &QPushButton::clicked, this, [this, id] {
            // The slot may have gone since the list was drawn.
            for (const CursorSlot& s : store_.cursors())
                if (s.id == id) return store_.setActiveID(id);
        });
        rows_->insertWidget(i, row);
    }
    list_->setFixedHeight(listHeight(static_cast<int>(cursorSlots.size())));
    // Rows added while the panel shows must not push it off the screen.
    if (isVisible()) place();
    activeRow_ = activeRow;
    showActiveRow();
}

void Popover::showActiveRow() {
    if (!activeRow_) return;
    // The rows' places are known once the list is laid out at its height.
    list_->widget()->layout()->activate();
    list_->ensureWidgetVisible(activeRow_, 0, 0);
}

void Popover::send() {
    store_.send(message_->text(), QStringLiteral("AI"));
    message_->clear();
}

void Popover::showAt(const QRect& anchor) {
    anchor_ = anchor;
    at_ = anchor.isEmpty() ? QCursor::pos() : anchor.center();
    // Each opening starts a new message: what was typed and left last time is not sent later.
    message_->clear();
    fill();
    place();
    keepWindowOutOfTaskbar(this);
    show();
    raise();
    activateWindow();
    showActiveRow();
}

void Popover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A program that connects or goes quiet while the panel shows changes its status line.
    ticker_->start(1.0, [this] { fillAgentStatus(); });
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticker_->stop();
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The focus went to another window: the user is done with the panel.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) hide();
}

void Popover::place() {
    QScreen* screen = QGuiApplication::screenAt(at_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The list gives up height first: everything else keeps its size.
    const int rest = sizeHint().height() - list_->maximumHeight();
    const int wanted = listHeight(static_cast<int>(store_.cursors().size()));
    list_->setFixedHeight(qMax(0, qMin(wanted, area.height() - rest)));
    setFixedSize(kWidth, qMin(sizeHint().height(), area.height()));
    const QSize s = size();
    int x = at_.x() - s.width() / 2;
    // Under a tray at the top of the screen, over one at the bottom.
    int y = anchor_.isEmpty() ? at_.y()
                              : (at_.y() < area.center().y() ? anchor_.bottom() + 4
                                                             : anchor_.top() - 4 - s.height());
    x = qBound(area.left(), x, area.right() + 1 - s.width());
    y = qBound(area.top(), y, area.bottom() + 1 - s.height());
    move(x, y);
}

} // namespace lark::ui
