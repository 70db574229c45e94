#pragma once
#include <QString>

namespace lark {

// The resource bundle "Larkspindle_Larkspindle.bundle": the skin catalogue and images,
// icons and the interface texts. Looked for beside the executable, then in the build
// tree the program was built in. When neither exists the program stops with a message.
class AppResources {
public:
    // The bundle's folder (its resources live directly inside it). Found once.
    static QString bundle();
    // The two places looked at, in order.
    static QString besideExecutable();
    static QString buildTree();
    // Tests point the bundle at a folder of their own; an empty path restores the search.
    static void setBundleForTesting(const QString& folder);
};

} // namespace lark
