/*
 * Keeps one DNS-SD service registered through an Avahi threaded poll. The constructor starts a
 * poll thread and a client, and the client's state callback publishes the service into an entry
 * group once the daemon runs. The group's callback records the name once the group is established,
 * or retries under the next alternative name after a collision. The main thread reads the
 * announced name under the poll's lock, and the destructor stops the poll thread before freeing
 * the client.
 */
#include "platform/midi/MdnsAnnouncement.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include "platform/log/Log.h"

namespace lv {

// Everything below but the constructor and destructor runs on Avahi's thread, which holds its poll
// lock while it calls back; the main thread takes that lock to read announced.
struct MdnsAnnouncement::State {
    std::string name;  // the name asked for, then the alternative in use
    std::string type;
    std::uint16_t port = 0;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    std::string announced;

    void log(const std::string& line) const { logInfo("midi", "Network MIDI: " + line); }

    // avahi_alternative_service_name returns a newly allocated name, which is copied into name and
    // then freed with avahi_free.
    void nextName() {
        char* alternative = avahi_alternative_service_name(name.c_str());
        log("the name \"" + name + "\" is taken on the network; announcing as \"" + alternative + "\"");
        name = alternative;
        avahi_free(alternative);
    }

    // The entry group is created on first use and kept across resets. A group that already holds
    // entries is left alone, so a second running state does not add the service twice. A collision
    // while adding moves to the next alternative name and tries again; any other error is logged
    // and leaves the service unannounced.
    void publish(AvahiClient* c) {
        if (!group) group = avahi_entry_group_new(c, &State::onGroup, this);
        if (!group) {
            log(std::string("cannot announce the session: ") + avahi_strerror(avahi_client_errno(c)));
            return;
        }
        if (!avahi_entry_group_is_empty(group)) return;
        for (;;) {
            int error = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                      AvahiPublishFlags(0), name.c_str(), type.c_str(),
                                                      nullptr, nullptr, port, nullptr);
            if (error == AVAHI_ERR_COLLISION) {
                nextName();
                continue;
            }
            if (error == 0) error = avahi_entry_group_commit(group);
            if (error < 0) log(std::string("cannot announce the session: ") + avahi_strerror(error));
            return;
        }
    }

    static void onGroup(AvahiEntryGroup* g, AvahiEntryGroupState state, void* arg) {
        auto* self = static_cast<State*>(arg);
        self->group = g;  // may come before avahi_entry_group_new returns
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                self->announced = self->name;
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:
                self->announced.clear();
                self->nextName();
                // The group is emptied before publish so that publish's is-empty check lets the
                // service be added again under the new name.
                avahi_entry_group_reset(g);
                self->publish(avahi_entry_group_get_client(g));
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                self->announced.clear();
                self->log(std::string("announcing the session failed: ") +
                          avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
                break;
            default:
                break;
        }
    }

    // S_RUNNING publishes into the existing group if there is one, which the collision and
    // registering states have reset. Those states and FAILURE clear announced, so announcedName
    // reports empty until the group is established again.
    static void onClient(AvahiClient* c, AvahiClientState state, void* arg) {
        auto* self = static_cast<State*>(arg);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                self->publish(c);
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host's own name is being (re)established: announce again once it runs.
                self->announced.clear();
                if (self->group) avahi_entry_group_reset(self->group);
                break;
            case AVAHI_CLIENT_CONNECTING:
                // No daemon (yet): the client waits for one.
                logOnce(LogLevel::Info, "midi",
                        "Network MIDI: no mDNS daemon (Avahi) answers; the session is not announced on the "
                        "network until one runs");
                break;
            case AVAHI_CLIENT_FAILURE:
                self->announced.clear();
                self->log(std::string("mDNS (Avahi) failed: ") + avahi_strerror(avahi_client_errno(c)));
                break;
        }
    }
};

// If the poll or the client cannot be made, the object stays inert: no thread starts and
// announcedName returns empty.
MdnsAnnouncement::MdnsAnnouncement(std::string name, std::string type, std::uint16_t port)
    : state_(std::make_unique<State>()) {
    state_->name = std::move(name);
    state_->type = std::move(type);
    state_->port = port;
    state_->poll = avahi_threaded_poll_new();
    if (!state_->poll) {
        logOnce(LogLevel::Info, "midi",
                "Network MIDI: cannot start mDNS (Avahi); the session is not announced");
        return;
    }
    int error = 0;
    // No-fail: without a daemon the client waits for one instead of giving up.
    state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AVAHI_CLIENT_NO_FAIL,
                                      &State::onClient, state_.get(), &error);
    if (!state_->client) {
        logOnce(LogLevel::Info, "midi",
                std::string("Network MIDI: no mDNS (Avahi); the session is not announced: ") +
                    avahi_strerror(error));
        return;
    }
    avahi_threaded_poll_start(state_->poll);
}

// Stopping the poll first ends Avahi's thread, so no callback touches State while the client and
// the poll are freed.
MdnsAnnouncement::~MdnsAnnouncement() {
    if (!state_->poll) return;
    avahi_threaded_poll_stop(state_->poll);
    if (state_->client) avahi_client_free(state_->client);  // frees the group: the service is withdrawn
    avahi_threaded_poll_free(state_->poll);
}

// The copy is made under the poll lock because Avahi's thread may be writing announced; without a
// client no thread runs and the name stays empty.
std::string MdnsAnnouncement::announcedName() const {
    if (!state_->poll || !state_->client) return {};
    avahi_threaded_poll_lock(state_->poll);
    std::string name = state_->announced;
    avahi_threaded_poll_unlock(state_->poll);
    return name;
}

}  // namespace lv
