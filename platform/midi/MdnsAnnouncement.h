#pragma once
// One service announced on the local network over mDNS through the desktop's Avahi daemon, for as
// long as the object lives: other machines' browsers find it under its name and type. Where the
// name is taken on the network, Avahi's next alternative ("Name #2", ...) is used. Where no daemon
// answers, one line is logged (once per process) and nothing else happens; a daemon that starts or
// comes back later gets the announcement.
//
// Threads: made and destroyed on the main thread; Avahi's own thread runs the announcement.

#include <cstdint>
#include <memory>
#include <string>

namespace lv {

class MdnsAnnouncement {
public:
    // type: the DNS-SD service type ("_apple-midi._udp"); port: the service's port.
    MdnsAnnouncement(std::string name, std::string type, std::uint16_t port);
    ~MdnsAnnouncement();  // withdraws the service
    MdnsAnnouncement(const MdnsAnnouncement&) = delete;
    MdnsAnnouncement& operator=(const MdnsAnnouncement&) = delete;

    // The name the service is announced under once the daemon has accepted it (empty until then).
    std::string announcedName() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace lv
