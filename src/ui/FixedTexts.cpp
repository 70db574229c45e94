#include "ui/FixedTexts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/AppText.h"
#include "ui/Kit.h"

namespace lark::ui {

void FixedTexts::apply() const {
    for (const auto& [object, key] : entries_) {
        const QString text = AppText::localized(key);
        if (auto* section = qobject_cast<FormSection*>(object))
            section->setHeader(text); // a header shows once it has a text
        else if (auto* l = qobject_cast<QLabel*>(object))
            l->setText(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(object))
            b->setText(text);
    }
}

FormSection* addSection(QVBoxLayout* column, FixedTexts& texts, const QString& header) {
    auto* s = new FormSection;
    if (!header.isEmpty()) texts.add(s, header);
    column->addWidget(s);
    return s;
}

QLabel* addRow(FormSection* section, FixedTexts& texts, const QString& label, QWidget* control) {
    return texts.add(section->addRow(QString(), control)->label(), label);
}

QPushButton* makeButton(FixedTexts& texts, const QString& key, const char* name) {
    auto* b = texts.add(new QPushButton, key);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QPushButton* addButtonRow(FormSection* section, FixedTexts& texts, const QString& key,
                          const char* name) {
    QPushButton* b = makeButton(texts, key, name);
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 4, 0, 4);
    h->addWidget(b);
    h->addStretch(1);
    section->addRow(holder);
    return b;
}

} // namespace lark::ui
