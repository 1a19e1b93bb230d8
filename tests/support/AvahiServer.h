#pragma once
// A real mDNS responder for tests: a private D-Bus system bus (dbus-daemon) and an avahi-daemon on it
// that publishes on the loopback interface only. While it runs, the process's DBUS_SYSTEM_BUS_ADDRESS
// points at that bus, so libavahi-client in the process reaches this daemon and no other.
//
// avahi-daemon keeps its pid file at a fixed place (/run/avahi-daemon), so the test daemon runs in a
// mount namespace of its own (unshare) with a private /run, beside the machine's own daemon if there
// is one; that takes root, as the daemon's runtime folder does. Test daemons take turns machine-wide
// through a lock file, so that none sees another's services on the loopback interface. The
// constructor throws, with the daemons' output, when either cannot start: a test that needs it fails
// loudly. Main thread only.

#include <sys/types.h>

#include <string>
#include <vector>

namespace lv::test {

class AvahiServer {
public:
    AvahiServer();
    ~AvahiServer();
    AvahiServer(const AvahiServer&) = delete;
    AvahiServer& operator=(const AvahiServer&) = delete;

    struct Service {
        std::string name;
        int port = 0;
        bool operator==(const Service&) const = default;
    };
    // The services of type that the daemon knows now (avahi-browse, resolved).
    std::vector<Service> browse(const std::string& type) const;

private:
    void stop();
    std::string dir_;
    std::string previousBus_;
    bool hadBus_ = false;
    pid_t bus_ = -1;
    pid_t avahi_ = -1;
    int turnFd_ = -1;
};

}  // namespace lv::test
