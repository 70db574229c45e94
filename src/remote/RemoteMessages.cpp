// What a phone's messages do: pairing, then pointer actions on the phone's own cursor and
// typing through the typing queue into the window that cursor last pressed into.
#include <algorithm>
#include <cmath>
#include <utility>

#include <QJsonArray>
#include <QTextBoundaryFinder>

#include "engine/Color.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/Screens.h"
#include "engine/typing/KeyCodes.h"
#include "engine/typing/TypeQueue.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "remote/Remote.h"

namespace lark {

namespace {

constexpr double kMaxStep = 4000;
constexpr double kMaxCoord = 100000;
constexpr int kMaxNameLength = 10;
constexpr int kMaxTextLength = 500;
constexpr int kMaxKeyRepeat = 50;

int graphemes(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString firstGraphemes(const QString& s, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return s.left(end);
}

// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool isDirectionControl(char16_t u) {
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// Format characters that take no room (zero-width spaces and joiners, word joiners, the
// byte-order mark, the soft hyphen, invisible operators, tags ...) and the Hangul fillers,
// which show as blank letters.
bool isInvisible(char32_t u) {
    if (u == 0x115F || u == 0x1160 || u == 0x3164 || u == 0xFFA0 || u == 0x034F || u == 0x180E)
        return true;
    return QChar::category(u) == QChar::Other_Format;
}

// Emoji and the marks that dress them, as far as a joiner may stand between them.
bool isPictograph(char32_t u) {
    return (u >= 0x1F000 && u <= 0x1FAFF) || (u >= 0x2600 && u <= 0x27BF) || u == 0xFE0F;
}

double number(const QJsonValue& v, double limit) {
    if (!v.isDouble()) return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return 0;
    return std::clamp(d, -limit, limit);
}

double num(const QJsonValue& v) {
    return number(v, kMaxStep);
}

double coord(const QJsonValue& v) {
    return number(v, kMaxCoord);
}

// A JSON number that is a whole number an int can hold; a fraction is not an integer.
std::optional<int> integer(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2147483647.0) return std::nullopt;
    return static_cast<int>(d);
}

MouseButton button(const QJsonValue& v) {
    const auto n = integer(v);
    if (n == 1) return MouseButton::right;
    if (n == 2) return MouseButton::center;
    return MouseButton::left;
}

uint64_t flags(const QJsonValue& v) {
    uint64_t out = 0;
    if (!v.isArray()) return out;
    for (const QJsonValue& name : v.toArray()) {
        const QString s = name.toString();
        if (s == QLatin1String("shift")) out |= platform::flag::shift;
        if (s == QLatin1String("cmd")) out |= platform::flag::command;
        if (s == QLatin1String("opt")) out |= platform::flag::option;
        if (s == QLatin1String("ctrl")) out |= platform::flag::control;
    }
    return out;
}

} // namespace

QString Remote::unreachableText(platform::Reach reach) {
    if (reach == platform::Reach::noDesktop)
        return QStringLiteral("이 Wayland 세션에서는 다른 앱의 창에 닿지 못해요");
    return QStringLiteral("여기는 닿지 못해요 · Wayland 앱의 창이나 바탕화면");
}

QString Remote::phoneName(const QJsonValue& value) {
    QString name = value.toString();
    // A name reaches the log and the cursor's tag: no line breaks or terminal controls there,
    // nor the marks that turn the direction of what follows them.
    for (QChar& c : name) {
        const auto cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line ||
            cat == QChar::Separator_Paragraph || isDirectionControl(c.unicode()))
            c = QLatin1Char(' ');
    }
    // Nor what shows as nothing: two phones would show one name, "Pixel" and "Pix\u200Bel".
    QList<char32_t> visible;
    const QList<uint> all = name.toUcs4();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char32_t u = all[i];
        // A joiner between two pictures makes them one (👩‍💻): that one shows.
        const bool joinsPictures = u == 0x200D && !visible.isEmpty() &&
                                   isPictograph(visible.last()) && i + 1 < all.size() &&
                                   isPictograph(all[i + 1]);
        if (joinsPictures || !isInvisible(u)) visible << u;
    }
    name = QString::fromUcs4(visible.constData(), visible.size());
    name = name.trimmed();
    if (name.isEmpty()) return QStringLiteral("휴대폰");
    return firstGraphemes(name, kMaxNameLength);
}

bool Remote::coalesceMove(const QJsonObject& message, Client& client) {
    if (message.value(QLatin1String("t")).toString() != QLatin1String("move") ||
        !pairedCursor(client))
        return false;
    client.moveX += num(message.value(QLatin1String("dx")));
    client.moveY += num(message.value(QLatin1String("dy")));
    client.movePending = true;
    return true;
}

void Remote::flushMove(Client& client) {
    if (!client.movePending) return;
    client.movePending = false;
    const double dx = std::exchange(client.moveX, 0.0), dy = std::exchange(client.moveY, 0.0);
    if (const auto c = pairedCursor(client)) c->moveTo({c->pos().x + dx, c->pos().y + dy});
}

int Remote::takeTypingSteps(Client& client, int wanted) {
    const double now = platform::clock().uptime();
    if (client.typingAt >= 0)
        client.typingTokens =
            std::min(kTypingBurst, client.typingTokens + (now - client.typingAt) * kTypingRate);
    client.typingAt = now;
    const int granted = std::clamp(static_cast<int>(client.typingTokens), 0, wanted);
    client.typingTokens -= granted;
    if (granted < wanted) {
        client.typingDropped += wanted - granted;
    } else if (granted > 0) {
        logTypingDrops(client);
    }
    return granted;
}

void Remote::logTypingDrops(Client& client) {
    if (client.typingDropped == 0) return;
    log(QStringLiteral("휴대폰 입력이 너무 빨라 %1개 버림 ").arg(client.typingDropped) +
        client.endpoint);
    client.typingDropped = 0;
}

std::shared_ptr<VCursor> Remote::pairedCursor(const Client& client) const {
    if (!client.cursorID) return nullptr;
    return hub_.find(*client.cursorID);
}

void Remote::pair(const QJsonObject& message, Client& client) {
    const QJsonValue token = message.value(QLatin1String("token"));
    if (message.value(QLatin1String("t")).toString() != QLatin1String("auth") ||
        !token.isString() || !tokenMatches(token.toString())) {
        send({{QStringLiteral("t"), QStringLiteral("denied")}}, client);
        if (client.cursorID) {
            hub_.remove(*client.cursorID);
            client.cursorID.reset();
        }
        drop(client);
        return;
    }
    ++seq_;
    const QString name = phoneName(message.value(QLatin1String("name")));
    client.cursorID = QStringLiteral("remote-") + QString::number(seq_);
    const auto c = hub_.ensure(*client.cursorID, name);
    send({{QStringLiteral("t"), QStringLiteral("ok")},
          {QStringLiteral("color"), hexString(c->color)},
          {QStringLiteral("name"), name},
          {QStringLiteral("displays"), static_cast<int>(Screens::displays().size())}},
         client);
    log(QStringLiteral("휴대폰 연결 ") + name + QLatin1Char(' ') + client.endpoint);
    changed();
}

void Remote::handle(const QJsonObject& message, Client& client) {
    const auto c = pairedCursor(client);
    if (!c) {
        pair(message, client);
        return;
    }
    const QString t = message.value(QLatin1String("t")).toString();
    auto where = [&] {
        send({{QStringLiteral("t"), QStringLiteral("where")},
              {QStringLiteral("app"), c->target() ? c->target()->app : QString()}},
             client);
    };
    auto value = [&](const char* key) { return message.value(QLatin1String(key)); };
    // A press or a scroll that cannot land is not made, and the phone is told why.
    auto unreachable = [&] {
        const platform::Reach reach = Injector::reach(c->pos());
        if (reach == platform::Reach::yes) return false;
        send({{QStringLiteral("t"), QStringLiteral("unreachable")},
              {QStringLiteral("message"), unreachableText(reach)}},
             client);
        return true;
    };

    if (t == QLatin1String("move")) {
        const Point p = c->pos();
        c->moveTo({p.x + num(value("dx")), p.y + num(value("dy"))});
    } else if (t == QLatin1String("to")) {
        c->moveTo({coord(value("x")), coord(value("y"))});
    } else if (t == QLatin1String("click")) {
        if (unreachable()) return;
        const MouseButton b = button(value("b"));
        const int n = std::clamp(integer(value("n")).value_or(1), 1, 3);
        c->press(b, n, flags(value("mods")));
        c->release(b);
        where();
    } else if (t == QLatin1String("down")) {
        if (unreachable()) return;
        // The page counts the press by its fingers' times, however late it arrives; a page
        // that sends no count leaves it to the cursor.
        std::optional<int64_t> n;
        if (const auto given = integer(value("n"))) n = std::clamp(*given, 1, 3);
        c->press(button(value("b")), n, flags(value("mods")));
        where();
    } else if (t == QLatin1String("up")) {
        c->release(button(value("b")));
    } else if (t == QLatin1String("scroll")) {
        if (unreachable()) return;
        c->scroll(num(value("dx")), num(value("dy")));
    } else if (t == QLatin1String("display")) {
        hub_.moveToNextDisplay(*c);
    } else if (t == QLatin1String("text")) {
        const QJsonValue s = value("s");
        if (!s.isString() || !c->target()) return;
        const int length = graphemes(s.toString());
        if (length < 1 || length > kMaxTextLength) return;
        if (takeTypingSteps(client, 1) < 1) return;
        typing_.push(TypeQueue::Text{s.toString()}, *c->target(), c->id());
    } else if (t == QLatin1String("key")) {
        key(message, client, *c);
    } else if (t == QLatin1String("shortcut")) {
        static const QStringList letters{"c", "v", "x", "z", "a"};
        const QJsonValue k = value("k");
        if (!k.isString() || !letters.contains(k.toString()) || !c->target()) return;
        if (takeTypingSteps(client, 1) < 1) return;
        typing_.push(TypeQueue::Shortcut{k.toString(), value("shift").toBool(false)}, *c->target(),
                     c->id());
    } else if (t == QLatin1String("peek")) {
        const auto w = Injector::window(c->pos());
        send({{QStringLiteral("t"), QStringLiteral("peek")},
              {QStringLiteral("app"), w ? w->app : QString()},
              {QStringLiteral("title"), w ? w->title : QString()},
              {QStringLiteral("x"), c->pos().x},
              {QStringLiteral("y"), c->pos().y}},
             client);
    } else if (t == QLatin1String("where")) {
        where();
    }
}

void Remote::key(const QJsonObject& message, Client& client, VCursor& c) {
    const QJsonValue k = message.value(QLatin1String("k"));
    if (!k.isString() || !KeyCodes::named().contains(k.toString())) return;
    if (!c.target()) return;
    const Target target = *c.target();
    const int n =
        std::clamp(integer(message.value(QLatin1String("n"))).value_or(1), 1, kMaxKeyRepeat);
    const QJsonValue mods = message.value(QLatin1String("mods"));
    const bool shift =
        mods.isArray() && mods.toArray().contains(QJsonValue(QStringLiteral("shift")));
    if (k.toString() == QLatin1String("backspace")) {
        if (takeTypingSteps(client, 1) < 1) return;
        typing_.push(TypeQueue::Backspace{n}, target, c.id());
        return;
    }
    // Each press is its own step; a full queue drops (and logs) the ones that do not fit.
    const int granted = takeTypingSteps(client, n);
    for (int i = 0; i < granted; ++i)
        typing_.push(TypeQueue::Key{k.toString(), shift}, target, c.id());
}

} // namespace lark
