#include "support/EngineStatics.h"

#include "engine/AppResources.h"
#include "engine/cursors/SkinImages.h"
#include "engine/cursors/VCursor.h"
#include "engine/delivery/AXClick.h"
#include "engine/delivery/AXText.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/Screens.h"
#include "engine/tap/SystemKeys.h"

namespace lark::test {

void resetEngineStatics() {
    AXClick::resetForTesting();
    AXText::resetForTesting();
    Focus::resetForTesting();
    Injector::resetForTesting();
    Screens::invalidateDisplays();
    SystemKeys::resetForTesting();
    AppResources::setBundleForTesting({});
    SkinImages::forgetForTesting();
    VCursor::statusItemFrame = nullptr;
    VCursor::onStatusItem = nullptr;
}

} // namespace lark::test
