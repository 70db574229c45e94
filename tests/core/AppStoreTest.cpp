// The state store on the simulated desktop: what it restores, what its operations change,
// what it persists, and its timers on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

#include "core/AppStore.h"
#include "engine/AppResources.h"
#include "engine/Config.h"
#include "engine/Log.h"
#include "platform/JsonDefaults.h"
#include "platform/sim/SimDesktop.h"
#include "support/LogLines.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

// 2026-04-10 10:00:00 UTC.
constexpr double kNow = 1775815200;
constexpr double kDay = 86400;

const QByteArray kSkins = R"([
    {"id":9,"name":"Moon","collection":"밤","form":"icon","nameKo":"달"},
    {"id":1,"name":"Classic","collection":"기본 디자인","form":"arrow","nameKo":"클래식"},
    {"id":7,"name":"Star","collection":"밤","form":"icon","nameKo":"별","nameEn":"Twinkle"}
])";

const QByteArray kEnglish = R"({"커서 {0}":"Cursor {0}","기본 커서":"Default cursor",
    "{0}에 {1}을 적용했어요.":"Applied {1} to {0}.","새 커서를 추가했어요.":"Added a cursor.",
    "설정을 저장하지 못했어요: {0}":"Settings could not be saved: {0}"})";

const QString kReply = "미리보기에서 지시를 확인했어요. 실제 화면 작업은 MCP 연결 후 실행돼요.";

QString repeated(const QString& unit, int count) {
    QString s;
    for (int i = 0; i < count; ++i)
        s += unit;
    return s;
}

// The local time zone for one test, put back afterwards.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", zone);
    }
    ~ScopedZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
    }

private:
    bool had_;
    QByteArray old_;
};

// Counts what the engine is asked to do.
struct EngineCalls {
    int push = 0;
    int pushPreferences = 0;
};

class FakeDesk : public AppStore::AutomationDesk {
public:
    bool paused() const override { return paused_; }
    void setPaused(bool paused) override { paused_ = paused; }
    void note(const QString& cursor, const QString& text, bool refused) override {
        notes << QStringLiteral("%1 %2 %3").arg(cursor, text, refused ? "refused" : "ok");
    }
    void changed() override { ++changes; }
    bool paused_ = false;
    QStringList notes;
    int changes = 0;
};

class AppStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(bundle.path()).mkpath("en.lproj");
        ASSERT_TRUE(test::writeAll(bundle.path() + "/native-skins.json", kSkins));
        ASSERT_TRUE(test::writeAll(bundle.path() + "/en.lproj/Localizable.json", kEnglish));
        AppResources::setBundleForTesting(bundle.path());
        desk.setNow(kNow);
    }
    void TearDown() override { AppResources::setBundleForTesting({}); }

    std::unique_ptr<AppStore> makeStore(const QStringList& arguments = {"larkspindle"}) {
        auto store = std::make_unique<AppStore>(arguments);
        store->setEngineLink({[this] { ++engine.push; }, [this] { ++engine.pushPreferences; }});
        return store;
    }
    std::optional<QJsonValue> storedValue() const {
        return platform::defaults().value(StoreSnapshot::kDefaultsKey);
    }
    std::optional<StoreSnapshot> stored() const {
        const auto v = storedValue();
        if (!v || !v->isString()) return std::nullopt;
        return StoreSnapshot::fromJson(v->toString().toUtf8());
    }
    void storeDocument(const StoreSnapshot& s) {
        platform::defaults().setValue(StoreSnapshot::kDefaultsKey, QString::fromUtf8(*s.toJson()));
    }
    StoreSnapshot snapshotOf(const AppStore& store) const {
        return {store.cursors(), store.activeID(), store.preferences(), store.messages()};
    }
    static ChatMessage message(const QString& text, double unixDate) {
        return {QUuid::createUuid(), text, "AI", true, referenceDateFromUnix(unixDate),
                std::nullopt};
    }
    static QStringList texts(const QList<ChatMessage>& messages) {
        QStringList out;
        for (const auto& m : messages)
            out << m.text;
        return out;
    }
    QStringList loggedLines() const { return test::logLines(); }
    void setLanguage(const char* code) {
        platform::defaults().setValue("Larkspindle.uiLanguage", QString::fromLatin1(code));
    }

    sim::SimDesktop desk;
    QTemporaryDir bundle;
    EngineCalls engine;
};

} // namespace

// ---- start-up and persistence

TEST_F(AppStoreTest, AFirstStartMakesTheDefaultSlotAndWritesTheSnapshot) {
    auto store = makeStore();
    ASSERT_EQ(store->cursors().size(), 1);
    const CursorSlot& slot = store->cursors()[0];
    EXPECT_EQ(slot.name, "내 커서");
    EXPECT_EQ(slot.skinID, 7);
    EXPECT_EQ(slot.colorIndex, 0);
    EXPECT_EQ(slot.display, "고정 안 함");
    EXPECT_EQ(slot.target, "대기 중");
    EXPECT_EQ(slot.defaultNameKey, "기본 커서");
    EXPECT_FALSE(slot.defaultNameNumber || slot.engineID);
    EXPECT_EQ(store->activeID(), slot.id);
    EXPECT_EQ(store->preferences(), Preferences());
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_TRUE(store->showOnboarding());
    EXPECT_EQ(store->page(), AppPage::overview);
    EXPECT_EQ(store->agentStatus(), "실행 중");
    EXPECT_EQ(platform::defaults().stringValue("Larkspindle.uiLanguage"), "ko");
    EXPECT_EQ(stored(), snapshotOf(*store)) << "written before the constructor returns";
    EXPECT_EQ((QList<qint64>{store->skins()[0].id, store->skins()[1].id, store->skins()[2].id}),
              (QList<qint64>{1, 7, 9}));

    platform::defaults().setValue("Larkspindle.onboarding.seen", true);
    EXPECT_FALSE(makeStore()->showOnboarding());
}

TEST_F(AppStoreTest, ARestartKeepsSlotsPreferencesAndMessages) {
    QTemporaryDir folder;
    const QString file = folder.path() + "/defaults.json";
    StoreSnapshot before;
    {
        platform::JsonDefaults defaults(file);
        auto* previous = platform::Installed<platform::Defaults>::set(&defaults);
        auto store = makeStore();
        store->addCursor();
        store->addCursor();
        store->setActiveID(store->cursors()[1].id);
        Preferences p = store->preferences();
        p.keepDays = 90;
        p.theme = "다크";
        p.setAiPromptSeconds(20);
        p.autoRolesRaw = std::vector<AutoRole>{AutoRole{}};
        p.autoRolesRaw->front().name = "검토";
        store->setPreferences(p);
        store->send("첫 메시지", "AI");
        store->send("두 번째", "팀");
        before = snapshotOf(*store);
        platform::Installed<platform::Defaults>::set(previous);
    }
    ASSERT_EQ(before.cursors.size(), 3);
    ASSERT_EQ(before.messages.size(), 3);

    platform::JsonDefaults reread(file);
    auto* previous = platform::Installed<platform::Defaults>::set(&reread);
    desk.advance(5 * kDay);
    auto store = makeStore();
    EXPECT_EQ(snapshotOf(*store), before);
    EXPECT_EQ(store->activeCursor()->id, before.cursors[1].id);
    platform::Installed<platform::Defaults>::set(previous);
}

// A settings file that cannot be written (a read-only folder, a full disk): the language
// chosen on the command line is not lost silently. The failure is logged with its reason
// and shown once, every later change tries the file again, and the first write that works
// holds everything, the language included.
TEST_F(AppStoreTest, AFailedSettingsWriteIsToldOnceAndRetriedWithTheNextChange) {
    struct Disk {
        bool full = true;
        int writes = 0;
        QJsonObject last; // what the last good write held
    } disk;
    QTemporaryDir folder;
    platform::JsonDefaults defaults(folder.path() + "/defaults.json",
                                    [&disk](const QString&, const QByteArray& bytes) {
                                        ++disk.writes;
                                        if (disk.full) {
                                            errno = ENOSPC;
                                            return false;
                                        }
                                        disk.last = QJsonDocument::fromJson(bytes).object();
                                        return true;
                                    });
    auto* previous = platform::Installed<platform::Defaults>::set(&defaults);
    std::vector<std::optional<QString>> toasts;
    {
        auto store = makeStore({"larkspindle", "--language", "en"});
        QObject::connect(store.get(), &AppStore::toastChanged,
                         [&] { toasts.push_back(store->toastText()); });
        desk.drain();
        EXPECT_EQ(store->preferences().language, "en") << "kept in memory";
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.front(), "Settings could not be saved: " + QString(std::strerror(ENOSPC)));
        EXPECT_EQ(loggedLines().filter("설정 파일").size(), 1);
        EXPECT_EQ(loggedLines().filter("설정 파일")[0],
                  "설정 파일을 쓰지 못함: " + QString(std::strerror(ENOSPC)) +
                      " (바꾼 값은 다음 변경 때 다시 씀)");

        // Later changes still fail: tried again each time, not told again.
        const int writes = disk.writes;
        store->updatePreferences([](Preferences& p) { p.keepDays = 7; });
        desk.advance(AppStore::kToastSeconds + 1);
        EXPECT_GT(disk.writes, writes);
        EXPECT_EQ(std::count_if(toasts.begin(), toasts.end(),
                                [](const auto& t) { return t.has_value(); }),
                  1);

        // Room again: the next change writes everything, the language too.
        disk.full = false;
        store->addCursor();
        desk.advance(AppStore::kToastSeconds + 1);
        EXPECT_EQ(disk.last.value("Larkspindle.uiLanguage").toString(), "en");
        const auto saved = StoreSnapshot::fromJson(
            disk.last.value(StoreSnapshot::kDefaultsKey).toString().toUtf8());
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->preferences.keepDays, 7);
        EXPECT_EQ(saved->cursors.size(), 2);
        EXPECT_EQ(loggedLines().filter("설정 파일").size(), 2);
        EXPECT_EQ(loggedLines().filter("설정 파일")[1], "설정 파일을 다시 씀");

        // A new failure later is a new turn: told once more.
        disk.full = true;
        store->updatePreferences([](Preferences& p) { p.keepDays = 8; });
        desk.drain();
        EXPECT_EQ(std::count_if(toasts.begin(), toasts.end(),
                                [](const auto& t) { return t.has_value(); }),
                  3)
            << "the failure, the added cursor, the failure";
        EXPECT_EQ(toasts.back(), "Settings could not be saved: " + QString(std::strerror(ENOSPC)));
    }
    platform::Installed<platform::Defaults>::set(previous);
}

TEST_F(AppStoreTest, LanguageComesFromTheSnapshotAndTheLanguageOption) {
    const struct {
        const char* name;
        const char* storedLanguage; // null: no snapshot
        QStringList arguments;
        const char* language;
    } cases[] = {
        {"first start", nullptr, {"larkspindle"}, "ko"},
        {"English kept", "en", {"larkspindle"}, "en"},
        {"anything else reads as Korean", "fr", {"larkspindle"}, "ko"},
        {"capitalised is not English", "EN", {"larkspindle"}, "ko"},
        {"option en", "ko", {"larkspindle", "--language", "en"}, "en"},
        {"option ko", "en", {"larkspindle", "--language", "ko"}, "ko"},
        {"option with another word", "en", {"larkspindle", "--language", "de"}, "en"},
        {"option without a word", "en", {"larkspindle", "--language"}, "en"},
        {"the first option counts", "ko", {"x", "--language", "ko", "--language", "en"}, "ko"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::defaults().remove(StoreSnapshot::kDefaultsKey);
        platform::defaults().remove("Larkspindle.uiLanguage");
        if (c.storedLanguage) {
            StoreSnapshot s{{AppStore::defaultSlot()}, std::nullopt, {}, {}};
            s.preferences.language = c.storedLanguage;
            storeDocument(s);
        }
        auto store = makeStore(c.arguments);
        EXPECT_EQ(store->preferences().language, c.language);
        EXPECT_EQ(platform::defaults().stringValue("Larkspindle.uiLanguage"), c.language);
        ASSERT_TRUE(stored().has_value());
        EXPECT_EQ(stored()->preferences.language, c.language);
    }
}

TEST_F(AppStoreTest, RestoresTheSnapshotAndMakesGoodWhatNoOperationCouldLeave) {
    CursorSlot a = AppStore::defaultSlot();
    CursorSlot b = AppStore::defaultSlot();
    b.name = "둘째";
    ChatMessage oldReply = message(kReply, kNow - kDay);
    oldReply.isUser = false;
    const ChatMessage userSaysTheSame = message(kReply, kNow - kDay);

    // No active id: the first slot is active. Old replies get their text key.
    storeDocument({{a, b}, std::nullopt, {}, {oldReply, userSaysTheSame}});
    auto store = makeStore();
    EXPECT_EQ(store->cursors(), (QList<CursorSlot>{a, b}));
    EXPECT_EQ(store->activeID(), a.id);
    ASSERT_EQ(store->messages().size(), 2);
    EXPECT_EQ(store->messages()[0].localizationKey, kReply);
    EXPECT_FALSE(store->messages()[1].localizationKey.has_value()) << "the user's own line";
    store.reset();

    // An empty slot list makes the default slot, as a first start does.
    storeDocument({{}, b.id, {}, {}});
    store = makeStore();
    ASSERT_EQ(store->cursors().size(), 1);
    EXPECT_EQ(store->cursors()[0].name, "내 커서");
    EXPECT_EQ(store->activeID(), store->cursors()[0].id);
    EXPECT_EQ(stored()->cursors, store->cursors());
}

TEST_F(AppStoreTest, AnUnreadableSnapshotIsKeptAsideOnceAndTheStoreStartsAfresh) {
    StoreSnapshot s{{AppStore::defaultSlot()}, std::nullopt, {}, {message("소중한 기록", kNow)}};
    s.preferences.theme = "다크";
    QByteArray bad = *s.toJson();
    bad.replace("\"keepDays\":30", "\"keepDays\":\"30\"");
    platform::defaults().setValue(StoreSnapshot::kDefaultsKey, QString::fromUtf8(bad));

    auto store = makeStore();
    EXPECT_EQ(store->preferences(), Preferences()) << "nothing of a bad document is used";
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_EQ(stored(), snapshotOf(*store)) << "the key holds a good document again";

    const QStringList kept =
        QDir(Config::dir()).entryList({"frontend.v1.unreadable-*.json"}, QDir::Files);
    ASSERT_EQ(kept, QStringList{"frontend.v1.unreadable-20260410T100000Z.json"});
    const QString path = Config::dir() + "/" + kept[0];
    EXPECT_EQ(test::readAll(path), bad);
    EXPECT_EQ(test::fileMode(path), 0600u);
    // Mended by hand, the kept document gives everything back.
    bad.replace("\"keepDays\":\"30\"", "\"keepDays\":30");
    const auto recovered = StoreSnapshot::fromJson(bad);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->messages[0].text, "소중한 기록");
    EXPECT_EQ(loggedLines(),
              QStringList{"저장된 상태를 읽지 못함 (preferences.keepDays), 보관: " + path});

    // The next start finds a good document: nothing more is kept or logged.
    store.reset();
    store = makeStore();
    EXPECT_EQ(QDir(Config::dir()).entryList({"frontend.v1.unreadable-*"}).size(), 1);
    EXPECT_EQ(loggedLines().size(), 1);
}

// The program writes a slot's number exactly, however large; the next start reads it back
// instead of setting the whole document aside.
TEST_F(AppStoreTest, ASnapshotHoldingA64BitNumberIsReadOnTheNextStart) {
    auto store = makeStore();
    QList<CursorSlot> rows = store->cursors();
    rows[0].defaultNameKey = "커서 {0}";
    rows[0].defaultNameNumber = std::numeric_limits<qint64>::max();
    rows[0].skinID = 9007199254740993LL;
    store->setCursors(rows);
    store.reset();

    store = makeStore();
    EXPECT_EQ(store->cursors(), rows);
    EXPECT_TRUE(QDir(Config::dir()).entryList({"frontend.v1.unreadable-*"}).isEmpty());
    EXPECT_TRUE(loggedLines().isEmpty());
}

TEST_F(AppStoreTest, AnUnreadableSnapshotGoesToASecondKeyWhenNoFileCanBeWritten) {
    // A file where the data folder should be: nothing can be written below it.
    ASSERT_TRUE(test::writeAll(desk.dataHome() + "/Larkspindle", "in the way"));
    const QJsonValue bad = QJsonObject{{"cursors", 3}};
    platform::defaults().setValue(StoreSnapshot::kDefaultsKey, bad);
    auto store = makeStore();
    EXPECT_EQ(platform::defaults().value(AppStore::kUnreadableKey), bad);
    EXPECT_TRUE(stored().has_value());
}

TEST_F(AppStoreTest, ADocumentThatCannotBeWrittenLeavesTheStoredOneAsItWas) {
    auto store = makeStore();
    const auto before = storedValue();
    Preferences p = store->preferences();
    p.hideAfter = std::nan("");
    store->setPreferences(p);
    EXPECT_EQ(storedValue(), before);
    p.hideAfter = 3;
    store->setPreferences(p);
    EXPECT_EQ(stored()->preferences.hideAfter, 3);
}

TEST_F(AppStoreTest, PersistedFieldsWriteOnEveryChangeAndPushWhatTheEngineMustSee) {
    auto store = makeStore();
    engine = {};
    QSignalSpy cursorsChanged(store.get(), &AppStore::cursorsChanged);
    QSignalSpy summonedChanged(store.get(), &AppStore::summonedChanged);

    QList<CursorSlot> list = store->cursors();
    list[0].target = "Safari";
    store->setCursors(list);
    EXPECT_EQ(stored()->cursors[0].target, "Safari");
    EXPECT_EQ(engine.push, 1);
    EXPECT_EQ(cursorsChanged.count(), 1);
    store->setCursors(list);
    EXPECT_EQ(cursorsChanged.count(), 1) << "the same value is no change";
    EXPECT_EQ(engine.push, 2) << "but every assignment reaches the engine";

    Preferences p;
    p.language = "en";
    QString languageSeen; // what a view refilling on the change would read
    QObject::connect(store.get(), &AppStore::preferencesChanged, [&] {
        languageSeen = platform::defaults().stringValue("Larkspindle.uiLanguage").value_or("");
    });
    store->setPreferences(p);
    EXPECT_EQ(languageSeen, "en");
    EXPECT_EQ(engine.pushPreferences, 1);
    EXPECT_EQ(platform::defaults().stringValue("Larkspindle.uiLanguage"), "en");
    EXPECT_EQ(stored()->preferences.language, "en");

    store->setSummoned(true);
    store->setSummoned(true);
    EXPECT_EQ(summonedChanged.count(), 1);
    EXPECT_EQ(engine.push, 3) << "summoned pushes only when it changes";
    store->setEngineRunning(true);
    store->setMice({{"k", "Mouse", true, false, false}});
    EXPECT_EQ(engine.push, 3) << "mirrors of the engine push nothing";
}

// ---- slots

TEST_F(AppStoreTest, AddingGoesUpToNineSlotsEachActiveAndRefusesTheTenth) {
    auto store = makeStore();
    engine = {};
    for (int n = 1; n < 9; ++n)
        store->addCursor();
    ASSERT_EQ(store->cursors().size(), 9);
    const CursorSlot& ninth = store->cursors()[8];
    EXPECT_EQ(ninth.name, "커서 9");
    EXPECT_EQ(ninth.colorIndex, 3);
    EXPECT_EQ(ninth.skinID, 1);
    EXPECT_EQ(ninth.defaultNameKey, "커서 {0}");
    EXPECT_EQ(ninth.defaultNameNumber, 9);
    EXPECT_EQ(store->activeID(), ninth.id);
    EXPECT_EQ(store->cursors()[5].colorIndex, 0) << "the palette comes round again";
    EXPECT_EQ(store->toast(), "새 커서를 추가했어요.");
    EXPECT_EQ(engine.push, 16) << "the list, then the active id";
    EXPECT_EQ(stored()->cursors.size(), 9);

    setLanguage("en");
    EXPECT_EQ(store->toastText(), "Added a cursor.");
    EXPECT_EQ(ninth.shownName(), "Cursor 9");

    store->addCursor();
    EXPECT_EQ(store->cursors().size(), 9);
    EXPECT_EQ(store->toast(), "커서는 최대 9개까지 추가할 수 있어요.");
    EXPECT_TRUE(store->toastIsLocalized());
    EXPECT_EQ(engine.push, 16);
}

TEST_F(AppStoreTest, RemovingKeepsOneSlotAndMovesTheActiveOne) {
    auto store = makeStore();
    store->addCursor();
    store->addCursor();
    const QList<CursorSlot> three = store->cursors();

    store->removeCursor(three[1].id); // not active
    EXPECT_EQ(store->cursors(), (QList<CursorSlot>{three[0], three[2]}));
    EXPECT_EQ(store->activeID(), three[2].id);
    EXPECT_EQ(store->toast(), "커서를 지웠어요.");

    store->removeCursor(three[2].id); // active
    EXPECT_EQ(store->cursors(), QList<CursorSlot>{three[0]});
    EXPECT_EQ(store->activeID(), three[0].id);
    EXPECT_EQ(stored()->activeID, three[0].id);

    store->removeCursor(three[0].id);
    EXPECT_EQ(store->cursors(), QList<CursorSlot>{three[0]});
    EXPECT_EQ(store->toast(), "커서 하나는 남겨 두어야 해요.");
}

TEST_F(AppStoreTest, RemovingBySlotIdReadStraightFromTheStoresOwnList) {
    // The id handed in lives in the list the removal replaces.
    auto store = makeStore();
    store->addCursor();
    const QUuid first = store->cursors()[0].id;
    ASSERT_EQ(store->activeID(), store->cursors()[1].id);
    store->removeCursor(store->cursors()[1].id);
    EXPECT_EQ(store->cursors().size(), 1);
    EXPECT_EQ(store->activeID(), first);
}

TEST_F(AppStoreTest, RemovingAnUnknownSlotChangesNothingAndSaysNothing) {
    auto store = makeStore();
    store->addCursor();
    desk.advance(3);
    ASSERT_FALSE(store->toast().has_value());
    const auto before = store->cursors();
    engine = {};
    const QUuid stale = QUuid::createUuid();
    store->removeCursor(stale);
    EXPECT_EQ(store->cursors(), before);
    EXPECT_FALSE(store->toast().has_value());
    EXPECT_EQ(engine.push, 0);

    store->removeCursor(before[1].id);
    desk.advance(3);
    store->removeCursor(stale); // one slot left: still silent
    EXPECT_FALSE(store->toast().has_value());
}

TEST_F(AppStoreTest, ActiveCursorFallsBackToTheFirstSlot) {
    auto store = makeStore();
    store->addCursor();
    EXPECT_EQ(store->activeCursor()->id, store->cursors()[1].id);
    store->setActiveID(QUuid::createUuid());
    EXPECT_EQ(store->activeCursor()->id, store->cursors()[0].id);
    store->setActiveID(std::nullopt);
    EXPECT_EQ(store->activeCursor()->id, store->cursors()[0].id);
}

// ---- toasts and the skin try-on on the virtual clock

TEST_F(AppStoreTest, ANewerToastGetsItsFullThreeSeconds) {
    auto store = makeStore();
    store->notify("하나", false);
    desk.advance(2);
    store->notify("둘", true);
    desk.advance(2.9);
    EXPECT_EQ(store->toast(), "둘") << "the first toast's timer must not clear the second";
    EXPECT_TRUE(store->toastIsLocalized());
    desk.advance(0.2);
    EXPECT_FALSE(store->toast().has_value());
    EXPECT_FALSE(store->toastText().has_value());
}

TEST_F(AppStoreTest, APreviewCountsDownOnceASecondAndEndsAfterThirtySeconds) {
    auto store = makeStore();
    QList<int> seconds;
    QObject::connect(store.get(), &AppStore::previewSecondsChanged,
                     [&] { seconds << store->previewSeconds(); });
    engine = {};
    const Skin star = store->skin(7);
    store->beginPreview(star);
    EXPECT_EQ(store->previewSkin(), star);
    EXPECT_EQ(engine.push, 1);
    desk.advance(29.5);
    EXPECT_EQ(store->previewSeconds(), 1);
    EXPECT_EQ(store->previewSkin(), star);
    desk.advance(0.5);
    EXPECT_FALSE(store->previewSkin().has_value());
    EXPECT_EQ(engine.push, 2);
    QList<int> want;
    for (int s = 30; s >= 0; --s)
        want << s;
    EXPECT_EQ(seconds, want);
    EXPECT_EQ(desk.pendingWork(), 0u);
}

TEST_F(AppStoreTest, ANewPreviewStartsThirtySecondsAgain) {
    auto store = makeStore();
    store->beginPreview(store->skin(7));
    desk.advance(20);
    store->beginPreview(store->skin(9));
    desk.advance(29);
    EXPECT_EQ(store->previewSkin(), store->skin(9));
    EXPECT_EQ(store->previewSeconds(), 1);
    desk.advance(1);
    EXPECT_FALSE(store->previewSkin().has_value());
}

TEST_F(AppStoreTest, ApplyingEndsThePreviewAndPutsTheSkinOnTheSlot) {
    auto store = makeStore();
    store->addCursor();
    const QUuid slot = store->cursors()[1].id;
    store->beginPreview(store->skin(9));
    desk.advance(5);
    store->apply(store->skin(7), slot);
    EXPECT_FALSE(store->previewSkin().has_value());
    EXPECT_EQ(store->previewSeconds(), 0);
    EXPECT_EQ(store->cursors()[1].skinID, 7);
    EXPECT_EQ(stored()->cursors[1].skinID, 7);
    EXPECT_EQ(store->toast(), "커서 2에 별을 적용했어요.");
    EXPECT_FALSE(store->toastIsLocalized());
    desk.advance(30);
    EXPECT_EQ(store->previewSeconds(), 0) << "the old countdown stays stopped";

    setLanguage("en");
    store->apply(store->skin(7), slot);
    EXPECT_EQ(store->toastText(), "Applied Twinkle to Cursor 2.");
    store->apply(store->skin(9), store->cursors()[0].id);
    EXPECT_EQ(store->toastText(), "Applied Moon to Default cursor.") << "no nameEn: the name";

    desk.advance(3);
    const auto before = store->cursors();
    store->beginPreview(store->skin(9));
    store->apply(store->skin(1), QUuid::createUuid());
    EXPECT_EQ(store->cursors(), before);
    EXPECT_FALSE(store->toast().has_value());
    EXPECT_TRUE(store->previewSkin().has_value()) << "an unknown slot leaves even the preview";
}

// ---- chat

TEST_F(AppStoreTest, SendingStoresTheLineAndAnswersByChannel) {
    const struct {
        const char* channel;
        int messages;
        std::optional<QString> toast;
        bool localized;
    } cases[] = {
        {"AI", 2, std::nullopt, true},
        {"휴대폰", 1, "대화 기록에 저장했어요. 휴대폰으로 보내기는 다음 판에서 연결해요.", true},
        {"팀 채널", 1, "점심 뭐 먹지", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        platform::defaults().remove(StoreSnapshot::kDefaultsKey);
        auto store = makeStore();
        desk.advance(3);
        store->send("  \n점심 뭐 먹지\t ", c.channel);
        ASSERT_EQ(store->messages().size(), c.messages);
        const ChatMessage& line = store->messages()[0];
        EXPECT_EQ(line.text, "점심 뭐 먹지");
        EXPECT_EQ(line.channel, c.channel);
        EXPECT_TRUE(line.isUser);
        EXPECT_FALSE(line.localizationKey.has_value());
        EXPECT_DOUBLE_EQ(line.date, referenceDateFromUnix(desk.now()));
        if (c.messages == 2) {
            const ChatMessage& reply = store->messages()[1];
            EXPECT_EQ(reply.text, kReply);
            EXPECT_EQ(reply.localizationKey, kReply);
            EXPECT_FALSE(reply.isUser);
            EXPECT_EQ(reply.channel, "AI");
        }
        EXPECT_EQ(store->toast(), c.toast);
        if (c.toast) {
            EXPECT_EQ(store->toastIsLocalized(), c.localized);
        }
        EXPECT_EQ(stored()->messages, store->messages());
    }
}

TEST_F(AppStoreTest, SendingNothingButBlanksAddsNothing) {
    auto store = makeStore();
    store->send(" \n\t\u3000", "AI");
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_FALSE(store->toast().has_value());
}

TEST_F(AppStoreTest, LengthsCountCharactersAsTheUserSeesThem) {
    auto store = makeStore();
    const QString accented = QString("e") + QChar(0x0301);          // one character, two code units
    const QString flag = QString::fromUtf8("\U0001F1F0\U0001F1F7"); // one character, four
    const struct {
        const char* name;
        QString unit;
    } cases[] = {{"plain", "가"}, {"combining accent", accented}, {"flag", flag}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->send(repeated(c.unit, 300), "AI");
        EXPECT_EQ(store->messages().last().isUser, false);
        EXPECT_EQ(store->messages()[store->messages().size() - 2].text, repeated(c.unit, 200));
        store->send(repeated(c.unit, 100), "메모");
        EXPECT_EQ(store->messages().last().text, repeated(c.unit, 100));
        EXPECT_EQ(store->toast(), repeated(c.unit, 80));
    }
}

// ---- pruning by calendar days

TEST_F(AppStoreTest, PruningKeepsTheDaysAskedForAndCountsBadValuesAsThirty) {
    const struct {
        const char* name;
        qint64 keepDays;
        QStringList kept;
    } cases[] = {
        {"thirty", 30, {"29 days", "now"}},
        {"seven", 7, {"now"}},
        {"zero counts as thirty", 0, {"29 days", "now"}},
        {"negative counts as thirty", -5, {"29 days", "now"}},
        {"long, within the epoch", 20000, {"31 days", "29 days", "now"}},
        {"past the epoch keeps all", 30000, {"1971", "31 days", "29 days", "now"}},
        {"huge keeps all", 9007199254740991, {"1971", "31 days", "29 days", "now"}},
    };
    ScopedZone zone("UTC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSnapshot s{{AppStore::defaultSlot()}, std::nullopt, {}, {}};
        s.preferences.keepDays = c.keepDays;
        s.messages = {message("1971", 365 * kDay), message("31 days", kNow - 31 * kDay),
                      message("29 days", kNow - 29 * kDay), message("now", kNow)};
        storeDocument(s);
        auto store = makeStore();
        EXPECT_EQ(texts(store->messages()), c.kept);
        EXPECT_EQ(texts(stored()->messages), c.kept);
    }
}

TEST_F(AppStoreTest, PruningSubtractsCalendarDaysAcrossADaylightSavingChange) {
    // Berlin moves its clocks forward on 2026-03-29, so 30 calendar days before
    // 2026-04-10 12:00 (summer time) is 2026-03-11 12:00 winter time: 30 days less an hour.
    ScopedZone zone("Europe/Berlin");
    const QTimeZone berlin("Europe/Berlin");
    const auto local = [&](int month, int day, int hour, int minute) {
        return double(
            QDateTime(QDate(2026, month, day), QTime(hour, minute), berlin).toSecsSinceEpoch());
    };
    desk.setNow(local(4, 10, 12, 0));
    StoreSnapshot s{{AppStore::defaultSlot()}, std::nullopt, {}, {}};
    s.messages = {message("11:30", local(3, 11, 11, 30)), message("11:59", local(3, 11, 11, 59)),
                  message("12:00", local(3, 11, 12, 0)), message("12:30", local(3, 11, 12, 30))};
    // Counted in seconds, 30 days back would keep the first two as well.
    ASSERT_GT(s.messages[0].date, referenceDateFromUnix(desk.now() - 30 * kDay));
    storeDocument(s);
    auto store = makeStore();
    EXPECT_EQ(texts(store->messages()), (QStringList{"12:00", "12:30"}));

    // The other way: clocks go back on 2026-10-25, so 30 calendar days hold an extra hour and
    // a message 30 days and an hour old by the seconds is kept.
    desk.setNow(local(11, 20, 12, 0));
    QList<ChatMessage> autumn = {message("10-21 11:30", local(10, 21, 11, 30)),
                                 message("10-21 12:00", local(10, 21, 12, 0))};
    store->setMessages(autumn);
    store->pruneHistory();
    EXPECT_EQ(texts(store->messages()), QStringList{"10-21 12:00"});
}

// ---- commands

TEST_F(AppStoreTest, SummonPracticesDuringOnboardingAndTogglesOtherwise) {
    auto store = makeStore();
    ASSERT_TRUE(store->showOnboarding());
    engine = {};
    store->summonCommand();
    store->summonCommand();
    EXPECT_EQ(store->onboardingPracticePulse(), 2);
    EXPECT_FALSE(store->summoned());
    EXPECT_EQ(engine.push, 0);

    store->setShowOnboarding(false);
    store->summonCommand();
    EXPECT_TRUE(store->summoned());
    store->summonCommand();
    EXPECT_FALSE(store->summoned());
    EXPECT_EQ(engine.push, 2);
    EXPECT_EQ(store->onboardingPracticePulse(), 2);
}

TEST_F(AppStoreTest, OnlyOneFirstRunSheetShowsAndTheOtherWaits) {
    auto store = makeStore();
    store->setShowOnboarding(false);
    store->presentInstallationPreview();
    EXPECT_TRUE(store->showInstallationPreview());
    EXPECT_FALSE(store->pendingLaunchSheet().has_value());

    store->presentOnboarding();
    EXPECT_FALSE(store->showOnboarding()) << "waits until the preview has closed";
    EXPECT_FALSE(store->showInstallationPreview());
    EXPECT_EQ(store->pendingLaunchSheet(), AppStore::PendingLaunchSheet::onboarding);

    store->setPendingLaunchSheet(std::nullopt);
    store->presentOnboarding();
    EXPECT_TRUE(store->showOnboarding());
    store->presentInstallationPreview();
    EXPECT_FALSE(store->showOnboarding());
    EXPECT_FALSE(store->showInstallationPreview());
    EXPECT_EQ(store->pendingLaunchSheet(), AppStore::PendingLaunchSheet::installation);
}

TEST_F(AppStoreTest, AgentCommandsPauseTheDeskAndNoteWhatChanged) {
    auto store = makeStore();
    store->toggleAgent();
    EXPECT_EQ(store->agentStatus(), "실행 중") << "no desk: toggling changes nothing";
    store->stopAgent();
    EXPECT_EQ(store->agentStatus(), "전체 정지") << "stopping says so even without a desk";

    store = makeStore();
    FakeDesk fake;
    store->setAutomationDesk(&fake);
    store->toggleAgent();
    EXPECT_TRUE(fake.paused_);
    EXPECT_EQ(store->agentStatus(), "전체 정지");
    store->toggleAgent();
    EXPECT_FALSE(fake.paused_);
    EXPECT_EQ(store->agentStatus(), "실행 중");
    store->stopAgent();
    store->stopAgent();
    EXPECT_TRUE(fake.paused_);
    EXPECT_EQ(fake.notes, (QStringList{"전체 전체 정지 refused", "전체 다시 시작 ok",
                                       "전체 전체 정지 refused"}))
        << "a second stop notes nothing";
    EXPECT_EQ(fake.changes, 3);
    EXPECT_EQ(store->agentStatus(), "전체 정지");
}

TEST_F(AppStoreTest, DerivedValues) {
    auto store = makeStore();
    const struct {
        const char* theme;
        std::optional<AppStore::ColorScheme> scheme;
    } themes[] = {{"시스템", std::nullopt},
                  {"라이트", AppStore::ColorScheme::light},
                  {"다크", AppStore::ColorScheme::dark},
                  {"Dark", std::nullopt}};
    for (const auto& t : themes) {
        Preferences p = store->preferences();
        p.theme = t.theme;
        store->setPreferences(p);
        EXPECT_EQ(store->colorScheme(), t.scheme) << t.theme;
    }
    EXPECT_EQ(store->skin(9).name, "Moon");
    EXPECT_EQ(store->skin(42).id, 1) << "an unknown id gives the first skin";
    ASSERT_EQ(store->collections().size(), 2);
    EXPECT_EQ(store->collections()[0].id, "기본 디자인");
    EXPECT_EQ(store->collections()[1].id, "밤");
}
