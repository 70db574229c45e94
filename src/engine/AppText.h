#pragma once
#include <QString>
#include <QStringList>
#include <type_traits>

namespace lark {

// Interface texts. Every text is written in the code as its Korean source, which is also the
// key of its translation in the current language's table ("<lang>.lproj/Localizable.json" in
// the resource bundle: one JSON object, Korean text -> translation).
class AppText {
public:
    // "en" when the user default "Larkspindle.uiLanguage" is exactly "en", else "ko".
    // Read on every call, so a change applies to the next text looked up.
    static QString languageCode();
    // The translation of `key` in the current language, or `key` itself. The table is read
    // once and kept until the language or the bundle changes.
    static QString localized(const QString& key);
};

// The text's translation with "{0}", "{1}"... replaced by the arguments' text. Placeholders
// without an argument stay; replaced text is not scanned again.
QString LF(const QString& key, const QStringList& args);

namespace detail {
inline QString argText(const QString& s) {
    return s;
}
inline QString argText(const char* s) {
    return QString::fromUtf8(s);
}
template <class T>
requires std::is_integral_v<T> QString argText(T v) {
    return QString::number(v);
}
inline QString argText(double v) {
    return QString::number(v);
}
} // namespace detail

template <class... Args> QString LF(const QString& key, const Args&... args) {
    return LF(key, QStringList{detail::argText(args)...});
}

} // namespace lark
