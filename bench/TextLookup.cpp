// Interface text lookup: AppText::localized with the table kept per language, beside the
// same lookup done by reading and parsing the table file every time (how it was before).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "Bench.h"
#include "engine/AppResources.h"
#include "engine/AppText.h"
#include "platform/sim/SimDesktop.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lark::sim::SimDesktop desk;
    QTemporaryDir bundle;
    QDir(bundle.path()).mkpath("en.lproj");
    QJsonObject table;
    for (int i = 0; i < 400; ++i)
        table.insert(QStringLiteral("문장 %1번").arg(i), QStringLiteral("Sentence %1").arg(i));
    const QString file = bundle.path() + "/en.lproj/Localizable.json";
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(table).toJson());
    f.close();
    lark::AppResources::setBundleForTesting(bundle.path());
    desk.userDefaults().setValue("Larkspindle.uiLanguage", "en");

    const QString key = QStringLiteral("문장 200번");
    volatile qsizetype sink = 0;
    const double cached = bench::medianNs([&] { sink = lark::AppText::localized(key).size(); });
    const double reread = bench::medianNs(
        [&] {
            QFile g(file);
            g.open(QIODevice::ReadOnly);
            sink = QJsonDocument::fromJson(g.readAll()).object().value(key).toString().size();
        },
        500);
    bench::print("text-lookup-median-ns", cached, "ns");
    bench::print("text-lookup-rereading-table-median-ns", reread, "ns");
    return 0;
}
