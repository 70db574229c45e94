#pragma once
// Before the toolkit starts: whether the X display it is going to open can be opened. Qt
// stops the program with an abort and a misleading hint ("reinstalling the application may
// fix this problem") when it cannot, so the program asks first and says what is wrong.
#include <optional>

#include <QByteArray>
#include <QString>

namespace lark::host {

// The platform plugin Qt will load for these arguments and this environment: the value of
// "-platform", else QT_QPA_PLATFORM, else "xcb" (Qt's own default on Linux) unless the
// session is a Wayland one. Empty when it cannot be told (a Wayland session without a choice).
QByteArray chosenPlatform(int argc, char** argv);

// The X display those arguments name: the value of "-display", else DISPLAY.
QByteArray chosenDisplay(int argc, char** argv);

// A message for standard error when the platform will be X11 and its display cannot be
// opened; nullopt when it opens, or when the platform is not X11 (or is a list that Qt
// falls back along).
std::optional<QString> unopenableDisplay(int argc, char** argv);

} // namespace lark::host
