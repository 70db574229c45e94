#include "engine/AppResources.h"

#include <mutex>

#include <cstdio>
#include <cstdlib>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "engine/Log.h"

namespace lark {

namespace {
std::mutex g_mutex;
QString g_bundle;
QString g_override;
} // namespace

QString AppResources::besideExecutable() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" LARK_BUNDLE_NAME);
}

QString AppResources::inPrefixOf(const QString& executableFolder) {
    return QDir::cleanPath(executableFolder +
                           QStringLiteral("/../share/larkspindle/" LARK_BUNDLE_NAME));
}

QString AppResources::inPrefix() {
    return inPrefixOf(QCoreApplication::applicationDirPath());
}

QString AppResources::buildTree() {
    return QStringLiteral(LARK_BUILD_BUNDLE_DIR);
}

QString AppResources::bundle() {
    std::lock_guard l(g_mutex);
    if (!g_override.isEmpty()) return g_override;
    if (!g_bundle.isEmpty()) return g_bundle;
    for (const QString& candidate : {besideExecutable(), inPrefix(), buildTree()}) {
        if (QFileInfo(candidate).isDir()) {
            g_bundle = candidate;
            return g_bundle;
        }
    }
    const QString message = QStringLiteral("could not load resource bundle: from ") +
                            besideExecutable() + QStringLiteral(", ") + inPrefix() +
                            QStringLiteral(" or ") + buildTree();
    log(message);
    logFlush();
    std::exit(EXIT_FAILURE);
}

void AppResources::setBundleForTesting(const QString& folder) {
    std::lock_guard l(g_mutex);
    g_override = folder;
}

} // namespace lark
