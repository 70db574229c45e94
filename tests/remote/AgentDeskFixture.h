#pragma once
// A simulated desktop with one display, a "Mail" window and an automation desk over the
// real registry and typing queue; the person's input times are set by the test.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/gate/AgentPrompt.h"
#include "engine/Screens.h"
#include "engine/typing/TypeQueue.h"
#include "platform/sim/SimDesktop.h"
#include "remote/AutoDesk.h"
#include "support/QtPrinters.h"

namespace lark::test {

constexpr int32_t kMailPid = 412;
constexpr uint32_t kMailWid = 77;
constexpr double kStartNow = 1000000.0;

inline AutoRole makeRole(const QString& id, const QString& name, AutoRole::Rank rank,
                         bool click = true, bool type = true, bool scroll = true) {
    AutoRole r;
    r.id = id;
    r.name = name;
    r.rank = rank;
    r.canClick = click;
    r.canType = type;
    r.canScroll = scroll;
    return r;
}

inline QJsonObject json(const QByteArray& bytes) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << bytes.constData();
    return doc.object();
}

class AgentDeskTest : public ::testing::Test {
protected:
    AgentDeskTest() {
        sim.addDisplay({1, {0, 0, 1440, 900}, "DISP-A", "Main"});
        Screens::invalidateDisplays();
        Injector::resetForTesting();
        Focus::resetForTesting();
        sim.setNow(kStartNow);
        sim.addProcess(kMailPid, "Mail");
        sim.addWindow(kMailPid, {kMailWid, 0, {100, 100, 800, 600}, "Inbox"});
        sim.setRealPointer({1300, 850});
    }
    ~AgentDeskTest() override {
        AgentPrompt::shared().close();
        VCursor::statusItemFrame = {};
        VCursor::onStatusItem = {};
    }

    AutoDesk::Reply act(const QJsonObject& body) { return desk.perform(body); }
    // The reply's JSON with its status under "code".
    QJsonObject actJson(const QJsonObject& body) {
        const AutoDesk::Reply r = act(body);
        QJsonObject o = json(r.body);
        o.insert("code", r.code);
        return o;
    }
    static Target mail() { return {kMailPid, kMailWid, {100, 100, 800, 600}, "Mail", "Inbox", 0}; }

    sim::SimDesktop sim;
    CursorHub hub;
    TypeQueue typing;
    AutoDesk::HumanInput human;
    AutoDesk desk{hub, typing, [this] { return human; }};
};

} // namespace lark::test
