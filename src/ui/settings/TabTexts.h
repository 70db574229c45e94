#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace lark::ui {

// The fixed texts of a tab, each kept with its text key, so a language switch relabels the
// tab in place.
class TabTexts {
public:
    // Remembers `object` (a label or a button) under `key` and returns it.
    template <class T> T* add(T* object, const QString& key) {
        entries_ << qMakePair(static_cast<QObject*>(object), key);
        return object;
    }
    // Shows every text in the interface language.
    void apply() const;

private:
    QList<QPair<QObject*, QString>> entries_;
};

} // namespace lark::ui
