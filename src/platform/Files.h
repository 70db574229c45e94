#pragma once
#include <optional>

#include <QByteArray>
#include <QString>

namespace lark::platform {

// Writes the bytes to a temporary file beside `path`, sets its permissions (octal, as for
// chmod) and renames it over `path`, so a reader sees the old or the new file, never half
// of one. Returns false (and leaves the old file) when any step fails.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, int mode);

// The whole of the regular file at `path`, opened so that nothing can make the read wait
// (a FIFO, a device) or fill the memory (a link to /dev/zero). nullopt when it is missing, is
// not a regular file, holds more than `maxBytes` or cannot be read; `why` then says which
// (empty when the file does not exist).
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes,
                                          QString* why = nullptr);

// As readRegularFile, for a file in a place others could have written to: a link is
// refused rather than followed, and so is a file that is not the user's own or that others
// may write.
std::optional<QByteArray> readOwnFile(const QString& path, qint64 maxBytes, QString* why = nullptr);

// The first of `preferred` and `fallback` that makePrivateFolder accepts; empty when neither
// does.
QString choosePrivateFolder(const QString& preferred, const QString& fallback);

// Makes `path` (and its missing parents) and leaves it a folder only its owner may enter
// (0700), whatever the umask. False when it cannot be made, is not a folder, or belongs to
// someone else.
bool makePrivateFolder(const QString& path);

// Removes what interrupted atomic writes left in `folder`: files named as their temporary
// files are. The number removed.
int removeLeftoverTemporaries(const QString& folder);

// Fills `out` with `count` bytes from the system's cryptographic generator. False on failure.
bool randomBytes(unsigned char* out, int count);

} // namespace lark::platform
