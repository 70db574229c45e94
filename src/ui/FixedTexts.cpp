#include "ui/FixedTexts.h"

#include <QAbstractButton>
#include <QLabel>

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

} // namespace lark::ui
