#pragma once
#include <QByteArray>
#include <QString>

namespace lark::platform {

// Writes the bytes to a temporary file beside `path`, sets its permissions (octal, as for
// chmod) and renames it over `path`, so a reader sees the old or the new file, never half
// of one. Returns false (and leaves the old file) when any step fails.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, int mode);

// Fills `out` with `count` bytes from the system's cryptographic generator. False on failure.
bool randomBytes(unsigned char* out, int count);

} // namespace lark::platform
