#include "platform/host/session/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace lark::host {

namespace {

// The process itself and at most nine ancestors, as far as an answer is looked for.
constexpr int kWalkLimit = 10;

QString baseName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// systemd writes a byte that may not stand in a unit name as "\xNN".
QString unescapeUnit(const QString& text) {
    QByteArray out;
    const QByteArray in = text.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int byte = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

std::optional<QString> idFromUnit(const QString& unit) {
    // "snap.<snap>.<app>" then a random part: a UUID (its own dashes) or one word.
    static const QRegularExpression snapUuid(QStringLiteral(
        "^snap\\.([^.]+)\\.([^.]+)[-.][0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"
        "\\.scope$"));
    static const QRegularExpression snapWord(
        QStringLiteral("^snap\\.([^.]+)\\.([^.]+)-[^-.]+\\.scope$"));
    for (const QRegularExpression* snap : {&snapUuid, &snapWord})
        if (const auto m = snap->match(unit); m.hasMatch())
            return m.captured(1) + QLatin1Char('_') + m.captured(2);
    if (!unit.startsWith(QLatin1String("app-"))) return std::nullopt;
    QString rest = unit.mid(4);
    if (rest.endsWith(QLatin1String(".scope"))) {
        rest.chop(6);
        // The last dash-separated part is the random suffix.
        const qsizetype dash = rest.lastIndexOf(QLatin1Char('-'));
        if (dash <= 0) return std::nullopt;
        rest.truncate(dash);
    } else if (rest.endsWith(QLatin1String(".service"))) {
        rest.chop(8);
        if (const qsizetype at = rest.indexOf(QLatin1Char('@')); at >= 0) rest.truncate(at);
    } else {
        return std::nullopt;
    }
    // What is left is "[<launcher>-]<id>"; dashes inside the id are escaped.
    QString id = unescapeUnit(rest.mid(rest.lastIndexOf(QLatin1Char('-')) + 1));
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    if (id.isEmpty()) return std::nullopt;
    return id;
}

// A value of one group of a desktop-style key file.
std::optional<QString> keyFileValue(const QByteArray& text, const QString& group,
                                    const QStringList& keys) {
    std::map<QString, QString> found;
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (!found.count(key)) found[key] = line.mid(eq + 1).trimmed();
    }
    for (const QString& key : keys)
        if (auto it = found.find(key); it != found.end() && !it->second.isEmpty())
            return it->second;
    return std::nullopt;
}

// How an interpreter's command line names what it runs.
struct Interpreter {
    QStringList valueOptions;  // options whose value is the next argument
    QStringList codeOptions;   // options after which the code is inline: nothing to name
    QString moduleOption;      // names a module (python -m) or a class (java -m)
    QString fileOption;        // names the file to run (java -jar, php -f)
    bool firstIsClass = false; // the first plain argument names a class, not a file
};

const Interpreter* interpreterFor(const QString& executableName) {
    static const QRegularExpression versioned(QStringLiteral("^([a-z]+?)[0-9.]*$"));
    const auto m = versioned.match(executableName);
    const QString family = m.hasMatch() ? m.captured(1) : executableName;
    static const Interpreter python{{"-W", "-X", "--check-hash-based-pycs"}, {"-c"}, "-m", {}};
    static const Interpreter shell{{"-o", "+o", "-O", "+O"}, {"-c"}, {}, {}};
    static const Interpreter node{{"-r", "--require", "--input-type", "--import", "--loader"},
                                  {"-e", "--eval", "-p", "--print"},
                                  {},
                                  {}};
    static const Interpreter perl{{}, {"-e", "-E"}, {}, {}};
    static const Interpreter ruby{{"-I", "-r", "-C"}, {"-e"}, {}, {}};
    static const Interpreter java{{"-cp", "-classpath", "--class-path", "-p", "--module-path",
                                   "--add-modules", "--add-opens", "--add-exports"},
                                  {},
                                  "-m",
                                  "-jar",
                                  true};
    static const Interpreter php{{"-d", "-c", "-z"}, {"-r"}, {}, "-f"};
    static const Interpreter plain{{}, {"-e"}, {}, {}};
    static const std::map<QString, const Interpreter*> table = {
        {"python", &python},  {"pypy", &python}, {"sh", &shell},    {"bash", &shell},
        {"dash", &shell},     {"zsh", &shell},   {"ksh", &shell},   {"mksh", &shell},
        {"fish", &shell},     {"node", &node},   {"nodejs", &node}, {"perl", &perl},
        {"ruby", &ruby},      {"java", &java},   {"php", &php},     {"lua", &plain},
        {"luajit", &plain},   {"tclsh", &plain}, {"wish", &plain},  {"gjs", &plain},
        {"osascript", &plain}};
    const auto it = table.find(family);
    return it == table.end() ? nullptr : it->second;
}

} // namespace

std::optional<QString> desktopIdFromCgroup(const QByteArray& cgroup) {
    // The unified hierarchy's line ("0::/…") names the process's own unit last.
    for (const QByteArray& raw : cgroup.split('\n')) {
        if (!raw.startsWith("0::")) continue;
        const QString path = QString::fromUtf8(raw.mid(3)).trimmed();
        const QString unit = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        return idFromUnit(unit);
    }
    return std::nullopt;
}

std::optional<QString> desktopIdFromFlatpakInfo(const QByteArray& info) {
    return keyFileValue(info, QStringLiteral("Application"), {QStringLiteral("name")});
}

bool chromiumRuntime(const QStringList& beside) {
    const bool icu = beside.contains(QLatin1String("icudtl.dat"));
    const bool snapshot = beside.contains(QLatin1String("v8_context_snapshot.bin")) ||
                          beside.contains(QLatin1String("snapshot_blob.bin"));
    const bool pak = beside.contains(QLatin1String("resources.pak")) ||
                     beside.contains(QLatin1String("chrome_100_percent.pak"));
    return icu && snapshot && pak;
}

Program programOf(const ProcessFacts& facts, const ProcessSource& source) {
    QString executable = facts.executable;
    if (executable.isEmpty() && !facts.arguments.isEmpty())
        executable = source.resolve(facts.workingDirectory, facts.arguments.first());
    const QString exeName = baseName(executable);
    Program own{executable.isEmpty() ? facts.kernelName : executable,
                exeName.isEmpty() ? facts.kernelName : exeName, false};
    const Interpreter* in = interpreterFor(exeName);
    if (!in) return own;
    const QStringList& args = facts.arguments;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool last = i + 1 >= args.size();
        if (a == QLatin1String("--")) {
            if (last) return own;
            return Program{source.resolve(facts.workingDirectory, args[i + 1]),
                           baseName(args[i + 1]), true};
        }
        if (!in->fileOption.isEmpty() && a == in->fileOption) {
            if (last) return own;
            return Program{source.resolve(facts.workingDirectory, args[i + 1]),
                           baseName(args[i + 1]), true};
        }
        if (!in->moduleOption.isEmpty() && a == in->moduleOption) {
            if (last) return own;
            return Program{executable + QLatin1Char(' ') + a + QLatin1Char(' ') + args[i + 1],
                           args[i + 1], true};
        }
        if (in->codeOptions.contains(a)) return own;
        if (in->valueOptions.contains(a)) {
            ++i;
            continue;
        }
        if (a.startsWith(QLatin1Char('-')) || a.startsWith(QLatin1Char('+'))) {
            // "-c…" glued to its code, as in "python3 -cprint(1)".
            for (const QString& code : in->codeOptions)
                if (code.size() == 2 && a.startsWith(code)) return own;
            continue;
        }
        if (in->firstIsClass) return Program{executable + QLatin1Char(' ') + a, a, true};
        return Program{source.resolve(facts.workingDirectory, a), baseName(a), true};
    }
    return own;
}

platform::ProcessOwner IdentityResolver::owner(int32_t pid,
                                               const std::map<int32_t, QString>& windowClasses,
                                               const QString& language) const {
    platform::ProcessOwner out;
    std::optional<Program> asking;
    int32_t p = pid;
    for (int examined = 1; examined <= kWalkLimit; ++examined) {
        const auto facts = source_.facts(p);
        if (!facts) break;
        const Program program = programOf(*facts, source_);
        if (!asking) asking = program;
        std::optional<QString> desktopId = desktopIdFromCgroup(facts->cgroup);
        if (!desktopId) desktopId = desktopIdFromFlatpakInfo(facts->flatpakInfo);
        const auto window = windowClasses.find(p);
        const bool hasWindow = window != windowClasses.end() && !window->second.isEmpty();
        // The nearest process the user would name: one the desktop started from a desktop
        // file, one with a window of its own, or a script (a terminal's window would
        // otherwise own every script run in it, and one answer would cover them all).
        if (desktopId || hasWindow || program.script) {
            std::optional<QString> name;
            if (desktopId) {
                name = desktop_.name(*desktopId, language);
                out.aliases << *desktopId;
            }
            if (hasWindow) {
                if (!name) name = window->second;
                out.aliases << window->second;
            }
            if (!name) name = program.name;
            out.appId = desktopId.value_or(program.id);
            out.appName = name;
            out.aliases << *name << program.name << baseName(facts->executable);
            out.aliases.removeAll(QString());
            out.aliases.removeDuplicates();
            out.processId = asking->id;
            out.processName = asking->name;
            return out;
        }
        if (facts->parentPid < 2 || facts->parentPid == p) break;
        p = facts->parentPid;
    }
    if (asking) {
        out.processId = asking->id;
        out.processName = asking->name;
        out.aliases << asking->name;
    }
    return out;
}

bool IdentityResolver::chromiumFamily(int32_t pid) const {
    const auto facts = source_.facts(pid);
    if (!facts) return false;
    if (!facts->executable.isEmpty() &&
        chromiumRuntime(source_.besideExecutable(pid, facts->executable)))
        return true;
    // Where the folder cannot be read, the browsers' own executables still tell.
    static const QStringList browsers = {
        "chromium", "chromium-browser", "chrome",      "google-chrome", "msedge", "microsoft-edge",
        "brave",    "brave-browser",    "vivaldi-bin", "vivaldi"};
    return browsers.contains(baseName(facts->executable));
}

// --- the real /proc

std::optional<ProcessFacts> ProcSource::facts(int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    const QString dir = QStringLiteral("/proc/%1/").arg(pid);
    auto read = [&](const char* leaf, qint64 cap) -> std::optional<QByteArray> {
        QFile f(dir + QLatin1String(leaf));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return f.read(cap);
    };
    const auto stat = read("stat", 4096);
    if (!stat || stat->isEmpty()) return std::nullopt;
    ProcessFacts f;
    // The name sits in parentheses and may hold both: fields count from the last ')'.
    const qsizetype close = stat->lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat->mid(close + 1).simplified().split(' ');
    if (fields.size() < 2) return std::nullopt;
    f.parentPid = fields[1].toInt();
    f.kernelName = QString::fromUtf8(read("comm", 256).value_or(QByteArray()).trimmed());
    f.executable = QFileInfo(dir + QStringLiteral("exe")).symLinkTarget();
    if (f.executable.endsWith(QLatin1String(" (deleted)"))) f.executable.chop(10);
    for (const QByteArray& a : read("cmdline", 64 * 1024).value_or(QByteArray()).split('\0'))
        if (!a.isEmpty()) f.arguments << QString::fromUtf8(a);
    f.workingDirectory = QFileInfo(dir + QStringLiteral("cwd")).symLinkTarget();
    f.cgroup = read("cgroup", 16 * 1024).value_or(QByteArray());
    // Through the process's own root: a Flatpak's files as the process sees them.
    QFile info(dir + QStringLiteral("root/.flatpak-info"));
    if (info.open(QIODevice::ReadOnly)) f.flatpakInfo = info.read(64 * 1024);
    return f;
}

QStringList ProcSource::besideExecutable(int32_t pid, const QString& executable) const {
    const QString folder = QStringLiteral("/proc/%1/root").arg(pid) + QFileInfo(executable).path();
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
}

QString ProcSource::resolve(const QString& base, const QString& path) const {
    const QString absolute = QDir::isAbsolutePath(path) ? path : base + QLatin1Char('/') + path;
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical;
}

// --- desktop files

XdgDesktopNames::XdgDesktopNames() {
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = home + QStringLiteral("/.local/share");
    QStringList dirs{dataHome};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) dirs << d;
    dirs << dataHome + QStringLiteral("/flatpak/exports/share")
         << QStringLiteral("/var/lib/flatpak/exports/share");
    for (const QString& d : dirs)
        folders_ << d + QStringLiteral("/applications");
    folders_ << QStringLiteral("/var/lib/snapd/desktop/applications");
    folders_.removeDuplicates();
}

std::optional<QString> XdgDesktopNames::name(const QString& id, const QString& language) const {
    if (id.isEmpty() || id.contains(QLatin1Char('/'))) return std::nullopt;
    for (const QString& folder : folders_) {
        QFile f(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // The first file found is the one the desktop uses, even without a name.
        return keyFileValue(f.read(256 * 1024), QStringLiteral("Desktop Entry"),
                            {QStringLiteral("Name[%1]").arg(language), QStringLiteral("Name")});
    }
    return std::nullopt;
}

} // namespace lark::host
