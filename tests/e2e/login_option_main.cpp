// The program's start as far as the "--login" mode reaches: the mode runs and ends the process,
// or the program would go on to start normally (this stand-in says so and exits).
#include <cstdio>

#include "ui/LoginOption.h"

int main(int argc, char** argv) {
    if (const auto code = lark::ui::handleLoginOption(argc, argv)) return *code;
    std::puts("normal start");
    return 0;
}
