#pragma once
#include <QString>

namespace lark {

// The resource bundle "Larkspindle_Larkspindle.bundle": the skin catalogue and images,
// icons and the interface texts. Looked for beside the executable (the self-contained
// folder), then where an install into a prefix puts it, then in the build tree the program
// was built in. When none exists the program stops with a message.
class AppResources {
public:
    // The bundle's folder (its resources live directly inside it). Found once.
    static QString bundle();
    // The places looked at, in order.
    static QString besideExecutable();
    static QString inPrefix();
    static QString buildTree();
    // Where a prefix install keeps the bundle of the executable in `executableFolder`
    // (<prefix>/bin): <prefix>/share/larkspindle/<bundle>.
    static QString inPrefixOf(const QString& executableFolder);
    // Tests point the bundle at a folder of their own; an empty path restores the search.
    static void setBundleForTesting(const QString& folder);
};

} // namespace lark
