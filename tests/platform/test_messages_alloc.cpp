// Posting window messages in a steady stream (the frame handler posts one per
// frame) allocates nothing once the first messages have been delivered.
// Own executable: it replaces the global operator new to count calls.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <new>

#include "core/konstatyapremenne.h"
#include "platform/messages.h"

namespace {
std::atomic<long> allocations{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Counter : platform::MessageReceiver {
    long handled = 0;
    void HandleMessage(unsigned, std::intptr_t, std::intptr_t) override { ++handled; }
};

TEST(MessagesAllocation, SteadyPostingAllocatesNothing) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Counter receiver;
    const platform::Handle h = platform::AllocateHandle(&receiver);
    auto round = [&] {
        for (int i = 0; i < 3; ++i) platform::PostMessage(h, kp::MSG_MAIN_COMMAND, 1, 1);
        QCoreApplication::sendPostedEvents();
    };
    for (int i = 0; i < 20; ++i) round();
    const long before = allocations.load();
    for (int i = 0; i < 200; ++i) round();
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(receiver.handled, 220 * 3);
    platform::ReleaseHandle(h);
}

}  // namespace
