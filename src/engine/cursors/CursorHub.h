#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QStringList>

#include "engine/cursors/VCursor.h"

namespace lark {

class TypeQueue;

// The one registry of every virtual cursor, by id. The user's own cursors ("local-" ids,
// at most 9) also form an ordered list with one active cursor; they are named, coloured,
// moved across display edges and kept in "cursors.json". Other drivers' cursors (second
// mouse, phone, agents) are made on demand by id. Main thread only.
class CursorHub {
public:
    static constexpr int kMaxLocals = 9;
    // A push against a pinned display's edge selects the pinned neighbour past this length.
    static constexpr double kEdgeOverflow = 60.0;
    // Spacing of cursors placed around the main display's centre.
    static constexpr double kSpread = 60.0;
    static const QString kFileName; // "cursors.json"

    using Cursor = std::shared_ptr<VCursor>;

    CursorHub() = default;
    CursorHub(const CursorHub&) = delete;
    CursorHub& operator=(const CursorHub&) = delete;

    // Loads "cursors.json" into an empty registry. A missing or malformed file restores
    // nothing; duplicate or malformed ids get fresh ones.
    void restore();
    // Writes the local cursors to "cursors.json" atomically; errors are ignored.
    void save();

    // The active local cursor, made at the main display's centre if there is none.
    Cursor active();
    // The cursor typing goes to: the active cursor or a second-mouse cursor, whichever was
    // used last (the active cursor wins a tie).
    Cursor typingCursor();

    // Adds a local cursor; null when 9 exist. A given id that is already taken or is not a
    // "local-" id with a number of at most 18 digits is replaced by a fresh one.
    Cursor addLocal(Point at, std::optional<QString> pin = std::nullopt,
                    std::optional<QColor> color = std::nullopt,
                    std::optional<QString> id = std::nullopt);
    // Gets or makes another driver's cursor (name and colour are not updated when it exists).
    Cursor ensure(const QString& id, const QString& name,
                  std::optional<QColor> color = std::nullopt);
    void remove(const QString& id);
    // Does nothing for the last local cursor or an index out of range.
    void removeLocal(int index);
    void select(int index);
    // Puts the local cursors in this id order; does nothing unless it names each once.
    void reorder(const QStringList& ids);
    void renameLocals();
    void togglePin(VCursor& cursor);
    void moveActive(double dx, double dy);
    void moveToNextDisplay(VCursor& cursor);
    void onePerDisplay();
    void recenterAll();
    void displaysChanged();

    const std::map<QString, Cursor>& cursors() const { return cursors_; }
    const std::vector<Cursor>& locals() const { return locals_; }
    int activeIndex() const { return activeIndex_; }
    Cursor find(const QString& id) const;
    int64_t serial() const { return serial_; }

    std::function<void()> onChange;
    // The typing queue that holds the cursors' waiting typing steps: a removed cursor's
    // steps are dropped there before its key-focus claim is released, so none of them
    // claims a window again for a cursor that no longer exists. Null detaches it; a queue
    // that stays attached must outlive the registry.
    void setTypeQueue(TypeQueue* queue) { typeQueue_ = queue; }

    static const std::vector<QColor>& localPalette();
    static const std::vector<QColor>& otherPalette();
    // "RRGGBB" with or without "#" around it, in either case; nullopt when unreadable.
    static std::optional<QColor> parseColor(const QString& text);

private:
    void changed();
    QString freshLocalId();
    std::optional<int> indexOf(const VCursor& c) const;
    Point clampFor(const VCursor& c, Point p) const;
    void letGo(VCursor& c);

    std::map<QString, Cursor> cursors_;
    std::vector<Cursor> locals_;
    int activeIndex_ = 0;
    int64_t serial_ = 0;
    int otherIndex_ = 0;
    double overflow_ = 0;
    TypeQueue* typeQueue_ = nullptr;
};

} // namespace lark
