#include "platform/jack/JackEnvironment.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <sstream>
#include <thread>

namespace lv {
namespace {

// Set in the environment of the program executed again, so that it never loops.
constexpr const char* kMarker = "LV_PIPEWIRE_JACK";
constexpr const char* kPipeWireJackFolder = "pipewire-0.3/jack";

bool isSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The socket a PipeWire client would connect to, as libpipewire finds it.
bool pipeWireRuns() {
    const char* remote = ::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote && *remote ? remote : "pipewire-0";
    if (name.front() == '/') return isSocket(name);
    for (const char* var : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* dir = ::getenv(var);
        if (dir && *dir) return isSocket(std::string(dir) + "/" + name);
    }
    return false;
}

// Asks a JACK server through the loaded libjack, in a child process, so that libjack's threads and
// state never live in this one (which may yet execute itself again), and bounded in time: a server
// that hangs answers no. True when a client could open and check held of it.
bool askJack(bool (*check)(jack_client_t*)) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO), ::dup2(null, STDOUT_FILENO);
        jack_status_t status{};
        jack_client_t* client = jack_client_open("lunavel-probe", JackNoStartServer, &status);
        ::_exit(client && check(client) ? 0 : 1);  // leaving the client for the server to notice the exit
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool anyServer(jack_client_t*) {
    return true;
}

// A sound card (or whatever the server plays to) takes audio: a physical playback port.
bool playsToADevice(jack_client_t* client) {
    const char** ports =
        jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    const bool any = ports && ports[0];
    if (ports) jack_free(ports);
    return any;
}

std::string folderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace

void JackEnvironment::requestPeriod(int frames, int rate) {
    const std::string latency = std::to_string(frames) + "/" + std::to_string(rate);
    ::setenv("PIPEWIRE_LATENCY", latency.c_str(), 0);
}

std::string JackEnvironment::loadedLibrary() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&jack_client_open), &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

bool JackEnvironment::runsPipeWireJack() {
    return loadedLibrary().find("/pipewire-") != std::string::npos;
}

JackEnvironment::Route JackEnvironment::choose() {
    Route route;
    const char* marker = ::getenv(kMarker);
    if (runsPipeWireJack()) {
        // Started again here by choose(), on a server that plays to nothing (a bare PipeWire that
        // its socket woke, without the session manager that gives it the sound card, as on a
        // PulseAudio desktop): back to the library the program was started with.
        if (marker && std::strcmp(marker, "1") == 0 && !askJack(playsToADevice)) {
            const std::string folder = folderOf(loadedLibrary());
            std::stringstream in(::getenv("LD_LIBRARY_PATH") ? ::getenv("LD_LIBRARY_PATH") : "");
            std::string entry, path;
            while (std::getline(in, entry, ':')) {
                if (entry != folder) path += (path.empty() ? "" : ":") + entry;
            }
            path.empty() ? ::unsetenv("LD_LIBRARY_PATH") : ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
            ::setenv(kMarker, "0", 1);
            route.reexecute = true;
            route.line = "PipeWire's JACK plays to no sound device: starting again without it";
            return route;
        }
        route.line = "JACK through PipeWire (" + loadedLibrary() + ")";
        return route;
    }
    if (marker || !pipeWireRuns()) return route;
    if (askJack(anyServer)) return route;  // a JACK server of its own (jackd) serves
    // PipeWire's libjack beside the one loaded now (the system's library folder).
    const std::string folder = folderOf(loadedLibrary()) + "/" + kPipeWireJackFolder;
    if (folder.front() != '/' || ::access((folder + "/libjack.so.0").c_str(), R_OK) != 0) {
        route.line = "a PipeWire server runs, but not its JACK library (pipewire-jack is not installed)";
        return route;
    }
    const char* previous = ::getenv("LD_LIBRARY_PATH");
    const std::string path = previous && *previous ? folder + ":" + previous : folder;
    ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    ::setenv(kMarker, "1", 1);
    route.reexecute = true;
    route.line = "a PipeWire server runs and no JACK server does: starting again with PipeWire's JACK (" +
                 folder + ")";
    return route;
}

std::string JackEnvironment::reexecute(char** argv) {
    ::execv("/proc/self/exe", argv);
    return std::string("could not start again: ") + std::strerror(errno);
}

}  // namespace lv
