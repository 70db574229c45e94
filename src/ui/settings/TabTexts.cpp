#include "ui/settings/TabTexts.h"

#include <QAbstractButton>
#include <QLabel>

#include "engine/AppText.h"

namespace lark::ui {

void TabTexts::apply() const {
    for (const auto& [object, key] : entries_) {
        const QString text = AppText::localized(key);
        if (auto* l = qobject_cast<QLabel*>(object))
            l->setText(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(object))
            b->setText(text);
    }
}

} // namespace lark::ui
