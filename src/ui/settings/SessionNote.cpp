#include "ui/settings/SessionNote.h"

namespace lark::ui {

const char* sessionNoteKey(platform::SessionKind kind) {
    switch (kind) {
    case platform::SessionKind::x11:
        return "X11 세션에서 실행 중이에요.";
    case platform::SessionKind::xwayland:
        return "Wayland 세션에서 XWayland로 실행 중이에요. 커서는 X11 앱의 창에서만 동작하고, "
               "Wayland 앱의 창에는 닿지 못해요.";
    case platform::SessionKind::wayland:
        return "Wayland 세션에서 XWayland 없이 실행 중이에요. 커서가 다른 앱의 창에 닿지 못해요.";
    case platform::SessionKind::none:
        break;
    }
    return nullptr;
}

} // namespace lark::ui
