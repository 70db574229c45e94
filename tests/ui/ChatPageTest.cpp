// The chat page in the main window over the real store: the composer's 200 characters as the
// user sees them, what sending does on each channel, the rows' labels and times in both
// languages, and the scroll to the newest row of the shown channel.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ui/Controls.h"
#include "ui/MainWindow.h"
#include "ui/pages/ChatPage.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

const QString kThumb = QString::fromUtf8("\U0001F44D\U0001F3FD"); // thumbs up, skin tone
const QString kFamily = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ
const QString kReplyKey = "미리보기에서 지시를 확인했어요. 실제 화면 작업은 MCP 연결 후 실행돼요.";

class ChatPageTest : public lark::test::UiTest {
protected:
    ChatPage* openChat() {
        if (!shell) makeShell();
        shell->openMain();
        store->setPage(AppPage::chat);
        QApplication::processEvents(); // the page is shown from the event loop
        return qobject_cast<ChatPage*>(shell->mainWindow()->page());
    }
    template <class T = QWidget> static T* part(ChatPage* page, const char* name) {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    static ComposerField* field(ChatPage* page) { return part<ComposerField>(page, "chat.input"); }
    static QString counter(ChatPage* page) { return part<QLabel>(page, "chat.count")->text(); }
    static void pickChannel(ChatPage* page, int index) {
        part<SegmentedControl>(page, "chat.channel")->segment(index)->click();
    }
    // The shown rows as "sender|text".
    static QStringList shownRows(ChatPage* page) {
        QStringList out;
        for (QWidget* row : part<QWidget>(page, "chat.rows")->findChildren<QWidget*>("chat.row")) {
            if (!row->isVisibleTo(page)) continue;
            out << row->findChild<QLabel*>("chat.row.sender")->text() + "|" +
                       row->findChild<QLabel*>("chat.row.text")->text();
        }
        return out;
    }
    static bool emptyShown(ChatPage* page) {
        auto* e = part<QWidget>(page, "chat.empty");
        return e && e->isVisibleTo(page);
    }
    static ChatMessage message(const QString& text, const QString& channel, bool isUser) {
        return {QUuid::createUuid(), text, channel, isUser, referenceDateNow(), std::nullopt};
    }
};

TEST_F(ChatPageTest, TheComposerKeepsTwoHundredCharactersAsTheUserSeesThem) {
    ChatPage* page = openChat();
    ASSERT_NE(page, nullptr);
    struct Row {
        const char* name;
        QString pasted, kept;
        int count;
    };
    const QString a200(200, 'a');
    const Row rows[] = {
        {"250 letters", QString(250, 'x'), QString(200, 'x'), 200},
        {"exactly 200", a200, a200, 200},
        {"an emoji with a skin tone is one", kThumb, kThumb, 1},
        {"a family joined by ZWJ is one", kFamily, kFamily, 1},
        {"a letter with a combining accent is one", "e\u0301", "e\u0301", 1},
        {"199 letters and a toned emoji stay whole", QString(199, 'a') + kThumb,
         QString(199, 'a') + kThumb, 200},
        {"the cut never splits a toned emoji", a200 + kThumb, a200, 200},
        {"250 toned emoji", kThumb.repeated(250), kThumb.repeated(200), 200},
        {"Hangul syllables", QString(210, QChar(0xAC00)), QString(200, QChar(0xAC00)), 200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        field(page)->clear();
        field(page)->insertPlainText(r.pasted); // what a paste does
        EXPECT_EQ(field(page)->toPlainText(), r.kept);
        EXPECT_EQ(counter(page), QString("%1 / 200").arg(r.count));
    }

    // The field grows with its lines up to four.
    field(page)->setPlainText("one");
    const int oneLine = field(page)->sizeHint().height();
    field(page)->setPlainText("1\n2\n3");
    EXPECT_EQ(field(page)->shownLines(), 3);
    const int threeLines = field(page)->sizeHint().height();
    EXPECT_GT(threeLines, oneLine);
    field(page)->setPlainText("1\n2\n3\n4\n5\n6");
    EXPECT_EQ(field(page)->shownLines(), 4);
    EXPECT_GT(field(page)->sizeHint().height(), threeLines);
    field(page)->setPlainText("1\n2\n3\n4\n5\n6\n7\n8");
    EXPECT_EQ(field(page)->shownLines(), 4);

    // Typing at the limit adds nothing; the whole text reaches the store.
    field(page)->setPlainText(QString(199, 'a') + kThumb);
    field(page)->moveCursor(QTextCursor::End);
    QTest::keyClicks(field(page), "b");
    EXPECT_EQ(field(page)->toPlainText(), QString(199, 'a') + kThumb);
    QTest::keyClick(field(page), Qt::Key_Return);
    ASSERT_EQ(store->messages().size(), 2);
    EXPECT_EQ(store->messages()[0].text, QString(199, 'a') + kThumb);
    EXPECT_EQ(field(page)->toPlainText(), "");
    EXPECT_EQ(counter(page), "0 / 200");
}

TEST_F(ChatPageTest, BlanksSendNothingAndEmptyTheField) {
    ChatPage* page = openChat();
    auto* send = part<QPushButton>(page, "chat.send");
    const QString blanks[] = {"", "   ", "\n\n", " \t \n ", QString(QChar(0x3000))};
    for (const QString& b : blanks) {
        SCOPED_TRACE(b.toStdString());
        field(page)->setPlainText(b);
        EXPECT_FALSE(send->isEnabled());
        QTest::keyClick(field(page), Qt::Key_Return);
        EXPECT_TRUE(store->messages().isEmpty());
        EXPECT_EQ(field(page)->toPlainText(), "");
    }
    field(page)->setPlainText("  hello  ");
    EXPECT_TRUE(send->isEnabled());
    send->click();
    ASSERT_EQ(store->messages().size(), 2);
    EXPECT_EQ(store->messages()[0].text, "hello");
    EXPECT_FALSE(send->isEnabled());
}

// On screen, not only in the field's state: an empty field draws its placeholder anew only
// when told to, and a field that kept the AI's words told the phone "Instruction for the AI".
// Read from what the window has on screen (its backing store), not from a fresh rendering.
TEST_F(ChatPageTest, TheEmptyFieldShowsTheNewChannelsPlaceholderOnScreen) {
    ChatPage* page = openChat();
    QWidget* window = page->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* view = field(page)->viewport();
    auto onScreen = [&] {
        QCoreApplication::processEvents();
        const QPixmap shot = window->screen()->grabWindow(window->winId());
        const qreal ratio = shot.devicePixelRatio();
        const QRect r(view->mapTo(window, QPoint(0, 0)) * ratio, view->size() * ratio);
        return shot.copy(r).toImage();
    };
    QImage before = onScreen();
    for (int index : {1, 0, 2}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(field(page)->toPlainText().isEmpty());
        pickChannel(page, index);
        const QImage after = onScreen();
        if (index != 2) { // the phone's placeholder is the bubble's, word for word
            EXPECT_NE(after, before) << "the placeholder's words changed on screen";
        }
        before = after;
    }
}

TEST_F(ChatPageTest, EachChannelShowsItsOwnRowsLabelsAndTexts) {
    struct Row {
        int index;
        QString channel, hint, placeholder, note;
        QStringList afterSend;
    };
    const Row rows[] = {
        {0,
         "AI",
         "아래 입력란에 AI에게 전달할 지시를 입력하세요.",
         "AI에게 지시 입력",
         "현재 AI 응답은 미리보기입니다.",
         {"나|같은 말", "AI · 미리보기|" + kReplyKey}},
        {1,
         "화면 말풍선",
         "아래 입력란에 메시지를 입력하세요.",
         "메시지 입력",
         "메시지는 이 컴퓨터에만 저장됩니다.",
         {"나|같은 말"}},
        {2,
         "휴대폰",
         "아래 입력란에 메시지를 입력하세요.",
         "메시지 입력",
         "메시지는 이 컴퓨터에만 저장됩니다.",
         {"나|같은 말"}},
    };
    ChatPage* page = openChat();
    EXPECT_EQ(page->channel(), "AI");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.channel.toStdString());
        pickChannel(page, r.index);
        EXPECT_EQ(page->channel(), r.channel);
        EXPECT_TRUE(emptyShown(page));
        EXPECT_EQ(part<QLabel>(page, "chat.empty.hint")->text(), r.hint);
        EXPECT_EQ(field(page)->placeholderText(), r.placeholder);
        EXPECT_EQ(part<QLabel>(page, "chat.note")->text(), r.note);
        // The same words on every channel: each shows only its own.
        field(page)->setPlainText("같은 말");
        QTest::keyClick(field(page), Qt::Key_Return);
        EXPECT_FALSE(emptyShown(page));
        EXPECT_EQ(shownRows(page), r.afterSend);
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.channel.toStdString());
        pickChannel(page, r.index);
        EXPECT_EQ(shownRows(page), r.afterSend);
    }

    // A message the user did not write is the AI's preview on any channel.
    QList<ChatMessage> list;
    for (const Row& r : rows)
        list << message("from elsewhere", r.channel, false);
    store->setMessages(list);
    for (const Row& r : rows) {
        pickChannel(page, r.index);
        EXPECT_EQ(shownRows(page), QStringList{"AI · 미리보기|from elsewhere"});
    }
}

TEST_F(ChatPageTest, InEnglishTheReplyLabelsAndTimesFollowAndUserTextStaysAsWritten) {
    ChatPage* page = openChat();
    field(page)->setPlainText("안녕");
    QTest::keyClick(field(page), Qt::Key_Return);
    const QStringList times = [&] {
        QStringList out;
        for (QLabel* l : page->findChildren<QLabel*>("chat.row.time"))
            if (l->isVisibleTo(page)) out << l->text();
        return out;
    }();
    ASSERT_EQ(times.size(), 2);
    EXPECT_TRUE(times[0].contains("오전") || times[0].contains("오후")) << times[0].toStdString();

    setLanguage("en");
    EXPECT_EQ(shownRows(page),
              (QStringList{"Me|안녕", "AI · Preview|The preview received your instruction. Real "
                                      "screen work runs once MCP is connected."}));
    EXPECT_EQ(part<SegmentedControl>(page, "chat.channel")->labels(),
              (QStringList{"AI", "On-Screen Bubble", "Phone"}));
    for (QLabel* l : page->findChildren<QLabel*>("chat.row.time")) {
        if (!l->isVisibleTo(page)) continue;
        EXPECT_TRUE(l->text().contains("AM") || l->text().contains("PM"))
            << l->text().toStdString();
    }
    EXPECT_EQ(field(page)->placeholderText(), "Instruction for the AI");
    EXPECT_EQ(part<QPushButton>(page, "chat.send")->text(), "Send");
    for (QLabel* l : page->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(page) || l->text() == "안녕") continue;
        EXPECT_FALSE(containsHangul(l->text())) << l->text().toStdString();
    }
    pickChannel(page, 2);
    EXPECT_EQ(part<QLabel>(page, "chat.empty.title")->text(), "No messages yet.");
    EXPECT_EQ(part<QLabel>(page, "chat.note")->text(),
              "Messages are stored only on this computer.");
}

TEST_F(ChatPageTest, ANewMessageAnywhereScrollsToTheNewestRowOfTheShownChannel) {
    ChatPage* page = openChat();
    auto* list = part<QScrollArea>(page, "chat.list");
    auto* bar = list->verticalScrollBar();
    pickChannel(page, 2);

    // No row on the shown channel: nothing scrolls.
    store->send("popover line", "AI");
    desk.advance(0.5);
    EXPECT_EQ(page->scrollTarget(), std::nullopt);

    QList<ChatMessage> many = store->messages();
    for (int i = 0; i < 40; ++i)
        many << message(QString("phone %1").arg(i), "휴대폰", true);
    // Where the newest row's bottom edge is in the list.
    auto newestBottom = [&] {
        QWidget* newest = nullptr;
        for (QWidget* row : list->widget()->findChildren<QWidget*>("chat.row"))
            if (row->property("messageId").toString() ==
                many.last().id.toString(QUuid::WithoutBraces))
                newest = row;
        return newest ? newest->mapTo(list->viewport(), QPoint(0, newest->height())).y() : -1;
    };
    store->setMessages(many);
    ASSERT_GT(bar->maximum(), 0) << "the rows overflow the list";
    EXPECT_EQ(page->scrollTarget(), many.last().id);
    // The list glides there on the clock and ends with the newest row whole at its bottom.
    EXPECT_EQ(bar->value(), 0);
    desk.advance(0.125);
    const int halfway = bar->value();
    EXPECT_GT(newestBottom(), list->viewport()->height());
    EXPECT_GT(halfway, 0);
    desk.advance(0.2);
    EXPECT_GT(bar->value(), halfway);
    EXPECT_EQ(newestBottom(), list->viewport()->height());

    // The user scrolls up; a message on another channel brings the shown channel's newest
    // row back into view.
    bar->setValue(0);
    store->send("from the popover", "AI");
    desk.advance(0.5);
    EXPECT_EQ(page->scrollTarget(), many.last().id);
    EXPECT_EQ(newestBottom(), list->viewport()->height());

    // Picking a channel does not scroll.
    bar->setValue(0);
    pickChannel(page, 0);
    pickChannel(page, 2);
    desk.advance(0.5);
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
