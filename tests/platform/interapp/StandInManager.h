#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/interapp/OscSocket.h"

namespace lv::test {

// A stand-in session manager (none is packaged for Debian 12): it records what it is sent, as
// "path ,types arg arg ...", and speaks to the client that announced itself.
class StandInManager {
public:
    StandInManager()
        : socket_("127.0.0.1", 0, [this](const std::string& path, lo_message m, const lv::OscPeer& from) {
              std::string line = path + " ," + lo_message_get_types(m);
              lo_arg** a = lo_message_get_argv(m);
              for (int i = 0; i < lo_message_get_argc(m); ++i) {
                  const char t = lo_message_get_types(m)[i];
                  line += " " + (t == 's' ? std::string(&a[i]->s) : t == 'i' ? std::to_string(a[i]->i) : "?");
              }
              std::lock_guard lock(mutex_);
              if (path == "/nsm/server/announce") {
                  client_ = from;
                  if (!openAs_.empty()) openLocked();
              }
              received_.push_back(line);
          }) {}

    // Answers the announcement at once with an open of the session at base (the state file is
    // base + ".plist") under client id: a program that waits for its open at start-up gets it.
    void openOnAnnounce(const std::string& base, const std::string& id) {
        std::lock_guard lock(mutex_);
        openBase_ = base;
        openAs_ = id;
    }

    std::string url() const { return socket_.url(); }
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool got(const std::string& prefix) {
        for (auto& l : received()) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    lv::OscPeer client() {
        std::lock_guard lock(mutex_);
        return client_;
    }
    void send(const char* path, const std::vector<std::string>& strings) {
        lo_message m = lo_message_new();
        for (auto& s : strings) lo_message_add_string(m, s.c_str());
        socket_.send(client(), path, m);
        lo_message_free(m);
    }

private:
    void openLocked() {
        for (const auto& [path, args] : {std::pair<const char*, std::vector<std::string>>{
                                             "/reply", {"/nsm/server/announce", "hello", "Stand-in", ":"}},
                                         {"/nsm/client/open", {openBase_, "Lunavel", openAs_}}}) {
            lo_message m = lo_message_new();
            for (auto& a : args) lo_message_add_string(m, a.c_str());
            socket_.send(client_, path, m);
            lo_message_free(m);
        }
    }

    std::string openBase_, openAs_;
    std::mutex mutex_;
    std::vector<std::string> received_;
    lv::OscPeer client_;
    lv::OscSocket socket_;
};

}  // namespace lv::test
