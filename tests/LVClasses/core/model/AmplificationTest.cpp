// Small archives that decode into far more than they hold: one long string or one pad referred to
// hundreds of thousands of times. Each decoder must refuse them with ArchiveError, within a bounded
// amount of memory. Every decode runs in a child process whose address space is limited, so that a
// decoder that tries to copy gigabytes fails the test instead of the machine.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPadlayout.h"
#include "platform/archive/KeyedArchive.h"

// A sanitizer's shadow memory makes an address-space limit meaningless (and its runtime fails under
// one): there the decoders run unlimited, which still shows that they refuse.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

namespace lv {
namespace {

constexpr std::size_t kReferences = 900000;
const std::string kLongText(10000, 'x');

// The process's address space now, in bytes.
std::size_t addressSpace() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

enum Outcome { Refused = 0, Decoded = 1, OtherError = 2, Crashed = 3 };

// Runs decode in a child allowed `headroom` more bytes of address space than this process has now.
Outcome decodeWithin(std::size_t headroom, const std::function<void()>& decode) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        if (!kUnderSanitizer) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = addressSpace() + headroom;
            ::setrlimit(RLIMIT_AS, &limit);
        }
        try {
            decode();
            ::_exit(Decoded);
        } catch (const ArchiveError&) {
            ::_exit(Refused);
        } catch (...) {
            ::_exit(OtherError);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? static_cast<Outcome>(WEXITSTATUS(status)) : Crashed;
}

// A layout whose pad list names one pad (labelled with a long text) kReferences times.
Bytes padAmplification(KeyedArchiver& a) {
    std::uint64_t root = a.addObject({"LVPadlayout", "NSObject"}, [&](KeyedEncoder& e) {
        e.encodeString("name", "many");
        std::uint64_t list = a.addArray({});
        LVPad pad;
        pad.setLabel(kLongText);
        std::uint64_t one = pad.encode(a);
        a.setArrayMembers(list, std::vector<std::uint64_t>(kReferences, one));
        e.encodeReference("pads", list);
    });
    return a.finish(root);
}

// A slot list naming one layout (with a long name) kReferences times.
Bytes slotAmplification(KeyedArchiver& a) {
    LVPadlayout layout;
    layout.setName(kLongText);
    std::uint64_t list = a.addArray({});
    std::uint64_t one = layout.encode(a);
    a.setArrayMembers(list, std::vector<std::uint64_t>(kReferences, one));
    return a.finish(list);
}

// Within bounds for pads and slots, but every pad names the same long label: the bytes it decodes
// into are what gives it away.
Bytes labelAmplification(KeyedArchiver& a) {
    std::uint64_t root = a.addObject({"LVPadlayout", "NSObject"}, [&](KeyedEncoder& e) {
        std::uint64_t list = a.addArray({});
        std::uint64_t label = a.addString(std::string(1u << 20, 'y'));
        std::vector<std::uint64_t> pads;
        for (std::size_t i = 0; i < LVPadlayout::kMaxPads; ++i) {
            pads.push_back(a.addObject({"LVPad", "NSObject"},
                                       [&](KeyedEncoder& p) { p.encodeReference("label", label); }));
        }
        a.setArrayMembers(list, pads);
        e.encodeReference("pads", list);
    });
    return a.finish(root);
}

TEST(Amplification, SmallArchivesThatDecodeIntoGigabytesAreRefused) {
    KeyedArchiver a1, a2, a3;
    const Bytes pads = padAmplification(a1), slots = slotAmplification(a2), labels = labelAmplification(a3);
    KeyedArchiver wrap;
    const Bytes wrappedPads = wrap.finish(wrap.addData(pads.data(), pads.size()));
    ASSERT_LT(pads.size(), PlistDocument::kMaxBytes);
    ASSERT_LT(slots.size(), PlistDocument::kMaxBytes);
    ASSERT_LT(labels.size(), PlistDocument::kMaxBytes);

    const std::size_t headroom = 512u << 20;
    struct Case {
        const char* name;
        std::function<void()> decode;
    } cases[] = {
        {"one pad a million times", [&] { LVPadlayout::unarchive(pads); }},
        {"the same as a custom file", [&] { LVController::decodeCustomFile(wrappedPads); }},
        {"one layout a million times in a slot list", [&] { LVController::decodeSlotList(slots); }},
        {"a megabyte label on every pad", [&] { LVPadlayout::unarchive(labels); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeWithin(headroom, c.decode), Refused);
    }
}

// When memory runs out while decoding (here: an archive that is fine, in a process with almost no
// memory to spare), the decoder reports a bad archive instead of ending the process.
TEST(Amplification, RunningOutOfMemoryWhileDecodingIsAnArchiveError) {
    if (kUnderSanitizer) GTEST_SKIP() << "no address-space limit under a sanitizer";
    LVPadlayout layout;
    layout.setName(std::string(6u << 20, 'n'));
    const Bytes bytes = layout.archive();
    ASSERT_EQ(LVPadlayout::unarchive(bytes)->name()->size(), 6u << 20);
    EXPECT_EQ(decodeWithin(1u << 20, [&] { LVPadlayout::unarchive(bytes); }), Refused);
}

}  // namespace
}  // namespace lv
