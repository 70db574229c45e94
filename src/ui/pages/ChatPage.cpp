#include "ui/pages/ChatPage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "platform/Clock.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/WidgetTicker.h"

namespace lark::ui {
namespace {

constexpr int kMaxLines = 4;
// The list glides to a new row in a quarter of a second, in frames of a sixtieth.
constexpr double kScrollSeconds = 0.25;
constexpr double kScrollFrameSeconds = 1.0 / 60.0;

QString loc(const QString& key) {
    return AppText::localized(key);
}

bool isAI(const QString& channel) {
    return channel == QLatin1String("AI");
}

} // namespace

// ---- the text field

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGeometry(); });
}

int ComposerField::shownLines() const {
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    return qBound(1, lines, kMaxLines);
}

QSize ComposerField::sizeHint() const {
    const int frame = 2 * frameWidth();
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    const int pad = static_cast<int>(2 * document()->documentMargin());
    const int height = shownLines() * fontMetrics().lineSpacing() + frame + margins + pad;
    return {200, height};
}

void ComposerField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- the page

const QStringList& ChatPage::channels() {
    static const QStringList c = {QStringLiteral("AI"), QStringLiteral("화면 말풍선"),
                                  QStringLiteral("휴대폰")};
    return c;
}

int ChatPage::characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

ChatPage::ChatPage(AppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), channel_(channels().first()),
      messageCount_(store.messages().size()), scrollTicker_(new WidgetTicker(this)) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(uiFont(kBodyPx));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(12);
    picker_ = new SegmentedControl;
    picker_->setObjectName(QStringLiteral("chat.channel"));
    picker_->setMaximumWidth(320);
    header->addWidget(picker_);
    header->addStretch(1);
    auto* keys = new KeyCaps(QStringLiteral("Ctrl+Alt+/"));
    keys->setObjectName(QStringLiteral("chat.keys"));
    header->addWidget(keys);
    root->addLayout(header);

    root->addWidget(makeDivider());

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("chat.list"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("chat.rows"));
    rows_ = new QVBoxLayout(content_);
    rows_->setContentsMargins(20, 6, 20, 6);
    rows_->setSpacing(0);
    scroll_->setWidget(content_);
    root->addWidget(scroll_, 1);

    root->addWidget(makeDivider());

    auto* composer = new QVBoxLayout;
    composer->setContentsMargins(12, 12, 12, 12);
    composer->setSpacing(7);
    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    field_ = new ComposerField;
    field_->setObjectName(QStringLiteral("chat.input"));
    entry->addWidget(field_, 1, Qt::AlignBottom);
    send_ = new QPushButton;
    send_->setObjectName(QStringLiteral("chat.send"));
    send_->setAutoDefault(false);
    makeProminent(send_);
    entry->addWidget(send_, 0, Qt::AlignBottom);
    composer->addLayout(entry);
    auto* footer = new QHBoxLayout;
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("chat.note"));
    makeSecondary(note_);
    footer->addWidget(note_);
    footer->addStretch(1);
    counter_ = new QLabel;
    counter_->setObjectName(QStringLiteral("chat.count"));
    makeSecondary(counter_);
    footer->addWidget(counter_);
    composer->addLayout(footer);
    root->addLayout(composer);

    connect(picker_, &SegmentedControl::activated, this,
            [this](int index) { setChannel(channels().value(index, channel_)); });
    connect(field_, &QPlainTextEdit::textChanged, this, &ChatPage::textEdited);
    connect(field_, &ComposerField::submitted, this, &ChatPage::send);
    connect(send_, &QPushButton::clicked, this, &ChatPage::send);
    connect(&store_, &AppStore::messagesChanged, this, &ChatPage::messagesChanged);
    connect(&store_, &AppStore::preferencesChanged, this, &ChatPage::fill);
    fill();
}

void ChatPage::setChannel(const QString& channel) {
    if (!channels().contains(channel) || channel == channel_) return;
    channel_ = channel;
    // A channel picked shows its own rows at once; only new messages scroll.
    fill();
}

void ChatPage::fill() {
    syncLanguage(store_);
    QStringList labels;
    for (const QString& c : channels())
        labels << loc(c);
    picker_->setLabels(labels);
    picker_->setCurrentIndex(static_cast<int>(channels().indexOf(channel_)));
    picker_->setAccessibleName(loc(QStringLiteral("받는 곳")));
    field_->setPlaceholderText(isAI(channel_) ? loc(QStringLiteral("AI에게 지시 입력"))
                                              : loc(QStringLiteral("메시지 입력")));
    // An empty field repaints only when its placeholder appears or goes, not when the
    // placeholder's words change: without this the previous channel's words stay on screen.
    field_->viewport()->update();
    // Assistive technology names the field by what the placeholder asks for.
    field_->setAccessibleName(field_->placeholderText());
    send_->setText(loc(QStringLiteral("보내기")));
    note_->setText(isAI(channel_) ? loc(QStringLiteral("현재 AI 응답은 미리보기입니다."))
                                  : loc(QStringLiteral("메시지는 이 컴퓨터에만 저장됩니다.")));
    fillRows();
    updateComposer();
}

void ChatPage::fillRows() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget(); // labels only: nothing of them is on the stack here
        delete item;
    }
    const QString language = AppText::languageCode();
    const QLocale locale(language == QLatin1String("en") ? QStringLiteral("en_US")
                                                         : QStringLiteral("ko_KR"));
    bool any = false;
    for (const ChatMessage& m : store_.messages()) {
        if (m.channel != channel_) continue;
        any = true;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("chat.row"));
        row->setProperty("messageId", m.id.toString(QUuid::WithoutBraces));
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 5, 0, 5);
        v->setSpacing(6);
        auto* heading = new QHBoxLayout;
        auto* sender =
            new QLabel(m.isUser ? loc(QStringLiteral("나")) : loc(QStringLiteral("AI · 미리보기")));
        sender->setObjectName(QStringLiteral("chat.row.sender"));
        sender->setFont(uiFont(kBodyPx, QFont::DemiBold));
        heading->addWidget(sender);
        heading->addStretch(1);
        const QDateTime when =
            QDateTime::fromMSecsSinceEpoch(qRound64(unixFromReferenceDate(m.date) * 1000.0));
        auto* time = new QLabel(locale.toString(when.time(), QLocale::ShortFormat));
        time->setObjectName(QStringLiteral("chat.row.time"));
        makeSecondary(time);
        heading->addWidget(time);
        v->addLayout(heading);
        auto* body = new QLabel(m.localizationKey ? loc(*m.localizationKey) : m.text);
        body->setObjectName(QStringLiteral("chat.row.text"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->addWidget(body);
        rows_->addWidget(row);
        // Shown now rather than from the event loop, so the list can be laid out at once.
        row->show();
    }
    if (!any) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("chat.empty"));
        auto* v = new QVBoxLayout(empty);
        v->setContentsMargins(0, 10, 0, 10);
        v->setSpacing(5);
        auto* title = new QLabel(loc(QStringLiteral("대화 기록이 없습니다.")));
        title->setObjectName(QStringLiteral("chat.empty.title"));
        v->addWidget(title);
        auto* hint = new QLabel(
            isAI(channel_) ? loc(QStringLiteral("아래 입력란에 AI에게 전달할 지시를 입력하세요."))
                           : loc(QStringLiteral("아래 입력란에 메시지를 입력하세요.")));
        hint->setObjectName(QStringLiteral("chat.empty.hint"));
        hint->setWordWrap(true);
        makeSecondary(hint);
        v->addWidget(hint);
        rows_->addWidget(empty);
        empty->show();
    }
    rows_->addStretch(1);
}

void ChatPage::messagesChanged() {
    fillRows();
    const qsizetype count = store_.messages().size();
    if (count == messageCount_) return;
    messageCount_ = count;
    // The newest row of the shown channel, whichever channel the new message went to.
    std::optional<QUuid> last;
    for (const ChatMessage& m : store_.messages())
        if (m.channel == channel_) last = m.id;
    if (!last) return;
    scrollTarget_ = last;
    // Lay the new rows out now, so the row's place is known when the list moves to it.
    rows_->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
    const QString name = last->toString(QUuid::WithoutBraces);
    for (QWidget* row : content_->findChildren<QWidget*>(QStringLiteral("chat.row"))) {
        if (row->property("messageId").toString() != name) continue;
        // The row's bottom edge goes to the list's bottom edge, as far as the list can move.
        const int bottom = row->mapTo(content_, QPoint(0, row->height())).y();
        QScrollBar* bar = scroll_->verticalScrollBar();
        scrollTo(qBound(bar->minimum(), bottom - scroll_->viewport()->height(), bar->maximum()));
        return;
    }
}

void ChatPage::scrollTo(int value) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    scrollFrom_ = bar->value();
    scrollEnd_ = value;
    scrollStart_ = platform::clock().uptime();
    if (scrollFrom_ == scrollEnd_) {
        scrollTicker_->stop();
        return;
    }
    scrollTicker_->start(kScrollFrameSeconds, [this] {
        const double t =
            qBound(0.0, (platform::clock().uptime() - scrollStart_) / kScrollSeconds, 1.0);
        const double eased = t * t * (3.0 - 2.0 * t); // ease in and out
        scroll_->verticalScrollBar()->setValue(scrollFrom_ +
                                               qRound((scrollEnd_ - scrollFrom_) * eased));
        if (t >= 1.0) scrollTicker_->stop();
    });
}

void ChatPage::textEdited() {
    if (cutting_) return;
    const QString text = field_->toPlainText();
    if (characterCount(text) > kMaxCharacters) {
        // Keep the leading part, cut between characters as the user sees them.
        cutting_ = true;
        field_->setPlainText(AppStore::firstCharacters(text, kMaxCharacters));
        field_->moveCursor(QTextCursor::End);
        cutting_ = false;
    }
    updateComposer();
}

void ChatPage::updateComposer() {
    const QString text = field_->toPlainText();
    send_->setEnabled(!text.trimmed().isEmpty());
    counter_->setText(LF(QStringLiteral("{0} / 200"), characterCount(text)));
}

void ChatPage::send() {
    const QString text = field_->toPlainText();
    store_.send(text, channel_);
    field_->clear();
}

} // namespace lark::ui
