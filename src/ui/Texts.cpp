#include "ui/Texts.h"

#include "core/AppStore.h"
#include "core/Updater.h"
#include "engine/AppText.h"
#include "platform/Defaults.h"

namespace lark::ui {

QString versionText() {
    return Updater::current() + QStringLiteral(" · ") +
           AppText::localized(QStringLiteral("시험판"));
}

void syncLanguage(const AppStore& store) {
    const QString language = store.preferences().language;
    const QString key = QLatin1String(AppStore::kLanguageKey);
    if (platform::defaults().stringValue(key) != language)
        platform::defaults().setValue(key, language);
}

bool isHangul(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) ||
           (u >= 0x3130 && u <= 0x318F) || (u >= 0xA960 && u <= 0xA97F) ||
           (u >= 0xD7B0 && u <= 0xD7FF);
}

bool containsHangul(const QString& text) {
    for (const QChar c : text)
        if (isHangul(c)) return true;
    return false;
}

QString keepPathsWhole(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    bool inPath = false; // from a slash that starts a word to the next blank
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace())
            inPath = false;
        else if (c == QLatin1Char('/') && (i == 0 || text[i - 1].isSpace()))
            inPath = true;
        out += c;
        const bool joint = c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.');
        if (inPath && joint && i + 1 < text.size() && text[i + 1].isLetterOrNumber())
            out += QChar(0x2060); // WORD JOINER: no line break here
    }
    return out;
}

} // namespace lark::ui
