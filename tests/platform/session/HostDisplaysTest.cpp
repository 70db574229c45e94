#include <gtest/gtest.h>

#include <set>

#include <QRegularExpression>

#include "platform/host/session/HostDisplays.h"

using namespace lark;
using namespace lark::host;

namespace {

QString uuidOf(const std::vector<MonitorFacts>& monitors, const QString& connector) {
    const auto list = identifyDisplays(monitors);
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].connector == connector) return list[i].uuid;
    return {};
}

} // namespace

TEST(HostDisplays, AMonitorKeepsItsUuidWhenAnotherIsUnplugged) {
    const MonitorFacts left{"DP-1", "", "Dell U2720Q", {0, 0, 2560, 1440}};
    const MonitorFacts middle{"HDMI-1", "", "LG", {2560, 0, 1920, 1080}};
    const MonitorFacts right{"HDMI-2", "SN-42", "LG", {4480, 0, 1920, 1080}};
    struct Case {
        const char* name;
        std::vector<MonitorFacts> before, after;
        QString connector; // the monitor followed
    };
    const Case cases[] = {
        {"the first screen unplugged", {left, middle, right}, {middle, right}, "HDMI-1"},
        {"the list in another order", {left, middle, right}, {right, left, middle}, "DP-1"},
        {"moved on the desktop",
         {left, middle},
         {{"DP-1", "", "Dell", {1920, 0, 2560, 1440}}, middle},
         "DP-1"},
        {"with a serial", {left, middle, right}, {right}, "HDMI-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uuidOf(c.before, c.connector), uuidOf(c.after, c.connector));
        EXPECT_FALSE(uuidOf(c.after, c.connector).isEmpty());
    }
    // The serial tells two monitors on one connector apart.
    EXPECT_NE(uuidOf({{"HDMI-2", "SN-42", "", {}}}, "HDMI-2"),
              uuidOf({{"HDMI-2", "SN-43", "", {}}}, "HDMI-2"));
}

TEST(HostDisplays, NoTwoMonitorsShareAUuidOrAnId) {
    struct Case {
        const char* name;
        std::vector<MonitorFacts> monitors;
    };
    const Case cases[] = {
        {"no serials", {{"DP-1", "", "", {}}, {"DP-2", "", "", {}}}},
        {"one serial on two monitors", {{"DP-1", "0", "", {}}, {"DP-2", "0", "", {}}}},
        {"no connector names", {{"", "", "", {}}, {"", "", "", {}}, {"", "", "", {}}}},
        {"the same connector name twice", {{"VGA", "X", "", {}}, {"VGA", "X", "", {}}}},
    };
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = identifyDisplays(c.monitors);
        ASSERT_EQ(list.size(), c.monitors.size());
        std::set<QString> uuids;
        std::set<uint32_t> ids;
        for (const auto& d : list) {
            EXPECT_TRUE(form.match(d.uuid).hasMatch()) << d.uuid.toStdString();
            uuids.insert(d.uuid);
            ids.insert(d.id);
            EXPECT_NE(d.id, 0u);
        }
        EXPECT_EQ(uuids.size(), list.size());
        EXPECT_EQ(ids.size(), list.size());
    }
}

TEST(HostDisplays, NamesComeFromTheModelThenTheConnector) {
    const std::vector<MonitorFacts> monitors{
        {"DP-1", "", "Dell U2720Q", {}}, {"HDMI-1", "", "", {}}, {"", "", "", {}}};
    const auto displays = identifyDisplays(monitors);
    const auto names = nameDisplays(monitors);
    ASSERT_EQ(names.size(), 2u) << "a screen with no name at all is left to the engine";
    EXPECT_EQ(names[0].number, displays[0].id);
    EXPECT_EQ(names[0].localizedName, "Dell U2720Q");
    EXPECT_EQ(names[1].number, displays[1].id);
    EXPECT_EQ(names[1].localizedName, "HDMI-1");
}
