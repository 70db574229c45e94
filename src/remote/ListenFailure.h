#pragma once
#include <cstdint>

#include <QString>

class QTcpServer;

namespace lark {

// Why one of the program's servers could not listen, kept so that the page the user looks at
// can say it (the log alone reaches nobody). On a computer shared by several users the ports
// are fixed, so a second user's copy finds the first user's copy on them.
struct ListenFailure {
    enum class Kind {
        portTaken, // another program (or another user's copy) listens on the port
        noPort,    // the configured port leaves no next port for the second server
        other,     // the system's own words say why
    };
    Kind kind = Kind::other;
    uint16_t port = 0;
    QString systemText;

    // What `server` reports after its listen() on `port` failed.
    static ListenFailure of(const QTcpServer& server, uint16_t port);
    // The reason in the interface language of the moment.
    QString text() const;

    friend bool operator==(const ListenFailure&, const ListenFailure&) = default;
};

} // namespace lark
