#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "core/StoreAPI.h"
#include "core/UpdaterFixtures.h"
#include "engine/AppResources.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using namespace lark::test;

namespace {

struct BundleWithInfo {
    QTemporaryDir dir;
    explicit BundleWithInfo(const QByteArray& info) {
        if (!info.isNull()) writeAll(dir.filePath("Info.json"), info);
        AppResources::setBundleForTesting(dir.path());
    }
    ~BundleWithInfo() { AppResources::setBundleForTesting({}); }
};

StoreAPI::Reply callAndWait(sim::SimDesktop& desk, const QString& path, const StoreAPI::Query& q,
                            std::optional<QJsonObject> body) {
    std::optional<StoreAPI::Reply> got;
    StoreAPI::call(path, q, body, [&](StoreAPI::Reply r) { got = r; });
    QElapsedTimer real;
    real.start();
    while (!got && real.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        desk.drain();
        QThread::usleep(500);
    }
    return got.value_or(StoreAPI::Reply{StoreAPI::Error::none, "never answered", {}});
}

} // namespace

TEST(StoreAPI, BaseAddressComesFromTheBundleAndOnlyFromSafeSchemes) {
    sim::SimDesktop desk;
    struct Case {
        const char* name;
        QByteArray info;
        const char* expected; // null: no server
    };
    const Case cases[] = {
        {"https with a path", R"({"LKStoreURL": "https://example.org/lark/"})",
         "https://example.org/lark/"},
        {"http on 127.0.0.1 with a port", R"({"LKStoreURL": "http://127.0.0.1:8080"})",
         "http://127.0.0.1:8080"},
        {"http on localhost", R"({"LKStoreURL": "http://localhost:8080"})", nullptr},
        {"http elsewhere", R"({"LKStoreURL": "http://example.org"})", nullptr},
        {"ftp", R"({"LKStoreURL": "ftp://example.org"})", nullptr},
        {"no host", R"({"LKStoreURL": "https:///x"})", nullptr},
        {"not a string", R"({"LKStoreURL": 5})", nullptr},
        {"missing key", R"({"version": "1"})", nullptr},
        {"no info file", QByteArray(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleWithInfo bundle(c.info);
        const auto base = StoreAPI::base();
        if (c.expected) {
            ASSERT_TRUE(base.has_value());
            EXPECT_EQ(base->toString(), c.expected);
        } else {
            EXPECT_FALSE(base.has_value());
        }
    }
}

TEST(StoreAPI, RepliesAreJudgedByTheirBodyAlone) {
    struct Case {
        const char* name;
        QByteArray body;
        StoreAPI::Error error;
        const char* why;
    };
    const Case cases[] = {
        {"ok", R"({"ok": true, "x": 1})", StoreAPI::Error::none, ""},
        {"refused with a reason", R"({"ok": false, "why": "x"})", StoreAPI::Error::server, "x"},
        {"ok as text", R"({"ok": "yes"})", StoreAPI::Error::server, "unknown"},
        {"reason not text", R"({"ok": false, "why": 3})", StoreAPI::Error::server, "unknown"},
        {"array", R"([1, 2])", StoreAPI::Error::server, "badReply"},
        {"not JSON", "<html>", StoreAPI::Error::badJson, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoreAPI::Reply r = StoreAPI::interpret(c.body);
        EXPECT_EQ(r.error, c.error);
        if (c.why) {
            EXPECT_EQ(r.why, c.why);
        }
    }
}

TEST(StoreAPI, CallsReachTheServerAndEndOnTime) {
    sim::SimDesktop desk;
    TestServer server; // plain HTTP on 127.0.0.1
    BundleWithInfo bundle(
        "{\"LKStoreURL\": \"http://127.0.0.1:" + QByteArray::number(server.port()) + "/base\"}");

    // A 500 whose body says ok is a success; the path is appended after the base's path and
    // the query keeps its order.
    server.routes["/base/api/update?b=2&a=1"] = {500, R"({"ok": true, "n": 7})"};
    StoreAPI::Reply r = callAndWait(desk, "api/update", {{"b", "2"}, {"a", "1"}}, std::nullopt);
    EXPECT_EQ(r.error, StoreAPI::Error::none) << r.description().toStdString();
    EXPECT_EQ(r.object.value("n").toInt(), 7);

    // A body makes it a JSON POST.
    server.routes["/base/api/update"] = {200, R"({"ok": true})"};
    r = callAndWait(desk, "api/update", {}, QJsonObject{{"platform", "linux"}});
    EXPECT_EQ(r.error, StoreAPI::Error::none);
    EXPECT_EQ(server.lastBody, R"({"platform":"linux"})");

    // A reply over 1 MiB is refused as a transport failure.
    server.routes["/base/big"] = {200,
                                  "{\"ok\": true, \"x\": \"" + QByteArray(1100000, 'a') + "\"}"};
    r = callAndWait(desk, "big", {}, std::nullopt);
    EXPECT_EQ(r.error, StoreAPI::Error::transport);

    // A server that accepts and never answers: the call ends after 15 s of the main queue's
    // clock, and not before.
    server.routes["/base/stall"] = {200, {}, true};
    std::optional<StoreAPI::Reply> got;
    const double start = desk.uptime();
    StoreAPI::call("stall", {}, std::nullopt, [&](StoreAPI::Reply reply) { got = reply; });
    for (int i = 0; i < 200 && server.hits["/base/stall"] == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    desk.advance(14.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(got.has_value());
    desk.advance(0.2);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->error, StoreAPI::Error::transport);
    EXPECT_EQ(got->why, "timed out");
    EXPECT_GE(desk.uptime() - start, 15.0);
}

TEST(StoreAPI, NoServerWithoutAnAddress) {
    sim::SimDesktop desk;
    BundleWithInfo bundle("{}");
    EXPECT_EQ(callAndWait(desk, "api/update", {}, std::nullopt).error, StoreAPI::Error::noServer);
}
