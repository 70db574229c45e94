#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

#include "engine/Config.h"
#include "engine/delivery/Focus.h"
#include "engine/Log.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;
using platform::KeyFocusRecord;

namespace {

constexpr int32_t kMail = 400;
constexpr int32_t kNotes = 500;
const Target kInbox{kMail, 11, {0, 0, 800, 600}, "Mail", "Inbox", 0};
const Target kDraft{kMail, 12, {50, 50, 600, 400}, "Mail", "Draft", 0};
const Target kNote{kNotes, 21, {100, 100, 500, 500}, "Notes", "Note", 0};

// A record from its non-zero bytes, written out independently of the code under test.
KeyFocusRecord bytes(std::initializer_list<std::pair<int, uint8_t>> set) {
    KeyFocusRecord r{};
    for (auto [offset, value] : set)
        r[offset] = value;
    return r;
}

KeyFocusRecord makeKey(uint32_t wid) {
    return bytes({{0x04, 0xF8},
                  {0x08, 0x0D},
                  {0x3C, uint8_t(wid)},
                  {0x3D, uint8_t(wid >> 8)},
                  {0x3E, uint8_t(wid >> 16)},
                  {0x3F, uint8_t(wid >> 24)},
                  {0x8A, 0x01}});
}
KeyFocusRecord resignKey(uint32_t wid) {
    KeyFocusRecord r = makeKey(wid);
    r[0x8A] = 0x02;
    return r;
}
KeyFocusRecord windowEvent(uint32_t wid, uint8_t which) {
    KeyFocusRecord r = bytes({{0x04, 0xF8},
                              {0x08, which},
                              {0x3A, 0x10},
                              {0x3C, uint8_t(wid)},
                              {0x3D, uint8_t(wid >> 8)},
                              {0x3E, uint8_t(wid >> 16)},
                              {0x3F, uint8_t(wid >> 24)}});
    for (int i = 0x20; i <= 0x2F; ++i)
        r[i] = 0xFF;
    return r;
}

using Sent = std::vector<std::pair<int32_t, KeyFocusRecord>>;

Sent activation(int32_t pid, uint32_t wid) {
    return {{pid, makeKey(wid)}, {pid, windowEvent(wid, 1)}, {pid, windowEvent(wid, 2)}};
}

class FocusTest : public ::testing::Test {
protected:
    FocusTest() {
        desk.addProcess(kMail, "Mail");
        desk.addProcess(kNotes, "Notes");
        desk.addProcess(600, "Finder");
        desk.setFrontmost(600);
    }

    // Every record posted since the last call, with the pid it reached.
    Sent sent() {
        Sent out;
        for (const auto& p : desk.keyFocus().records()) {
            EXPECT_EQ(p.to, sim::SimKeyFocus::serialOf(p.pid));
            out.emplace_back(p.pid, p.record);
        }
        desk.keyFocus().clearRecords();
        return out;
    }

    QString file() const { return Config::dir() + "/focus.json"; }
    // "focus.json" as pid -> window; nullopt when the file is missing.
    std::optional<std::map<int64_t, int64_t>> saved() const {
        if (!QFile::exists(file())) return std::nullopt;
        std::map<int64_t, int64_t> out;
        const QJsonArray list = QJsonDocument::fromJson(test::readAll(file())).array();
        for (const auto& v : list)
            out[v.toObject()["pid"].toInteger(-1)] = v.toObject()["wid"].toInteger(-1);
        return out;
    }
    using Saved = std::map<int64_t, int64_t>;

    sim::SimDesktop desk;
};

QByteArray logText() {
    logFlush();
    return test::readAll(Config::dir() + "/larkspindle.log");
}

} // namespace

TEST_F(FocusTest, RecordsCarryTheirBytesAndTheWindowNumberLittleEndian) {
    EXPECT_EQ(Focus::focusRecord(0x11223344, true), bytes({{0x04, 0xF8},
                                                           {0x08, 0x0D},
                                                           {0x3C, 0x44},
                                                           {0x3D, 0x33},
                                                           {0x3E, 0x22},
                                                           {0x3F, 0x11},
                                                           {0x8A, 0x01}}));
    EXPECT_EQ(Focus::focusRecord(0x11223344, false)[0x8A], 0x02);
    KeyFocusRecord second = bytes({{0x04, 0xF8},
                                   {0x08, 0x02},
                                   {0x3A, 0x10},
                                   {0x3C, 0x44},
                                   {0x3D, 0x33},
                                   {0x3E, 0x22},
                                   {0x3F, 0x11}});
    for (int i = 0x20; i < 0x30; ++i)
        second[i] = 0xFF;
    EXPECT_EQ(Focus::windowEventRecord(0x11223344, 2), second);
    EXPECT_EQ(sizeof(KeyFocusRecord), 248u);
}

TEST_F(FocusTest, ClaimMakesTheWindowKeyWithThreeRecords) {
    EXPECT_TRUE(Focus::available());
    EXPECT_TRUE(Focus::claim("local-1", kInbox));
    EXPECT_EQ(sent(), activation(kMail, 11));
    EXPECT_EQ(saved(), (Saved{{kMail, 11}}));
    EXPECT_EQ(test::fileMode(file()), 0600u)
        << "which windows were claimed is nobody else's business";
}

TEST_F(FocusTest, SameWindowWithinOneSecondPostsNothingAgain) {
    struct Case {
        double after;
        bool posts;
    };
    for (const Case c : {Case{0.5, false}, Case{0.999, false}, Case{1.0, true}, Case{3.0, true}}) {
        SCOPED_TRACE(c.after);
        Focus::resetForTesting();
        ASSERT_TRUE(Focus::claim("local-1", kInbox));
        sent();
        desk.advance(c.after);
        EXPECT_TRUE(Focus::claim("local-1", kInbox));
        EXPECT_EQ(sent(), c.posts ? activation(kMail, 11) : Sent{});
    }
    // Another window of the same process is not covered by the memo.
    EXPECT_TRUE(Focus::claim("local-1", kDraft));
    EXPECT_EQ(sent(), activation(kMail, 12));
}

TEST_F(FocusTest, ResignClearsTheMemoOfThatProcess) {
    Focus::claim("local-1", kInbox);
    sent();
    Focus::release("local-1");
    EXPECT_EQ(sent(), (Sent{{kMail, resignKey(11)}}));
    EXPECT_TRUE(Focus::claim("local-1", kInbox));
    EXPECT_EQ(sent(), activation(kMail, 11)) << "made key again within the second";
}

TEST_F(FocusTest, MovingToAnotherProcessResignsTheWindowLeftBehind) {
    Focus::claim("local-1", kInbox);
    sent();
    EXPECT_TRUE(Focus::claim("local-1", kNote));
    Sent want{{kMail, resignKey(11)}};
    for (const auto& r : activation(kNotes, 21))
        want.push_back(r);
    EXPECT_EQ(sent(), want);
    EXPECT_EQ(saved(), (Saved{{kNotes, 21}}));
}

TEST_F(FocusTest, MovingAwayFromAProcessAnotherOwnerStillHoldsResignsNothing) {
    Focus::claim("local-1", kInbox);
    Focus::claim("phone-1", kDraft);
    sent();
    EXPECT_TRUE(Focus::claim("local-1", kNote));
    EXPECT_EQ(sent(), activation(kNotes, 21)) << "phone-1 still holds a window of Mail";
    EXPECT_EQ(saved(), (Saved{{kMail, 12}, {kNotes, 21}}));
}

TEST_F(FocusTest, AnotherWindowOfTheSameProcessIsNotResignedAndTheFileFollows) {
    Focus::claim("local-1", kInbox);
    sent();
    EXPECT_TRUE(Focus::claim("local-1", kDraft));
    EXPECT_EQ(sent(), activation(kMail, 12));
    // The file names the window the process now holds as key, so that a recovery after a
    // crash gives back that window and not one that was already given up.
    EXPECT_EQ(saved(), (Saved{{kMail, 12}}));

    Focus::resetForTesting(); // the crash
    Focus::recover();
    EXPECT_EQ(sent(), (Sent{{kMail, resignKey(12)}}));
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(FocusTest, ReleaseOfAProcessSharedByTwoOwners) {
    Focus::claim("local-1", kInbox);
    Focus::claim("phone-1", kDraft);
    sent();
    EXPECT_EQ(saved(), (Saved{{kMail, 12}})) << "the newest claim of the process";

    Focus::release("local-1");
    EXPECT_EQ(sent(), Sent{}) << "phone-1 still holds a window of Mail";
    EXPECT_EQ(saved(), (Saved{{kMail, 12}}));

    Focus::release("phone-1");
    EXPECT_EQ(sent(), (Sent{{kMail, resignKey(12)}}));
    EXPECT_EQ(saved(), std::nullopt);

    Focus::release("phone-1");
    EXPECT_EQ(sent(), Sent{}) << "nothing left to release";
}

TEST_F(FocusTest, FileFollowsTheWindowWhenTheNewestClaimOfAProcessIsReleased) {
    Focus::claim("local-1", kInbox);
    Focus::claim("phone-1", kDraft);
    Focus::release("phone-1");
    EXPECT_EQ(saved(), (Saved{{kMail, 11}}));
}

TEST_F(FocusTest, ReleaseAllGivesBackEveryProcess) {
    Focus::claim("local-1", kInbox);
    Focus::claim("local-2", kNote);
    sent();
    Focus::releaseAll();
    Sent got = sent();
    std::sort(got.begin(), got.end());
    Sent want{{kMail, resignKey(11)}, {kNotes, resignKey(21)}};
    EXPECT_EQ(got, want);
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(FocusTest, FrontmostApplicationIsLeftAloneButTheClaimIsKept) {
    desk.setFrontmost(kMail);
    EXPECT_FALSE(Focus::claim("local-1", kInbox));
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(saved(), (Saved{{kMail, 11}}));
    Focus::release("local-1");
    EXPECT_EQ(sent(), Sent{}) << "no resign for the frontmost application";
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(FocusTest, WithoutTheDoorClaimsAreRecordedButAnswerFalse) {
    desk.keyFocus().setAvailable(false);
    EXPECT_FALSE(Focus::available());
    EXPECT_FALSE(Focus::claim("local-1", kInbox));
    EXPECT_EQ(saved(), (Saved{{kMail, 11}}));
    Focus::release("local-1");
    EXPECT_EQ(sent(), Sent{});
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(FocusTest, ClaimThatCouldNotBePostedAnswersFalseAndIsNotRemembered) {
    desk.keyFocus().setSerialMissing(kMail, true);
    EXPECT_FALSE(Focus::claim("local-1", kInbox)) << "no record reached the process";
    EXPECT_EQ(sent(), Sent{});

    desk.keyFocus().setSerialMissing(kMail, false);
    desk.advance(0.2);
    EXPECT_TRUE(Focus::claim("local-1", kInbox));
    EXPECT_EQ(sent(), activation(kMail, 11)) << "the failed claim did not count as made key";
}

TEST_F(FocusTest, FailedWriteOfTheFileIsTriedAgain) {
    QDir().mkpath(file()); // a folder in the way: the rename over it fails
    Focus::claim("local-1", kInbox);
    ASSERT_FALSE(QFileInfo(file()).isFile());
    QDir(file()).removeRecursively();
    Focus::claim("local-1", kInbox);
    EXPECT_EQ(saved(), (Saved{{kMail, 11}}));
}

TEST_F(FocusTest, RecoverGivesBackWhatTheLastRunLeftAndRemovesTheFile) {
    ASSERT_TRUE(test::writeAll(file(), R"([{"pid":400,"wid":11},{"pid":999,"wid":5},)"
                                       R"({"pid":500,"wid":4294967295}])"));
    Focus::recover();
    EXPECT_EQ(sent(), (Sent{{kMail, resignKey(11)}, {kNotes, resignKey(0xFFFFFFFF)}}));
    const QByteArray log = logText();
    EXPECT_TRUE(
        log.contains(QStringLiteral("지난번에 못 돌려놓은 앱 돌려놓음 pid=400\n").toUtf8()));
    EXPECT_TRUE(log.contains("pid=500\n"));
    EXPECT_FALSE(log.contains("pid=999")) << "a process that is gone is skipped silently";
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(FocusTest, RecoverLogsAFrontmostProcessWithoutPosting) {
    desk.setFrontmost(kMail);
    ASSERT_TRUE(test::writeAll(file(), R"([{"pid":400,"wid":11}])"));
    Focus::recover();
    EXPECT_EQ(sent(), Sent{});
    EXPECT_TRUE(logText().contains("pid=400\n"));
}

TEST_F(FocusTest, RecoverIgnoresWhatThisProgramNeverWrites) {
    struct Case {
        const char* name;
        QByteArray text;
        Sent want;
    };
    const Case cases[] = {
        {"not JSON", "[{\"pid\":400,", {}},
        {"an object", R"({"pid":400,"wid":11})", {}},
        {"a value that is text", R"([{"pid":400,"wid":11},{"pid":"500","wid":21}])", {}},
        {"a fraction", R"([{"pid":400,"wid":11.5}])", {}},
        {"an element that is no object", R"([{"pid":400,"wid":11},7])", {}},
        {"no window number", R"([{"pid":400},{"pid":500,"wid":21}])", {{kNotes, resignKey(21)}}},
        {"pid beyond 32 bits", R"([{"pid":4294967696,"wid":11}])", {}},
        {"negative window number", R"([{"pid":400,"wid":-1}])", {}},
        {"empty array", "[]", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeAll(file(), c.text));
        Focus::recover();
        EXPECT_EQ(sent(), c.want);
        EXPECT_FALSE(QFile::exists(file()));
    }
    Focus::recover(); // no file at all
    EXPECT_EQ(sent(), Sent{});
}
