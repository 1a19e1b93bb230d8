// The online library's biggest read: a query that answers 500 "Padlayout" records, each with the
// archive of a 64-pad layout, from the answer to decoded records on the main run loop. Runs against
// the backend in $LUNAVEL_BACKEND_URL (scripts/bench starts a local one when none is set). Reported:
// the median and the slowest of the repetitions; the goal is under 250 ms.
//
// AnswerOfManyRecords reads answers of growing size from a loopback server of its own: a list of n
// small records, the shape a reader that walks its lists again for each entry takes quadratic time
// on. The time per record stays flat when reading is linear.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/support/BenchLayouts.h"
#include "platform/backend/BackendClient.h"
#include "tests/platform/share/LoopbackHttpServer.h"
#include "tests/support/ManualRunLoop.h"

namespace {

using namespace lv;
using namespace lv::backend;

constexpr int kRecords = 500;

template <class T>
T pump(ManualRunLoop& loop, std::optional<T>& slot) {
    while (!slot) {
        if (loop.runPending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::move(*slot);
}

// The tag of the records this run made (made once).
const std::string& seeded(ManualRunLoop& loop, BackendClient& client) {
    static const std::string tag = [&] {
        const std::string t =
            "bench-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
        const auto archive = lv::bench::layout64()->archive();
        const Bytes bytes(archive.begin(), archive.end());
        int done = 0, failed = 0;
        for (int i = 0; i < kRecords; ++i) {
            auto record = std::make_shared<Record>("Padlayout");
            record->set("ID", "bench-layout-" + std::to_string(i));
            record->set("Name", "Bench layout " + std::to_string(i));
            record->set("Creator", t);
            record->set("object", bytes);
            record->set("Private", false);
            client.save(record, [&](Result<Done> r) {
                ++done;
                if (!r.ok()) ++failed;
            });
        }
        while (done < kRecords) {
            if (loop.runPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (failed > 0)
            std::fprintf(stderr, "bench_backend: %d of %d records could not be saved\n", failed, kRecords);
        return t;
    }();
    return tag;
}

void Query500Layouts(benchmark::State& state) {
    ManualRunLoop loop;
    BackendClient client(BackendConfig::load(), loop);
    const std::string& tag = seeded(loop, client);
    std::size_t records = 0, bytes = 0;
    for (auto _ : state) {
        std::optional<Result<std::vector<Record>>> result;
        client.find(Query("Padlayout").equalTo("Private", false).equalTo("Creator", tag).limit(kRecords),
                    [&](Result<std::vector<Record>> r) { result = std::move(r); });
        auto answer = pump(loop, result);
        if (!answer.ok()) {
            state.SkipWithError(answer.error().describe().c_str());
            break;
        }
        records = answer.value().size();
        bytes = answer.value().empty() || !answer.value().front().bytes("object")
                    ? 0
                    : answer.value().front().bytes("object")->size();
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["archive_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Query500Layouts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

void AnswerOfManyRecords(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string body = "{\"results\":[";
    for (int i = 0; i < n; ++i)
        body += std::string(i ? "," : "") + "{\"objectId\":\"abcdefgh\",\"Name\":\"x\"}";
    body += "]}";
    lv::test::HttpResponse response;
    response.body = body;
    lv::test::LoopbackHttpServer http(response);
    BackendConfig config;
    config.server = http.baseUrl() + "/parse";
    ManualRunLoop loop;
    BackendClient client(config, loop);
    for (auto _ : state) {
        std::optional<Result<std::vector<Record>>> result;
        client.find(Query("Padlayout").limit(n),
                    [&](Result<std::vector<Record>> r) { result = std::move(r); });
        auto answer = pump(loop, result);
        if (!answer.ok() || answer.value().size() != static_cast<std::size_t>(n)) {
            state.SkipWithError(answer.ok() ? "records missing" : answer.error().describe().c_str());
            break;
        }
    }
    state.counters["answer_bytes"] = static_cast<double>(body.size());
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(AnswerOfManyRecords)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
