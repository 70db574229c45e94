#pragma once
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace lark {

// The cursor images of one skin, as drawn by the cursor overlay: one image per cursor state
// and the click point of each state in a 128 x 128 pixel frame. Read from the skin catalogue
// "native-skins.json" of the resource bundle; the engine needs only "id", "asset" and
// "states" from it. A loaded set is shared by every cursor wearing that skin and never
// changes afterwards.
class SkinImages {
public:
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    // "default", "pointer", "active", "wait", in the order they are loaded.
    static const QStringList& stateNames();

    // The image set of skin `id`, or nullptr when the skin is unknown or none of its images
    // loads. A failure is not remembered, so a later call looks at the disk again.
    static std::shared_ptr<const SkinImages> load(int64_t id);

    int64_t id() const { return id_; }
    // The states whose image loaded; never empty.
    const QMap<QString, QImage>& images() const { return images_; }
    // The states whose entry names a click point, whether or not their image loaded.
    const QMap<QString, Point>& hotspots() const { return hotspots_; }

    // Tests point the bundle elsewhere and start over: the catalogue is read again on the next
    // load and the loaded sets are forgotten (sets already handed out stay valid).
    static void forgetForTesting();

    SkinImages(int64_t id, QMap<QString, QImage> images, QMap<QString, Point> hotspots)
        : id_(id), images_(std::move(images)), hotspots_(std::move(hotspots)) {}

private:
    int64_t id_;
    QMap<QString, QImage> images_;
    QMap<QString, Point> hotspots_;
};

namespace skinimages {

// One element of the catalogue as far as the engine reads it.
struct EntryState {
    QString asset;
    std::optional<SkinImages::Point> hotspot128;
};
struct Entry {
    int64_t id = 0;
    std::optional<QString> asset;
    std::optional<QMap<QString, EntryState>> states;
};

// Decodes the catalogue. Every element must satisfy the engine's rules (an integer "id"; a
// string "asset" when given; "states" an object of objects each with a string "asset" and,
// when given, a "hotspot128" with numbers "x" and "y"); one element that breaks them makes
// the whole array unreadable and nothing is returned. Other keys are ignored.
std::optional<QList<Entry>> decodeEntries(const QByteArray& json);

// The image path of `state`: the state's own "asset", else "asset" with every "/default.png"
// replaced by "/<state>.png", else none.
std::optional<QString> imagePath(const Entry& entry, const QString& state);

} // namespace skinimages

} // namespace lark
