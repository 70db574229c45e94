#include "support/EngineStatics.h"

#include "engine/AppResources.h"
#include "engine/AXClick.h"
#include "engine/AXText.h"
#include "engine/Focus.h"
#include "engine/Injector.h"
#include "engine/Screens.h"
#include "engine/SkinImages.h"
#include "engine/SystemKeys.h"
#include "engine/VCursor.h"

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
