#pragma once
#include <functional>

#include <QString>

namespace lark {
class AppStore;
}

class QWidget;

namespace lark::ui {

class SheetBase;

// The skin chooser: a window-modal sheet over `parent` listing the whole catalogue, with the
// skin `selectedId` highlighted. Choosing hands the skin's id to `onSelect` and closes the
// sheet; the store is not touched. The sheet is opened (not executed) and deletes itself
// when closed.
SheetBase* openSkinChooser(AppStore& store, const QString& selectedId,
                           std::function<void(const QString& skinId)> onSelect, QWidget* parent);

} // namespace lark::ui
