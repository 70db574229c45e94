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

const char* shortcutsNoteKey(platform::SessionKind kind) {
    switch (kind) {
    case platform::SessionKind::x11:
        return "단축키는 어느 앱을 쓰는 중이든 동작해요. 데스크톱이 먼저 쓰는 조합은 데스크톱으로 "
               "가고, 그 줄에 표시돼요.";
    case platform::SessionKind::xwayland:
    case platform::SessionKind::wayland:
    case platform::SessionKind::none:
        break;
    }
    return nullptr;
}

} // namespace lark::ui
