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
        return "Wayland 세션에서 XWayland 없이 실행 중이에요. 커서가 다른 앱의 창에 닿지 못해요. "
               "커서 창이 키보드를 가져가거나 엉뚱한 곳에 놓이지 않도록 화면에 커서를 그리지 "
               "않아요.";
    case platform::SessionKind::waylandByOption:
        return "-platform wayland 옵션으로 켜져 Qt의 Wayland 플랫폼을 쓰고 있어요. 커서가 다른 "
               "앱의 "
               "창에 닿지 못하고, 커서 창이 키보드를 가져가거나 엉뚱한 곳에 놓이지 않도록 화면에 "
               "커서를 그리지 않아요. 옵션 없이 켜면 XWayland로 X11 앱의 창에서 동작해요.";
    case platform::SessionKind::none:
        break;
    }
    return nullptr;
}

const char* hotKeysNoteKey(platform::SessionKind kind) {
    switch (kind) {
    case platform::SessionKind::xwayland:
        return "Wayland 세션에서는 X11 앱의 창에 포커스가 있을 때만 단축키가 라크스핀들에 닿아요. "
               "어느 창에서나 커서를 부르려면 데스크톱의 키보드 설정에서 larkspindle "
               "larkspindle://toggle 명령을 실행하는 단축키를 만드세요(GNOME: 설정 → 키보드 → "
               "사용자 지정 단축키, KDE: 시스템 설정 → 단축키).";
    case platform::SessionKind::wayland:
    case platform::SessionKind::waylandByOption:
        return "Qt의 Wayland 플랫폼으로 실행 중이라 단축키가 라크스핀들에 닿지 않아요.";
    case platform::SessionKind::x11:
    case platform::SessionKind::none:
        break;
    }
    return nullptr;
}

const char* screenReadingKey(platform::SessionKind kind) {
    switch (kind) {
    case platform::SessionKind::xwayland:
        return "Wayland 세션에서는 X11 앱의 창만 읽을 수 있어요. Wayland 앱의 창은 읽을 수 없고, "
               "XWayland의 전체 화면 읽기는 실패해요.";
    case platform::SessionKind::waylandByOption:
        return "Qt의 Wayland 플랫폼으로 실행 중이라 화면을 읽을 수 없어요.";
    case platform::SessionKind::wayland:
    case platform::SessionKind::x11:
    case platform::SessionKind::none:
        break;
    }
    return nullptr;
}

} // namespace lark::ui
