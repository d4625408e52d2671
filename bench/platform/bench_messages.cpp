// Cost of the internal messages: every frame posts one or two of them
// (redraw, totaliser), so posting and delivering must stay far below a frame.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "platform/messages.h"

namespace {

struct Counter : platform::MessageReceiver {
    long count = 0;
    void HandleMessage(unsigned, std::intptr_t, std::intptr_t) override { ++count; }
};

// Post a batch, then deliver it: time per message posted and handled.
void BM_PostAndDeliver(benchmark::State& state) {
    Counter c;
    const platform::Handle h = platform::AllocateHandle(&c);
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) platform::PostMessage(h, 1032, 1, 0);
        QCoreApplication::sendPostedEvents();
    }
    platform::ReleaseHandle(h);
    state.SetItemsProcessed(state.iterations() * batch);
    if (c.count != state.iterations() * batch) state.SkipWithError("messages lost");
}
BENCHMARK(BM_PostAndDeliver)->Arg(1)->Arg(2)->Arg(64);

void BM_Send(benchmark::State& state) {
    Counter c;
    const platform::Handle h = platform::AllocateHandle(&c);
    for (auto _ : state) platform::SendMessage(h, 1032, 1, 0);
    platform::ReleaseHandle(h);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Send);

// The shortest wait: one round of message processing plus the 1 ms minimum.
void BM_WaitWithMessagesMinimum(benchmark::State& state) {
    for (auto _ : state) platform::WaitWithMessages(1);
}
BENCHMARK(BM_WaitWithMessagesMinimum)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
