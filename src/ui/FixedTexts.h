#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace lark::ui {

class FormSection;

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

// Parts of a form whose fixed texts `texts` keeps; they show at its next apply().
// A section under `column`, with a header when one is given.
FormSection* addSection(QVBoxLayout* column, FixedTexts& texts, const QString& header = {});
// A row of `control` labelled `label`; returns the label.
QLabel* addRow(FormSection* section, FixedTexts& texts, const QString& label, QWidget* control);
// A button that answers only its own clicks (not Return), named `name`.
QPushButton* makeButton(FixedTexts& texts, const QString& key, const char* name);
// Such a button at the leading edge of its own row.
QPushButton* addButtonRow(FormSection* section, FixedTexts& texts, const QString& key,
                          const char* name);

} // namespace lark::ui
