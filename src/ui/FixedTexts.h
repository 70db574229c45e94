#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace lark::ui {

// The fixed texts of a screen, each kept with its text key, so a language switch relabels the
// screen in place.
class FixedTexts {
public:
    // Remembers `object` (a label, a button or a form section's header) under `key` and
    // returns it.
    template <class T> T* add(T* object, const QString& key) {
        entries_ << qMakePair(static_cast<QObject*>(object), key);
        return object;
    }
    template <class T> T* add(T* object, const char* key) {
        return add(object, QString::fromUtf8(key));
    }
    // Shows every text in the interface language.
    void apply() const;

private:
    QList<QPair<QObject*, QString>> entries_;
};

} // namespace lark::ui
