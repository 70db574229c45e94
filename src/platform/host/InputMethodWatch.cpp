#include "platform/host/InputMethodWatch.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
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
        session.interface()->asyncCall(
            u"AddMatch"_s, u"type='signal',sender='org.fcitx.Fcitx5',"
                           "interface='org.fcitx.Fcitx.InputContext1',member='CurrentIM',"
                           "eavesdrop='true'"_s);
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
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            kFcitx, u"/controller"_s, kFcitxController, u"CurrentInputMethod"_s)),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, read](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                --s_->fcitxInFlight;
                if (read != s_->fcitxReads || !s_->fcitx) return;
                QDBusPendingReply<QString> method = *w;
                if (method.isError()) return;
                // No client focused for a moment (a grab of a key moves the focus, and each
                // key of the modes is grabbed): that says nothing of the mode, and fcitx5 goes
                // on answering for the client focused last once that one has had the focus.
                if (method.value().isEmpty() && !s_->fcitxMethod.isEmpty()) return;
                s_->fcitxMethod = method.value();
                publish();
            });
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
