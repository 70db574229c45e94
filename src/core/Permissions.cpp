#include "core/Permissions.h"

#include "engine/Log.h"

namespace lark {

void Permissions::open(const QString& anchor) {
    log(QStringLiteral("권한 설정 화면 없음 anchor=") + anchor);
}

} // namespace lark
