#include <gtest/gtest.h>

#include <ostream>

#include <QStringList>

#include "remote/RemotePage.h"
#include "support/QtPrinters.h"

using namespace lark;
using State = RemotePageRequest::State;

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kTemplate = QStringLiteral("<script>const T = \"__TOKEN__\", P = __WSPORT__;</script>"
                                         "<p>__TOKEN__</p>");

QByteArray status(const std::optional<QByteArray>& reply) {
    if (!reply) return "no reply";
    return reply->left(reply->indexOf("\r\n"));
}

QByteArray bodyOf(const QByteArray& reply) {
    return reply.mid(reply.indexOf("\r\n\r\n") + 4);
}

TEST(RemotePageRequest, TheHeadEndsAtTheBlankLineHoweverItIsSplit) {
    const QByteArray head = "GET /?t=abc HTTP/1.1\r\nHost: 192.168.1.20:58300\r\n\r\n";
    // Every split point, including inside the CR LF CR LF.
    for (qsizetype cut = 1; cut < head.size(); ++cut) {
        SCOPED_TRACE(cut);
        RemotePageRequest r;
        EXPECT_EQ(r.feed(head.left(cut)), State::reading);
        EXPECT_EQ(r.feed(head.mid(cut) + "body after the head"), State::complete);
        EXPECT_EQ(r.head(), head);
    }
}

TEST(RemotePageRequest, OneByteAtATime) {
    const QByteArray head = "GET / HTTP/1.1\r\n\r\n";
    RemotePageRequest r;
    for (char c : head)
        r.feed(QByteArray(1, c));
    EXPECT_EQ(r.state(), State::complete);
    EXPECT_EQ(r.head(), head);
}

TEST(RemotePageRequest, EmptyLinesBeforeTheRequestLineDoNotEndIt) {
    RemotePageRequest r;
    EXPECT_EQ(r.feed("\r\n\r\n\r\n"), State::reading);
    EXPECT_EQ(r.feed("GET / HTTP/1.1\r\n\r\n"), State::complete);
}

TEST(RemotePageRequest, AHeadLongerThanTheLimitIsRefused) {
    const QByteArray line = "GET / HTTP/1.1\r\nX: ";
    const QByteArray fits = line + QByteArray(RemotePageRequest::kMaxBytes - line.size() - 4, 'a');
    RemotePageRequest exact;
    EXPECT_EQ(exact.feed(fits + "\r\n\r\n"), State::complete); // exactly 8192 bytes

    RemotePageRequest over;
    EXPECT_EQ(over.feed(fits + "a"), State::reading);
    EXPECT_EQ(over.feed("\r\n\r\n"), State::tooLarge);

    RemotePageRequest endless;
    for (int i = 0; i < 100 && endless.state() == State::reading; ++i)
        endless.feed(QByteArray(1000, 'x'));
    EXPECT_EQ(endless.state(), State::tooLarge);
}

struct ReplyCase {
    const char* name;
    QByteArray head;
    QByteArray status; // status line, or "no reply"
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class RemotePageReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(RemotePageReply, Status) {
    const auto reply = RemotePage::reply(GetParam().head, kToken, kTemplate, 58301);
    EXPECT_EQ(status(reply), GetParam().status);
}

const QByteArray kOk = "HTTP/1.1 200 OK";
const QByteArray kNoContent = "HTTP/1.1 204 No Content";
const QByteArray kNotFound = "HTTP/1.1 404 Not Found";

INSTANTIATE_TEST_SUITE_P(
    Requests, RemotePageReply,
    ::testing::Values(
        ReplyCase{"RightToken", "GET /?t=0123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n", kOk},
        ReplyCase{"RightTokenAfterOtherItems",
                  "GET /?x=1&t=0123456789abcdef0123456789abcdef&t=no HTTP/1.1\r\n\r\n", kOk},
        ReplyCase{"PercentEncodedToken",
                  "GET /?t=%30123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n", kOk},
        ReplyCase{"OneWrongDigit", "GET /?t=0123456789abcdef0123456789abcdee HTTP/1.1\r\n\r\n",
                  kNotFound},
        ReplyCase{"Prefix", "GET /?t=0123456789abcdef0123456789abcde HTTP/1.1\r\n\r\n", kNotFound},
        ReplyCase{"OneExtra", "GET /?t=0123456789abcdef0123456789abcdef0 HTTP/1.1\r\n\r\n",
                  kNotFound},
        ReplyCase{"LaterItemDoesNotCount",
                  "GET /?t=no&t=0123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n", kNotFound},
        ReplyCase{"NoToken", "GET / HTTP/1.1\r\n\r\n", kNotFound},
        ReplyCase{"Post", "POST /?t=0123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n", kNotFound},
        ReplyCase{"OtherPath", "GET /x?t=0123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n",
                  kNotFound},
        ReplyCase{"MethodOnly", "GET\r\n\r\n", kNotFound},
        ReplyCase{"Favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n", kNoContent},
        ReplyCase{"FaviconAnyMethod", "DELETE /favicon.ico?t=x HTTP/1.1\r\n\r\n", kNoContent},
        ReplyCase{"UnparsableTarget",
                  "GET /%zz?t=0123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n", kNotFound},
        ReplyCase{"NotUtf8", "GET /?t=\xff\xfe HTTP/1.1\r\n\r\n", "no reply"},
        ReplyCase{"NoLines", "\r\n\r\n", "no reply"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemotePageReply, ThePageHasItsPlaceholdersFilled) {
    const auto reply = RemotePage::reply("GET /?t=" + kToken.toLatin1() + " HTTP/1.1\r\n\r\n",
                                         kToken, kTemplate, 58301);
    ASSERT_TRUE(reply);
    const QByteArray body = bodyOf(*reply);
    EXPECT_EQ(body, "<script>const T = \"" + kToken.toLatin1() + "\", P = 58301;</script><p>" +
                        kToken.toLatin1() + "</p>");
}

TEST(RemotePageReply, HeadersAndLengthOfEachKind) {
    const QByteArray common = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                              "Referrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    const QByteArray text =
        "연결 주소가 맞지 않아요. 컴퓨터 트레이의 커서 아이콘에서 QR을 다시 찍어 주세요.";
    EXPECT_EQ(*RemotePage::reply("GET / HTTP/1.1\r\n\r\n", kToken, kTemplate, 1),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: " +
                  QByteArray::number(text.size()) + "\r\n" + common + text);
    EXPECT_EQ(*RemotePage::reply("GET /favicon.ico HTTP/1.1\r\n\r\n", kToken, kTemplate, 1),
              "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n" +
                  common);
    const auto page =
        *RemotePage::reply("GET /?t=" + kToken.toLatin1() + "\r\n\r\n", kToken, "한글", 1);
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                "Content-Length: 6\r\n" +
                                common));
}

TEST(RemotePageTemplate, TheBundledPageHoldsBothPlaceholdersInOneScriptLine) {
    const QString page = RemotePage::loadTemplate();
    ASSERT_FALSE(page.isEmpty());
    const QStringList lines = page.split('\n');
    int holding = 0;
    for (const QString& line : lines)
        if (line.contains("\"__TOKEN__\"") && line.contains("__WSPORT__")) ++holding;
    EXPECT_EQ(holding, 1);
    EXPECT_EQ(page.count("__TOKEN__"), 1);
    EXPECT_EQ(page.count("__WSPORT__"), 1);
    for (const char* text : {"커서 리모컨", "연결하는 중", "왼쪽 클릭", "오른쪽 클릭",
                             "다음 모니터로", "여기에 치면 커서가 누른 칸에 들어가요", "#111214"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << text;
}

} // namespace
