#pragma once

namespace lark {

// Engine switches kept in the user defaults by the engine bridge. Read on every call, so a
// value written a moment ago is seen; a missing value or one of another type gives the
// default. Safe from any thread.
struct EngineSettings {
    // "hideFromCapture": keep the overlays out of screen captures (default true).
    static bool hideFromCapture();
    // "summonOnAllow": give the user a cursor of their own when an agent is allowed (true).
    static bool summonOnAllow();
    // "agentPromptSeconds": how long the gate's question stays up (15 s).
    static double agentPromptSeconds();
};

} // namespace lark
