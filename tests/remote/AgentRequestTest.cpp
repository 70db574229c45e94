#include <gtest/gtest.h>

#include "remote/AgentRequest.h"
#include "support/QtPrinters.h"

using namespace lark;
using State = AgentRequestReader::State;

namespace {

struct Row {
    const char* name;
    QByteArray data;
    State state;
    QString method;
    QString path;
    QHash<QString, QString> headers;
    QByteArray body;
};

void expectSame(const AgentRequest& a, const AgentRequest& b) {
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.headers, b.headers);
    EXPECT_EQ(a.body, b.body);
}

} // namespace

TEST(AgentRequest, ReadsTheHeadAndBodyByItsRules) {
    using H = QHash<QString, QString>;
    const Row rows[] = {
        {"no blank line yet", "GET /v1/cursors HTTP/1.1\r\nA: b\r\n", State::incomplete},
        {"bare request", "GET /x HTTP/1.1\r\n\r\n", State::complete, "GET", "/x", H{}, ""},
        {"spaces between the pieces", "get    /x?y=1   HTTP/1.1  \r\n\r\n", State::complete, "get",
         "/x?y=1", H{}, ""},
        {"no protocol", "DELETE /\r\n\r\n", State::complete, "DELETE", "/", H{}, ""},
        {"one piece only", "GET\r\n\r\n", State::incomplete},
        {"empty first line", "\r\n\r\n", State::incomplete},
        {"names lower-cased; values trimmed of blanks",
         "GET / HTTP/1.1\r\nX-Thing: \t v a \t\r\nHost: a:80\r\n\r\n", State::complete, "GET", "/",
         H{{"x-thing", "v a"}, {"host", "a:80"}}, ""},
        {"line without a colon skipped", "GET / HTTP/1.1\r\nnothing here\r\nA:1\r\n\r\n",
         State::complete, "GET", "/", H{{"a", "1"}}, ""},
        {"the last of a name wins", "GET / HTTP/1.1\r\nA: 1\r\na: 2\r\n\r\n", State::complete,
         "GET", "/", H{{"a", "2"}}, ""},
        {"Hangul kept", "GET /가 HTTP/1.1\r\nX-Ä: 나\r\n\r\n", State::complete, "GET", "/가",
         H{{"x-ä", "나"}}, ""},
        {"body of Content-Length", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef",
         State::complete, "POST", "/", H{{"content-length", "3"}}, "abc"},
        {"plus sign", "POST / HTTP/1.1\r\nContent-Length: +2\r\n\r\nabc", State::complete, "POST",
         "/", H{{"content-length", "+2"}}, "ab"},
        {"not a number counts as 0", "POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\nabc",
         State::complete, "POST", "/", H{{"content-length", "0x10"}}, ""},
        {"empty length counts as 0", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\nabc",
         State::complete, "POST", "/", H{{"content-length", ""}}, ""},
        {"body still short", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabc", State::incomplete},
        {"blank line in the body", "POST / HTTP/1.1\r\nContent-Length: 6\r\n\r\na\r\n\r\nb",
         State::complete, "POST", "/", H{{"content-length", "6"}}, "a\r\n\r\nb"},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::rejected},
        {"length past 64 bits", "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n",
         State::rejected},
        {"byte-order mark kept in the method", "\xef\xbb\xbfGET /x HTTP/1.1\r\n\r\n",
         State::complete, QStringLiteral("\uFEFFGET"), "/x", H{}, ""},
        {"a bare LF in the body is the body's", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\na\nb",
         State::complete, "POST", "/", H{{"content-length", "3"}}, "a\nb"},
        // Heads that two readers could take two ways.
        {"blank before the colon", "POST / HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc",
         State::malformed},
        {"tab before the colon", "GET / HTTP/1.1\r\nOrigin\t: x\r\n\r\n", State::malformed},
        {"folded line", "GET / HTTP/1.1\r\nA: 1\r\n\tOrigin: x\r\n\r\n", State::malformed},
        {"two Authorization", "GET / HTTP/1.1\r\nAuthorization: a\r\nAUTHORIZATION: b\r\n\r\n",
         State::malformed},
        {"two Content-Length, equal",
         "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\na", State::malformed},
        {"bare LF ends the first line", "GET / HTTP/1.1\nA: 1\r\n\r\n", State::malformed},
        {"bare LF blank line", "GET / HTTP/1.1\r\nA: 1\n\n", State::malformed},
        {"bare LF before a blank line is in", "GET / HTTP/1.1\r\nA: 1\n", State::malformed},
        {"head not UTF-8", "GET / HTTP/1.1\r\nA: \xc3\x28\r\n\r\n", State::malformed},
        {"a whole line not UTF-8, no blank line yet", "GET / HTTP/1.1\r\nA: \xff\r\n",
         State::malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AgentRequest got;
        EXPECT_EQ(AgentRequestReader::parse(row.data, &got), row.state);
        if (row.state != State::complete) continue;
        expectSame(got, {row.method, row.path, row.headers, row.body});
    }

    // A head that cannot become a request stays so, whatever follows.
    AgentRequestReader never;
    never.feed("GET / HTTP/1.1\r\nA: \xff\r\n\r\n");
    EXPECT_EQ(never.feed("GET / HTTP/1.1\r\n\r\n"), State::malformed);
}

TEST(AgentRequest, PiecesOfAnySizeReadAsTheWhole) {
    const QByteArray requests[] = {
        "POST /v1/act HTTP/1.1\r\nAuthorization: Bearer k\r\nContent-Length: 5\r\n\r\n{\"a\"}tail",
        "GET /v1/cursors HTTP/1.1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: -3\r\n\r\n",
        "GET / HTTP/1.1\r\nA: \xff\r\n\r\n",
        "GET / HTTP/1.1\r\nA: \xe2\x82\xac\r\nB: 1\n\r\n",
        "GET / HTTP/1.1\r\nA: 1\r\n\r\n",
    };
    for (const QByteArray& whole : requests) {
        SCOPED_TRACE(whole.constData());
        AgentRequest expected;
        const State state = AgentRequestReader::parse(whole, &expected);
        // Two pieces split at every offset (the blank line too), and one byte at a time.
        for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
            AgentRequestReader r;
            r.feed(whole.left(cut));
            ASSERT_EQ(r.feed(whole.mid(cut)), state) << "cut at " << cut;
            if (state == State::complete) expectSame(r.request(), expected);
        }
        AgentRequestReader r;
        State last = State::incomplete;
        for (char ch : whole)
            last = r.feed(QByteArray(1, ch));
        EXPECT_EQ(last, state);
        if (state == State::complete) expectSame(r.request(), expected);
    }
}

TEST(AgentRequest, ALengthThatCannotFitUnderTheCapIsRejectedAtTheHead) {
    // With a cap of 100 bytes and a head of 39 (blank line included), 61 body bytes fit.
    for (const auto& [length, state] : {std::pair{61, State::incomplete}, {62, State::rejected}}) {
        SCOPED_TRACE(length);
        const QByteArray head =
            "POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        ASSERT_EQ(head.size(), 39);
        AgentRequestReader r(100);
        EXPECT_EQ(r.feed(head), state);
        if (state == State::incomplete) {
            EXPECT_EQ(r.feed(QByteArray(length, 'x')), State::complete);
        }
    }
}
