#include "engine/typing/KeyCodes.h"

namespace lark {

const QHash<QString, uint16_t>& KeyCodes::letter() {
    // Codes follow the ANSI keyboard's physical layout, not the alphabet.
    static const QHash<QString, uint16_t> table{
        {QStringLiteral("a"), 0},  {QStringLiteral("s"), 1},  {QStringLiteral("d"), 2},
        {QStringLiteral("f"), 3},  {QStringLiteral("h"), 4},  {QStringLiteral("g"), 5},
        {QStringLiteral("z"), 6},  {QStringLiteral("x"), 7},  {QStringLiteral("c"), 8},
        {QStringLiteral("v"), 9},  {QStringLiteral("b"), 11}, {QStringLiteral("q"), 12},
        {QStringLiteral("w"), 13}, {QStringLiteral("e"), 14}, {QStringLiteral("r"), 15},
        {QStringLiteral("y"), 16}, {QStringLiteral("t"), 17}, {QStringLiteral("o"), 31},
        {QStringLiteral("u"), 32}, {QStringLiteral("i"), 34}, {QStringLiteral("p"), 35},
        {QStringLiteral("l"), 37}, {QStringLiteral("j"), 38}, {QStringLiteral("k"), 40},
        {QStringLiteral("n"), 45}, {QStringLiteral("m"), 46},
    };
    return table;
}

const QHash<QString, uint16_t>& KeyCodes::named() {
    static const QHash<QString, uint16_t> table{
        {QStringLiteral("enter"), 36},   {QStringLiteral("tab"), 48},
        {QStringLiteral("space"), 49},   {QStringLiteral("backspace"), 51},
        {QStringLiteral("esc"), 53},     {QStringLiteral("delete"), 117},
        {QStringLiteral("left"), 123},   {QStringLiteral("right"), 124},
        {QStringLiteral("down"), 125},   {QStringLiteral("up"), 126},
        {QStringLiteral("home"), 115},   {QStringLiteral("end"), 119},
        {QStringLiteral("pageup"), 116}, {QStringLiteral("pagedown"), 121},
    };
    return table;
}

} // namespace lark
