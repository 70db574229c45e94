// The "--login" command line: which word decides and what is printed for each status.
#include <gtest/gtest.h>

#include "support/QtPrinters.h"
#include "ui/LoginOption.h"

using namespace lark::ui;

namespace {

TEST(LoginOptionTest, TheFirstLoginOptionWithAWordAfterItDecides) {
    struct Row {
        const char* name;
        QStringList arguments;
        std::optional<bool> on;
    } rows[] = {
        {"on", {"lark", "--login", "on"}, true},
        {"capitals mean off", {"lark", "--login", "ON"}, false},
        {"off", {"lark", "--login", "off"}, false},
        {"one means off", {"lark", "--login", "1"}, false},
        {"empty word means off", {"lark", "--login", ""}, false},
        {"first occurrence wins", {"lark", "--login", "on", "--login", "off"}, true},
        {"trailing option starts normally", {"lark", "--language", "en", "--login"}, std::nullopt},
        {"no option", {"lark"}, std::nullopt},
        {"option name is exact", {"lark", "--Login", "on"}, std::nullopt},
        {"the program path counts too", {"--login", "on"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(loginOptionValue(r.arguments), r.on);
    }
}

TEST(LoginOptionTest, EveryStatusHasItsWordAndOthersPrintTheirNumber) {
    const std::pair<int, const char*> rows[] = {{0, "등록 안 됨"},
                                                {1, "켜짐"},
                                                {2, "사용자가 데스크톱 시작 설정에서 꺼 둠"},
                                                {3, "시동 항목의 프로그램이 없음"},
                                                {4, "4"},
                                                {-1, "-1"}};
    for (const auto& [status, word] : rows)
        EXPECT_EQ(loginStatusWord(status), QString::fromUtf8(word)) << status;
}

} // namespace
