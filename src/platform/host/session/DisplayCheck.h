#pragma once
// Before the toolkit starts: whether the X display it is going to open can be opened. Qt
// stops the program with an abort and a misleading hint ("reinstalling the application may
// fix this problem") when it cannot, so the program asks first and says what is wrong.
#include <optional>

#include <QByteArray>
#include <QString>

#include "platform/Session.h"

namespace lark::host {

// The platform plugin Qt will load for these arguments and this environment: the value of
// "-platform", else QT_QPA_PLATFORM, else "xcb" (Qt's own default on Linux) unless the
// session is a Wayland one. Empty when it cannot be told (a Wayland session without a choice).
QByteArray chosenPlatform(int argc, char** argv);

// The X display those arguments name: the value of "-display", else DISPLAY.
QByteArray chosenDisplay(int argc, char** argv);

// Whether the environment is a Wayland session as a desktop describes one: XDG_SESSION_TYPE
// is "wayland", or WAYLAND_DISPLAY is set.
bool waylandSession();

// In a Wayland session the program runs through XWayland, whatever Qt plugins are installed:
// only as an X11 client does it see and reach other programs' windows and put its overlays
// where it means to. "xcb" when Qt should be told so: a Wayland session, no "-platform" on the
// command line, QT_QPA_PLATFORM unset or naming Wayland (a session-wide choice meant for other
// programs), and an X display that opens. Empty otherwise: Qt chooses as it would.
QByteArray xwaylandPlatform(int argc, char** argv);

// Whether the X display DISPLAY names opens (in a Wayland session: whether XWayland runs).
bool environmentDisplayOpens();

// The session the program runs in with the platform plugin Qt loaded: X11, X11 through
// XWayland in a Wayland session, or Qt's Wayland platform, told apart by whether an X display
// was there to go through instead (it then was chosen on the command line).
platform::SessionKind sessionKindOf(const QString& platformName, bool waylandSession,
                                    bool xDisplayOpens);

// A message for standard error when the platform will be X11 and its display cannot be
// opened; nullopt when it opens, or when the platform is not X11 (or is a list that Qt
// falls back along).
std::optional<QString> unopenableDisplay(int argc, char** argv);

} // namespace lark::host
