#include "platform/Events.h"

namespace lark::platform {

Event makeMouseEvent(SourceState source, EventType type, Point location, int button) {
    Event e;
    e.type = type;
    e.source = source;
    e.location = location;
    e.setField(field::mouseButtonNumber, button);
    return e;
}

Event makeKeyEvent(SourceState source, uint16_t keyCode, bool down) {
    Event e;
    e.type = down ? EventType::keyDown : EventType::keyUp;
    e.source = source;
    e.setField(field::keyboardKeycode, keyCode);
    return e;
}

Event makeScrollEvent(SourceState source, ScrollUnit unit, int wheelCount, int32_t wheel1,
                      int32_t wheel2, int32_t wheel3) {
    Event e;
    e.type = EventType::scrollWheel;
    e.source = source;
    e.setField(field::scrollIsContinuous, unit == ScrollUnit::pixel ? 1 : 0);
    e.setField(field::scrollDeltaAxis1, wheel1);
    if (wheelCount >= 2) e.setField(field::scrollDeltaAxis2, wheel2);
    if (wheelCount >= 3) e.setField(field::scrollDeltaAxis3, wheel3);
    return e;
}

} // namespace lark::platform
