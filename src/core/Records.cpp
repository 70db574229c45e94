#include "core/Records.h"

#include <cmath>

#include "engine/AppText.h"
#include "engine/JsonRecord.h"
#include "platform/Clock.h"

namespace lark {

double referenceDateFromUnix(double secondsSince1970) {
    return secondsSince1970 - platform::kReferenceDateOffset;
}

double unixFromReferenceDate(double secondsSince2001) {
    return secondsSince2001 + platform::kReferenceDateOffset;
}

double referenceDateNow() {
    return referenceDateFromUnix(platform::clock().now());
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text) {
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex) return std::nullopt;
    }
    return QUuid::fromString(text);
}

namespace {

// A UUID field: a string in the strict form, else the record fails at that key.
QUuid uuidField(JsonRecord::Reader& in, const QString& key) {
    const QString text = in.string(key);
    if (!in.ok()) return {};
    const auto id = uuidFromText(text);
    if (!id) in.fail(key);
    return id.value_or(QUuid());
}

} // namespace

std::nullopt_t recordFailed(const JsonRecord::Reader& in, QString* failedKey) {
    if (failedKey) *failedKey = in.failedKey();
    return std::nullopt;
}

// ---- CursorSlot

const std::array<QColor, 5>& CursorSlot::palette() {
    static const std::array<QColor, 5> colors{
        QColor::fromRgbF(0.91f, 0.29f, 0.56f),
        QColor::fromRgbF(0.42f, 0.47f, 0.86f),
        QColor::fromRgbF(0.25f, 0.65f, 0.56f),
        QColor(255, 149, 0),  // the system orange
        QColor(175, 82, 222), // the system purple
    };
    return colors;
}

QString CursorSlot::shownName() const {
    if (!defaultNameKey) return name;
    if (defaultNameNumber) return LF(*defaultNameKey, *defaultNameNumber);
    return AppText::localized(*defaultNameKey);
}

QByteArray CursorSlot::toJson() const {
    JsonRecord::Writer out;
    out.add("id", uuidText(id))
        .add("name", name)
        .add("skinID", skinID)
        .add("colorIndex", colorIndex)
        .add("display", display)
        .add("target", target);
    if (defaultNameKey) out.add("defaultNameKey", *defaultNameKey);
    if (defaultNameNumber) out.add("defaultNameNumber", *defaultNameNumber);
    if (engineID) out.add("engineID", *engineID);
    return out.toJson();
}

std::optional<CursorSlot> CursorSlot::fromJson(const QJsonObject& object, QString* failedKey) {
    JsonRecord::Reader in(object);
    CursorSlot s;
    s.id = uuidField(in, "id");
    s.name = in.string("name");
    s.skinID = in.integer("skinID");
    s.colorIndex = in.integer("colorIndex");
    s.display = in.string("display");
    s.target = in.string("target");
    s.defaultNameKey = in.optionalString("defaultNameKey");
    s.defaultNameNumber = in.optionalInteger("defaultNameNumber");
    s.engineID = in.optionalString("engineID");
    if (!in.ok()) return recordFailed(in, failedKey);
    return s;
}

// ---- ChatMessage

std::optional<QByteArray> ChatMessage::toJson() const {
    if (!std::isfinite(date)) return std::nullopt;
    JsonRecord::Writer out;
    out.add("id", uuidText(id))
        .add("text", text)
        .add("channel", channel)
        .add("isUser", isUser)
        .add("date", date);
    if (localizationKey) out.add("localizationKey", *localizationKey);
    return out.toJson();
}

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonObject& object, QString* failedKey) {
    JsonRecord::Reader in(object);
    ChatMessage m;
    m.id = uuidField(in, "id");
    m.text = in.string("text");
    m.channel = in.string("channel");
    m.isUser = in.boolean("isUser");
    m.date = in.number("date");
    m.localizationKey = in.optionalString("localizationKey");
    if (!in.ok()) return recordFailed(in, failedKey);
    return m;
}

// ---- AppPage

const std::array<AppPage, 7>& allAppPages() {
    static const std::array<AppPage, 7> pages{
        AppPage::overview, AppPage::monitor,  AppPage::agents,  AppPage::chat,
        AppPage::library,  AppPage::displays, AppPage::settings};
    return pages;
}

QString appPageRaw(AppPage page) {
    switch (page) {
    case AppPage::overview:
        return QStringLiteral("내 커서");
    case AppPage::monitor:
        return QStringLiteral("관제");
    case AppPage::agents:
        return QStringLiteral("AI 커서");
    case AppPage::chat:
        return QStringLiteral("대화");
    case AppPage::library:
        return QStringLiteral("보관함");
    case AppPage::displays:
        return QStringLiteral("모니터");
    case AppPage::settings:
        return QStringLiteral("설정");
    }
    return {};
}

std::optional<AppPage> appPageFromRaw(const QString& raw) {
    for (AppPage page : allAppPages())
        if (appPageRaw(page) == raw) return page;
    return std::nullopt;
}

} // namespace lark
