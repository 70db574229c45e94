#include "platform/host/session/InputMethodWatch.h"

#include <memory>
#include <utility>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace lark::host {

namespace {

const QString kFcitx = u"org.fcitx.Fcitx5"_s;
const QString kFcitxController = u"org.fcitx.Fcitx.Controller1"_s;
const QString kFcitxContext = u"org.fcitx.Fcitx.InputContext1"_s;
const QString kIbus = u"org.freedesktop.IBus"_s;
const QString kIbusPath = u"/org/freedesktop/IBus"_s;
const QString kIbusEngine = u"org.freedesktop.IBus.Engine"_s;
const QString kIbusConnection = u"larkspindle-ibus"_s;
constexpr int kIbusLookMs = 2000;
// After the Hangul key: reads this often, this many times, until the switch shows.
constexpr int kLookAgainMs = 10, kLookAgainTimes = 150;
// While typing mode follows fcitx5 closely, it is read this often.
constexpr int kFollowMs = 40;
// The copy of fcitx5's CurrentIM signal; with a destination, only the copies sent there.
const QString kCurrentImRule =
    u"type='signal',sender='org.fcitx.Fcitx5',interface='org.fcitx.Fcitx.InputContext1',"
    "member='CurrentIM',eavesdrop='true'"_s;
// After IBus's bus closed, its address file is read this often while a new daemon starts.
constexpr int kIbusRetryMs = 50, kIbusRetryTimes = 100;

// IBus names its Hangul engine "hangul"; fcitx5 names its Hangul input method the same.
bool isHangulEngine(const QString& name) {
    return name == u"hangul" || name.startsWith(u"hangul:");
}

// Where IBus writes the address of its bus for this display: IBUS_ADDRESS=... in
// $XDG_CONFIG_HOME/ibus/bus/<machine id>-<host or "unix">-<display number>.
QString ibusBusFile() {
    QString machine;
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            machine = QString::fromLatin1(f.readAll().trimmed());
            if (!machine.isEmpty()) break;
        }
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (machine.isEmpty() || display.isEmpty()) return {};
    const qsizetype colon = display.lastIndexOf(u':');
    if (colon < 0) return {};
    QString host = display.left(colon);
    if (host.isEmpty()) host = u"unix"_s;
    QString number = display.mid(colon + 1);
    if (const qsizetype dot = number.indexOf(u'.'); dot >= 0) number.truncate(dot);
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + u"/.config"_s;
    return config + u"/ibus/bus/"_s + machine + u'-' + host + u'-' + number;
}

QString ibusAddress(const QString& file) {
    const QString fromEnv = qEnvironmentVariable("IBUS_ADDRESS");
    if (!fromEnv.isEmpty()) return fromEnv;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("IBUS_ADDRESS=")) return QString::fromUtf8(line.mid(13)).trimmed();
    return {};
}

// The text of a serialized IBusText: (s a{sv} s v) -> the third field.
QString ibusText(const QDBusArgument& arg) {
    QString type, text;
    QVariantMap attachments;
    QDBusVariant attributes;
    arg.beginStructure();
    arg >> type >> attachments >> text >> attributes;
    arg.endStructure();
    return text;
}

struct Property {
    QString key;
    uint32_t state = 0;
    QString symbol;
};

// A serialized IBusProperty: (s a{sv} s u v s v b b u v v), the last being its symbol.
Property ibusProperty(const QDBusArgument& arg) {
    Property p;
    QString type, icon;
    QVariantMap attachments;
    uint32_t kind = 0;
    QDBusVariant label, tooltip, subProperties, symbol;
    bool sensitive = false, visible = false;
    arg.beginStructure();
    arg >> type >> attachments >> p.key >> kind >> label >> icon >> tooltip >> sensitive >>
        visible >> p.state >> subProperties;
    if (!arg.atEnd()) {
        arg >> symbol;
        const QVariant v = symbol.variant();
        if (v.canConvert<QDBusArgument>()) p.symbol = ibusText(v.value<QDBusArgument>());
    }
    arg.endStructure();
    return p;
}

std::optional<QDBusArgument> structOf(const QVariant& v) {
    QVariant inner = v;
    if (inner.canConvert<QDBusVariant>()) inner = inner.value<QDBusVariant>().variant();
    if (!inner.canConvert<QDBusArgument>()) return std::nullopt;
    return inner.value<QDBusArgument>();
}

} // namespace

struct InputMethodWatch::State {
    QString ibusFile;
    std::unique_ptr<QDBusServiceWatcher> fcitxWatcher;
    std::unique_ptr<QTimer> ibusTimer;
    std::unique_ptr<QTimer> ibusRetry;
    int ibusRetriesLeft = 0;
    std::unique_ptr<QFileSystemWatcher> ibusFolder;
    QString ibusAddress;
    bool ibusConnected = false;

    // fcitx5: present, and what its controller said last.
    bool fcitx = false;
    QString fcitxMethod; // empty while no client has the focus
    int fcitxReads = 0;  // a newer read supersedes an answer still on its way
    int fcitxInFlight = 0;
    std::unique_ptr<QTimer> look;
    int looksLeft = 0;
    std::unique_ptr<QTimer> follow;
    std::function<std::optional<int32_t>()> focusOwner;
    // The focus owner the signal rules were made for, once following.
    std::optional<std::optional<int32_t>> ruledFor;
    QStringList signalRules;
    QHash<QString, int64_t> namePids; // the bus's unique names and their processes

    // IBus: the global engine, and the Hangul engine's mode once it has told it.
    QString ibusEngine;
    std::optional<HangulMode> ibusHangul;
};

InputMethodWatch::InputMethodWatch(QString ibusBusFileOverride) : s_(std::make_unique<State>()) {
    s_->ibusFile = ibusBusFileOverride.isEmpty() ? ibusBusFile() : ibusBusFileOverride;
    s_->look = std::make_unique<QTimer>();
    s_->look->setInterval(kLookAgainMs);
    connect(s_->look.get(), &QTimer::timeout, this, [this] {
        if (--s_->looksLeft <= 0 || !s_->fcitx) s_->look->stop();
        if (s_->fcitx && s_->fcitxInFlight == 0) readFcitx();
    });
    s_->follow = std::make_unique<QTimer>();
    s_->follow->setInterval(kFollowMs);
    connect(s_->follow.get(), &QTimer::timeout, this, [this] {
        if (!s_->fcitx) return;
        followUser();
        if (s_->fcitxInFlight == 0) readFcitx();
    });
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        s_->fcitxWatcher = std::make_unique<QDBusServiceWatcher>(
            kFcitx, session, QDBusServiceWatcher::WatchForOwnerChange);
        connect(s_->fcitxWatcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    s_->fcitx = !owner.isEmpty();
                    s_->fcitxMethod.clear();
                    publish();
                    if (s_->fcitx) readFcitx();
                });
        // The signal goes to the client whose input method changed; this rule asks the bus
        // for a copy of that one signal only (no text, no keys).
        session.connect(kFcitx, QString(), kFcitxContext, u"CurrentIM"_s, this,
                        SLOT(onFcitxSignal(QDBusMessage)));
        useSignalRules({kCurrentImRule});
        if (session.interface()->isServiceRegistered(kFcitx)) {
            s_->fcitx = true;
            readFcitx();
        }
    }
    // IBus writes its address into a file when it starts. Its folder is watched where it
    // exists; the file is also looked at every 2 s (a stat and a small read): a watch on a
    // folder that does not exist yet would have to create it in the user's settings. The
    // daemon's end shows on its bus, and a kill leaves the old address in the file.
    if (!s_->ibusFile.isEmpty()) {
        s_->ibusTimer = std::make_unique<QTimer>();
        s_->ibusTimer->setInterval(kIbusLookMs);
        connect(s_->ibusTimer.get(), &QTimer::timeout, this, [this] {
            watchIbusFolder();
            connectIbus();
        });
        s_->ibusTimer->start();
        s_->ibusRetry = std::make_unique<QTimer>();
        s_->ibusRetry->setInterval(kIbusRetryMs);
        connect(s_->ibusRetry.get(), &QTimer::timeout, this, [this] {
            if (s_->ibusConnected || --s_->ibusRetriesLeft <= 0) s_->ibusRetry->stop();
            connectIbus();
        });
        watchIbusFolder();
    }
    connectIbus();
}

InputMethodWatch::~InputMethodWatch() {
    if (s_->ibusConnected) QDBusConnection::disconnectFromBus(kIbusConnection);
}

std::optional<platform::InputSource> InputMethodWatch::current() const {
    std::lock_guard l(lock_);
    return current_;
}

void InputMethodWatch::setListener(std::function<void()> listener) {
    std::lock_guard l(lock_);
    listener_ = std::move(listener);
}

void InputMethodWatch::publish() {
    using Hangul = platform::InputSource::Hangul;
    std::optional<platform::InputSource> now;
    if (s_->fcitx) {
        platform::InputSource source;
        source.inputMethod = true;
        if (isHangulEngine(s_->fcitxMethod)) {
            source.name = u"fcitx5 "_s + s_->fcitxMethod + u" (한)"_s;
            source.hangul = Hangul::on;
        } else {
            source.name = s_->fcitxMethod.isEmpty() ? u"fcitx5"_s : u"fcitx5 "_s + s_->fcitxMethod;
        }
        now = source;
    } else if (s_->ibusConnected && !s_->ibusEngine.isEmpty()) {
        platform::InputSource source;
        source.inputMethod = true;
        source.name = u"ibus "_s + s_->ibusEngine;
        if (isHangulEngine(s_->ibusEngine)) {
            if (s_->ibusHangul) {
                source.hangul = s_->ibusHangul->hangul ? Hangul::on : Hangul::off;
                if (!s_->ibusHangul->symbol.isEmpty())
                    source.name += u" ("_s + s_->ibusHangul->symbol + u')';
            } else {
                source.hangul = Hangul::unreadable;
            }
        }
        now = source;
    }
    std::function<void()> listener;
    {
        std::lock_guard l(lock_);
        if (now == current_) return;
        current_ = now;
        listener = listener_;
    }
    // The switch looked for after the Hangul key has come.
    s_->looksLeft = 0;
    s_->look->stop();
    if (listener) listener();
}

void InputMethodWatch::readFcitx() {
    const int read = ++s_->fcitxReads;
    ++s_->fcitxInFlight;
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto ask = [&](const QString& member) {
        return bus.asyncCall(
            QDBusMessage::createMethodCall(kFcitx, u"/controller"_s, kFcitxController, member));
    };
    // Sent at once and answered in turn: which client fcitx5 has focused, its input method,
    // and the focused client again.
    struct Reading {
        QDBusPendingCall before, method, after;
        int left = 3;
    };
    auto reading = std::make_shared<Reading>(
        Reading{ask(u"DebugInfo"_s), ask(u"CurrentInputMethod"_s), ask(u"DebugInfo"_s)});
    for (const QDBusPendingCall& call : {reading->before, reading->method, reading->after}) {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, read, reading](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    if (--reading->left > 0) return;
                    --s_->fcitxInFlight;
                    if (read != s_->fcitxReads || !s_->fcitx) return;
                    QDBusPendingReply<QString> before = reading->before;
                    QDBusPendingReply<QString> method = reading->method;
                    QDBusPendingReply<QString> after = reading->after;
                    if (before.isError() || method.isError() || after.isError()) return;
                    takeFcitxReading(method.value(), before.value(), after.value());
                });
    }
}

namespace {

// The clients DebugInfo lists as focused: "IC [<id>] program:<name> frontend:<name> ... focus:1".
QStringList focusedClients(const QString& debugInfo) {
    QStringList out;
    for (const QString& line : debugInfo.split(u'\n')) {
        const QString l = line.trimmed();
        if (l.startsWith(u"IC [") && l.endsWith(u" focus:1")) out << l;
    }
    return out;
}

QString field(const QString& client, QStringView name) {
    for (const QString& part : client.split(u' '))
        if (part.startsWith(name) && part.mid(name.size()).startsWith(u':'))
            return part.mid(name.size() + 1);
    return {};
}

// The names fcitx5 may know a process by: its executable's and its kernel name.
QStringList programNames(int32_t pid) {
    QStringList names;
    const QString exe = QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget();
    if (!exe.isEmpty()) names << QFileInfo(exe).fileName();
    QFile comm(u"/proc/%1/comm"_s.arg(pid));
    if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll().trimmed());
    return names;
}

} // namespace

void InputMethodWatch::takeFcitxReading(const QString& method, const QString& before,
                                        const QString& after) {
    const QStringList focused = focusedClients(before);
    // The focus moved while fcitx5 answered, or it names more than one client.
    if (focused != focusedClients(after) || focused.size() > 1) return;
    if (s_->follow->isActive() && focused.size() == 1) {
        // The program's input into another window may give fcitx5's focus to that window's
        // client: the answer counts only when the focused client is the user's focused program
        // (or nothing has the user's focus, or fcitx5 does not know the client's program).
        const QString program = field(focused[0], u"program");
        const std::optional<int32_t> owner = s_->focusOwner ? s_->focusOwner() : std::nullopt;
        if (owner && !program.isEmpty() && !programNames(*owner).contains(program)) return;
    }
    // No client focused for a moment (a grab of a key moves the focus): that says nothing of
    // the mode, and fcitx5 goes on answering for the client focused last.
    if (method.isEmpty() && !s_->fcitxMethod.isEmpty()) return;
    s_->fcitxMethod = method;
    publish();
}

void InputMethodWatch::setFocusOwner(std::function<std::optional<int32_t>()> owner) {
    s_->focusOwner = std::move(owner);
}

void InputMethodWatch::setFollowing(bool on) {
    QMetaObject::invokeMethod(
        this,
        [this, on] {
            if (on == s_->follow->isActive()) return;
            if (!on) {
                s_->follow->stop();
                s_->ruledFor.reset();
                useSignalRules({kCurrentImRule});
                return;
            }
            s_->follow->start();
            if (!s_->fcitx) return;
            followUser();
            if (s_->fcitxInFlight == 0) readFcitx();
        },
        Qt::QueuedConnection);
}

void InputMethodWatch::followUser() {
    const std::optional<int32_t> owner = s_->focusOwner ? s_->focusOwner() : std::nullopt;
    if (s_->ruledFor && *s_->ruledFor == owner) return;
    s_->ruledFor = owner;
    // Nothing focused: fcitx5 acts for the client it focused last, and so does its signal.
    if (!owner) {
        useSignalRules({kCurrentImRule});
        return;
    }
    // The focused program's connections to the bus: their processes are asked all at once,
    // for the names not seen before.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<QStringList> names = bus->registeredServiceNames();
    QHash<QString, int64_t> pids;
    std::vector<std::pair<QString, QDBusPendingCall>> asked;
    for (const QString& name : names.value()) {
        if (!name.startsWith(u':')) continue;
        if (auto it = s_->namePids.find(name); it != s_->namePids.end())
            pids.insert(name, it.value());
        else
            asked.emplace_back(name, bus->asyncCall(u"GetConnectionUnixProcessID"_s, name));
    }
    for (auto& [name, call] : asked) {
        call.waitForFinished();
        const QDBusPendingReply<uint32_t> pid = call;
        pids.insert(name, pid.isError() ? -1 : int64_t(pid.value()));
    }
    s_->namePids = pids;
    QStringList rules;
    for (auto it = pids.cbegin(); it != pids.cend(); ++it)
        if (it.value() == *owner) rules << kCurrentImRule + u",destination='"_s + it.key() + u'\'';
    useSignalRules(rules);
}

void InputMethodWatch::useSignalRules(const QStringList& rules) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus) return;
    for (const QString& rule : rules)
        if (!s_->signalRules.contains(rule)) bus->asyncCall(u"AddMatch"_s, rule);
    for (const QString& rule : s_->signalRules)
        if (!rules.contains(rule)) bus->asyncCall(u"RemoveMatch"_s, rule);
    s_->signalRules = rules;
}

void InputMethodWatch::lookAgain() {
    // IBus engines announce every switch; fcitx5 tells only its D-Bus clients, not the XIM
    // ones (and not at all where the bus refuses to copy the signal).
    if (!s_->fcitx) return;
    s_->looksLeft = kLookAgainTimes;
    s_->look->start();
    if (s_->fcitxInFlight == 0) readFcitx();
}

void InputMethodWatch::watchIbusFolder() {
    const QString folder = QFileInfo(s_->ibusFile).absolutePath();
    if (s_->ibusFolder || !QFileInfo(folder).isDir()) return;
    s_->ibusFolder = std::make_unique<QFileSystemWatcher>();
    // The daemon writes a new file in place of the old one: the folder shows it.
    connect(s_->ibusFolder.get(), &QFileSystemWatcher::directoryChanged, this,
            [this] { connectIbus(); });
    s_->ibusFolder->addPath(folder);
}

void InputMethodWatch::onIbusGone() {
    if (!s_->ibusConnected) return;
    QDBusConnection::disconnectFromBus(kIbusConnection);
    s_->ibusConnected = false;
    s_->ibusEngine.clear();
    s_->ibusHangul.reset();
    publish();
    // A restarted daemon writes its new address a moment later.
    s_->ibusRetriesLeft = kIbusRetryTimes;
    if (s_->ibusRetry) s_->ibusRetry->start();
}

void InputMethodWatch::onFcitxSignal(const QDBusMessage& m) {
    if (!s_->fcitx) return;
    // CurrentIM(name, unique name, language). fcitx5 switches the focused client's input
    // method, and tells a client when it gets the focus: the signal speaks for the focused
    // client, and an answer of the controller still on its way is older.
    const QString method = m.arguments().value(1).toString();
    if (method.isEmpty()) return;
    ++s_->fcitxReads;
    s_->fcitxMethod = method;
    publish();
}

void InputMethodWatch::connectIbus() {
    const QString address = ibusAddress(s_->ibusFile);
    if (address == s_->ibusAddress &&
        (!s_->ibusConnected || QDBusConnection(kIbusConnection).isConnected()))
        return;
    if (s_->ibusConnected) {
        QDBusConnection::disconnectFromBus(kIbusConnection);
        s_->ibusConnected = false;
        s_->ibusEngine.clear();
        s_->ibusHangul.reset();
    }
    s_->ibusAddress = address;
    if (!address.isEmpty()) {
        QDBusConnection bus = QDBusConnection::connectToBus(address, kIbusConnection);
        if (bus.isConnected()) {
            s_->ibusConnected = true;
            // The bus is the daemon's own: its socket closing is the daemon's end.
            bus.connect(QString(), u"/org/freedesktop/DBus/Local"_s,
                        u"org.freedesktop.DBus.Local"_s, u"Disconnected"_s, this,
                        SLOT(onIbusGone()));
            bus.connect(QString(), kIbusPath, kIbus, u"GlobalEngineChanged"_s, this,
                        SLOT(onIbusSignal(QDBusMessage)));
            bus.connect(QString(), QString(), kIbusEngine, u"RegisterProperties"_s, this,
                        SLOT(onIbusSignal(QDBusMessage)));
            bus.connect(QString(), QString(), kIbusEngine, u"UpdateProperty"_s, this,
                        SLOT(onIbusSignal(QDBusMessage)));
            readIbusEngine();
        } else {
            QDBusConnection::disconnectFromBus(kIbusConnection);
        }
    }
    publish();
}

void InputMethodWatch::readIbusEngine() {
    QDBusConnection bus(kIbusConnection);
    QDBusMessage get = QDBusMessage::createMethodCall(
        kIbus, kIbusPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kIbus << u"GlobalEngine"_s;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError() || !s_->ibusConnected) return;
        // An IBusEngineDesc: (s a{sv} s ...), its name third.
        const auto desc = structOf(reply.value().variant());
        if (!desc) return;
        QString type, name;
        QVariantMap attachments;
        desc->beginStructure();
        *desc >> type >> attachments >> name;
        desc->endStructure(); // the rest of the description is not needed
        if (name == s_->ibusEngine) return;
        s_->ibusEngine = name;
        s_->ibusHangul.reset();
        publish();
    });
}

std::optional<InputMethodWatch::HangulMode> InputMethodWatch::hangulModeOf(const QDBusMessage& m) {
    if (m.arguments().isEmpty()) return std::nullopt;
    const auto arg = structOf(m.arguments().first());
    if (!arg) return std::nullopt;
    std::vector<Property> properties;
    if (m.member() == u"UpdateProperty") {
        properties.push_back(ibusProperty(*arg));
    } else {
        // An IBusPropList: (s a{sv} av).
        QString type;
        QVariantMap attachments;
        arg->beginStructure();
        *arg >> type >> attachments;
        arg->beginArray();
        while (!arg->atEnd()) {
            QDBusVariant item;
            *arg >> item;
            if (const auto p = structOf(item.variant())) properties.push_back(ibusProperty(*p));
        }
        arg->endArray();
        arg->endStructure();
    }
    for (const Property& p : properties)
        if (p.key == u"InputMode") return HangulMode{p.state == 1, p.symbol};
    return std::nullopt;
}

void InputMethodWatch::onIbusSignal(const QDBusMessage& m) {
    if (m.member() == u"GlobalEngineChanged") {
        const QString name = m.arguments().value(0).toString();
        if (name != s_->ibusEngine) s_->ibusHangul.reset();
        s_->ibusEngine = name;
        publish();
        return;
    }
    if (!isHangulEngine(s_->ibusEngine)) return;
    if (const auto mode = hangulModeOf(m)) {
        s_->ibusHangul = mode;
        publish();
    }
}

} // namespace lark::host
