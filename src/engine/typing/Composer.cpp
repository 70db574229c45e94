#include "engine/typing/Composer.h"

#include <map>
#include <utility>

#include <QHash>
#include <QStringList>

#include "platform/Keyboard.h"

using namespace Qt::StringLiterals;

namespace lark {

namespace {

// Every jamo here is a Hangul Compatibility Jamo (U+3131-U+3163).

const std::map<uint16_t, std::pair<QString, QString>>& jamoTable() {
    static const std::map<uint16_t, std::pair<QString, QString>> t = {
        {12, {u"ㅂ"_s, u"ㅃ"_s}}, {13, {u"ㅈ"_s, u"ㅉ"_s}}, {14, {u"ㄷ"_s, u"ㄸ"_s}},
        {15, {u"ㄱ"_s, u"ㄲ"_s}}, {17, {u"ㅅ"_s, u"ㅆ"_s}}, {16, {u"ㅛ"_s, u"ㅛ"_s}},
        {32, {u"ㅕ"_s, u"ㅕ"_s}}, {34, {u"ㅑ"_s, u"ㅑ"_s}}, {31, {u"ㅐ"_s, u"ㅒ"_s}},
        {35, {u"ㅔ"_s, u"ㅖ"_s}}, {0, {u"ㅁ"_s, u"ㅁ"_s}},  {1, {u"ㄴ"_s, u"ㄴ"_s}},
        {2, {u"ㅇ"_s, u"ㅇ"_s}},  {3, {u"ㄹ"_s, u"ㄹ"_s}},  {5, {u"ㅎ"_s, u"ㅎ"_s}},
        {4, {u"ㅗ"_s, u"ㅗ"_s}},  {38, {u"ㅓ"_s, u"ㅓ"_s}}, {40, {u"ㅏ"_s, u"ㅏ"_s}},
        {37, {u"ㅣ"_s, u"ㅣ"_s}}, {6, {u"ㅋ"_s, u"ㅋ"_s}},  {7, {u"ㅌ"_s, u"ㅌ"_s}},
        {8, {u"ㅊ"_s, u"ㅊ"_s}},  {9, {u"ㅍ"_s, u"ㅍ"_s}},  {11, {u"ㅠ"_s, u"ㅠ"_s}},
        {45, {u"ㅜ"_s, u"ㅜ"_s}}, {46, {u"ㅡ"_s, u"ㅡ"_s}},
    };
    return t;
}

QStringList splitChars(const QString& s) {
    QStringList out;
    for (QChar ch : s)
        out << QString(ch);
    return out;
}

// Initials, medials and finals in the order of the Unicode syllable block.
const QStringList& cho() {
    static const QStringList t = splitChars(u"ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ"_s);
    return t;
}

const QStringList& jung() {
    static const QStringList t = splitChars(u"ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅘㅙㅚㅛㅜㅝㅞㅟㅠㅡㅢㅣ"_s);
    return t;
}

// Index 0 is "no final". The doubled ㄸ ㅃ ㅉ never close a syllable.
const QStringList& jong() {
    static const QStringList t =
        QStringList{QString()} +
        splitChars(u"ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ"_s);
    return t;
}

// First vowel followed by second vowel -> compound vowel.
const QHash<QString, QString>& vowelPairs() {
    static const QHash<QString, QString> t = {
        {u"ㅗㅏ"_s, u"ㅘ"_s}, {u"ㅗㅐ"_s, u"ㅙ"_s}, {u"ㅗㅣ"_s, u"ㅚ"_s}, {u"ㅜㅓ"_s, u"ㅝ"_s},
        {u"ㅜㅔ"_s, u"ㅞ"_s}, {u"ㅜㅣ"_s, u"ㅟ"_s}, {u"ㅡㅣ"_s, u"ㅢ"_s},
    };
    return t;
}

// First final followed by the next consonant -> compound final.
const QHash<QString, QString>& finalPairs() {
    static const QHash<QString, QString> t = {
        {u"ㄱㅅ"_s, u"ㄳ"_s}, {u"ㄴㅈ"_s, u"ㄵ"_s}, {u"ㄴㅎ"_s, u"ㄶ"_s}, {u"ㄹㄱ"_s, u"ㄺ"_s},
        {u"ㄹㅁ"_s, u"ㄻ"_s}, {u"ㄹㅂ"_s, u"ㄼ"_s}, {u"ㄹㅅ"_s, u"ㄽ"_s}, {u"ㄹㅌ"_s, u"ㄾ"_s},
        {u"ㄹㅍ"_s, u"ㄿ"_s}, {u"ㄹㅎ"_s, u"ㅀ"_s}, {u"ㅂㅅ"_s, u"ㅄ"_s},
    };
    return t;
}

// Compound vowel -> its first vowel.
const QHash<QString, QString>& splitVowel() {
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> out;
        for (auto it = vowelPairs().begin(); it != vowelPairs().end(); ++it)
            out.insert(it.value(), it.key().left(1));
        return out;
    }();
    return t;
}

// Compound final -> (first consonant, second consonant).
const QHash<QString, std::pair<QString, QString>>& splitFinal() {
    static const QHash<QString, std::pair<QString, QString>> t = [] {
        QHash<QString, std::pair<QString, QString>> out;
        for (auto it = finalPairs().begin(); it != finalPairs().end(); ++it)
            out.insert(it.value(), {it.key().left(1), it.key().mid(1, 1)});
        return out;
    }();
    return t;
}

} // namespace

std::optional<QString> Composer::jamoKeys(uint16_t code, bool shift) {
    const auto& t = jamoTable();
    auto it = t.find(code);
    if (it == t.end()) return std::nullopt;
    return shift ? it->second.second : it->second.first;
}

bool Composer::koreanActive() const {
    using Hangul = platform::InputSource::Hangul;
    const platform::InputSource source = platform::keyboard().inputSource();
    switch (source.hangul) {
    case Hangul::on:
        return true;
    case Hangul::off:
        return false;
    case Hangul::unreadable:
        return ownHangul_;
    case Hangul::none:
        // An input method with another engine types what that engine types: not Hangul.
        return !source.inputMethod && ownHangul_;
    }
    return false;
}

namespace {

bool ownSwitchDecides(const platform::InputSource& source) {
    using Hangul = platform::InputSource::Hangul;
    return source.hangul == Hangul::unreadable ||
           (source.hangul == Hangul::none && !source.inputMethod);
}

} // namespace

QString Composer::inputSourceName() const {
    const platform::InputSource source = platform::keyboard().inputSource();
    if (!ownSwitchDecides(source)) return source.name;
    return source.name + (ownHangul_ ? u" (한)"_s : u" (A)"_s);
}

bool Composer::hangulKey() {
    reset();
    // While an input method decides, the key switches that input method, not a state of ours
    // that would be stale when the own switch next takes over.
    if (ownSwitchDecides(platform::keyboard().inputSource())) ownHangul_ = !ownHangul_;
    return koreanActive();
}

void Composer::inputSourceChanged() {
    reset();
    const platform::InputSource source = platform::keyboard().inputSource();
    const bool own = ownSwitchDecides(source);
    // An input method that starts begins in Latin (ibus-hangul until it tells its mode), and
    // one that ends leaves no Hangul state behind.
    if (own && (!ownDecided_ || source.inputMethod != ownForInputMethod_)) ownHangul_ = false;
    ownDecided_ = own;
    ownForInputMethod_ = source.inputMethod;
}

bool Composer::inputMethodDecides() const {
    const platform::InputSource source = platform::keyboard().inputSource();
    return source.inputMethod && !ownSwitchDecides(source);
}

QString Composer::render() const {
    if (c_ && v_) {
        const auto i = cho().indexOf(*c_);
        const auto m = jung().indexOf(*v_);
        const auto t = f_ ? jong().indexOf(*f_) : 0;
        return QString(QChar(char16_t(0xAC00 + (i * 21 + m) * 28 + t)));
    }
    if (v_) return *v_;
    if (c_) return *c_;
    return {};
}

std::vector<Composer::Edit> Composer::redraw() {
    const QString s = render();
    std::vector<Edit> edits;
    if (shown_ >= 1) edits.push_back(Edit::backspace(shown_));
    if (!s.isEmpty()) edits.push_back(Edit::insert(s));
    shown_ = s.isEmpty() ? 0 : 1;
    return edits;
}

void Composer::reset() {
    c_.reset();
    v_.reset();
    f_.reset();
    shown_ = 0;
}

std::vector<Composer::Edit> Composer::feed(const QString& jamo) {
    if (jamo.isEmpty()) return {};
    if (jung().contains(jamo)) return feedVowel(jamo);
    return feedConsonant(jamo);
}

std::vector<Composer::Edit> Composer::feedVowel(const QString& j) {
    if (c_ && !v_) {
        v_ = j;
    } else if (v_ && !f_ && vowelPairs().contains(*v_ + j)) {
        v_ = vowelPairs().value(*v_ + j);
    } else if (f_) {
        // A vowel after a closed syllable takes the final (or the second half of a compound
        // final) as the initial of the next syllable.
        QString carried;
        auto split = splitFinal().constFind(*f_);
        if (split != splitFinal().constEnd()) {
            f_ = split->first;
            carried = split->second;
        } else {
            carried = *f_;
            f_.reset();
        }
        std::vector<Edit> edits = redraw();
        reset();
        c_ = carried;
        v_ = j;
        for (Edit& e : redraw())
            edits.push_back(std::move(e));
        return edits;
    } else {
        if (c_ || v_) reset();
        v_ = j;
    }
    return redraw();
}

std::vector<Composer::Edit> Composer::feedConsonant(const QString& j) {
    if (c_ && v_ && !f_ && jong().contains(j)) {
        f_ = j;
    } else if (f_ && finalPairs().contains(*f_ + j)) {
        f_ = finalPairs().value(*f_ + j);
    } else {
        if (c_ || v_) reset();
        if (!cho().contains(j)) {
            // Not a key's jamo (a compound final or anything else) cannot start a syllable:
            // type it as it is rather than draw a wrong syllable or drop it.
            return {Edit::insert(j)};
        }
        c_ = j;
    }
    return redraw();
}

std::optional<std::vector<Composer::Edit>> Composer::backspace() {
    if (!c_ && !v_) return std::nullopt;
    if (f_) {
        auto split = splitFinal().constFind(*f_);
        if (split != splitFinal().constEnd())
            f_ = split->first;
        else
            f_.reset();
    } else if (v_) {
        auto first = splitVowel().constFind(*v_);
        if (first != splitVowel().constEnd())
            v_ = *first;
        else
            v_.reset();
    } else {
        c_.reset();
    }
    return redraw();
}

std::optional<QString> Composer::translate(uint16_t code, bool shift, bool option, bool caps) {
    uint32_t modifiers = 0;
    if (shift) modifiers += platform::keyMod::shift;
    if (caps) modifiers += platform::keyMod::capsLock;
    if (option) modifiers += platform::keyMod::option;
    const std::optional<QString> text =
        platform::keyboard().translate(code, modifiers, deadKeyState_);
    if (!text) return std::nullopt;
    if (text->isEmpty()) {
        if (deadKeyState_ != 0) return QString();
        return std::nullopt;
    }
    const char32_t first = text->at(0).isHighSurrogate() && text->size() > 1
                               ? QChar::surrogateToUcs4(text->at(0), text->at(1))
                               : text->at(0).unicode();
    if (first < 32 || first == 127) return std::nullopt;
    return text;
}

} // namespace lark
