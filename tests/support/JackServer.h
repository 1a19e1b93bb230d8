#pragma once
// A real JACK server (jackd, dummy driver) for tests, one per test process under a name of its own,
// so that parallel ctest runs never share a server. The constructor returns once a client can
// connect; the destructor stops the server. If jackd cannot start, the constructor throws with the
// server's own output in the message, so that a test needing JACK fails loudly instead of skipping.
//
// jackd keeps a machine-wide registry of a few servers only, and servers starting side by side
// fail with "Failed to open server"; so test servers take turns across all test processes on the
// machine: each holds a shared lock file from start to stop (a second server in the same process
// shares its process's turn).
//
// libjack keeps per-process state: a process talks to one server at a time (close every client of
// one before opening a client of another).
//
// Main thread only (the test's thread).

#include <sys/types.h>
#include <string>

namespace lv::test {

// libjack names a client's notification socket after the client alone (not its server), so two test
// processes that open clients of the same name at the same moment, even on different servers, can
// take each other's socket. Clients that tests open get names of their own: base + "-<pid>".
std::string uniqueClientName(const std::string& base);

class JackServer {
public:
    struct Options {
        int sampleRate = 48000;
        int period = 256;          // frames per JACK period
        double startTimeout = 10;  // seconds to wait for a client to be able to connect
        double slotTimeout = 120;  // seconds to wait while the machine runs as many servers as jackd allows
    };

    JackServer();
    explicit JackServer(Options options);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // The server's name, unique to this process and server ("lvtest-<pid>-<n>").
    const std::string& name() const { return name_; }
    // Points JACK_DEFAULT_SERVER at this server, so that code opening the default server reaches it.
    void makeDefault() const;
    // Stops the server now (as a crash or a quit would); idempotent. Returns when jackd has exited.
    void stop();
    // Kills the server outright (SIGKILL), as a crash would: it leaves its registry entry and its
    // clients' semaphores behind. Returns when jackd has exited.
    void crash();
    // Starts the server again under the same name (after stop() or crash()); throws as the
    // constructor does.
    void restart();
    // Stops the server if it runs and starts it again under the same name at sampleRate, as a player
    // changing the rate restarts JACK; throws as the constructor does.
    void restartAt(int sampleRate);
    bool running() const { return pid_ > 0; }
    // What jackd printed so far.
    std::string log() const;

private:
    void start(const Options& options);
    std::string launch(const Options& options);  // empty when the server runs, else why not
    void removeLeftovers() const;
    Options options_;
    std::string name_;
    std::string logPath_;
    pid_t pid_ = -1;
    bool holdsTurn_ = false;
};

}  // namespace lv::test
