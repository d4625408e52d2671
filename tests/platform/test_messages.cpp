/*
 * Checks the message layer. Each receiver gets a handle from AllocateHandle, and each message is
 * routed by that handle. PostMessage queues a message in the same order as QueueAsyncCall, while
 * SendMessage runs the handler before it returns. Zero and released handles are refused, and posts
 * from another thread are handled on the GUI thread. WaitWithMessages handles queued messages
 * while it waits, even when nested. An error thrown by a handler reaches the message hook and
 * stops only that handler.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

namespace {

// Records what reaches it; an optional action runs inside the handler.
struct Recorder : platform::MessageReceiver {
    std::string name;
    std::vector<std::string>* log;
    std::function<void(unsigned, std::intptr_t)> action;
    platform::Handle handle = 0;
    // The handle lives exactly as long as the Recorder, because the constructor allocates it and
    // the destructor releases it.
    Recorder(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {
        handle = platform::AllocateHandle(this);
    }
    ~Recorder() override { platform::ReleaseHandle(handle); }
    // Entries read "name:msg/w/l", e.g. "a:1032/1/7"; the entry is logged before the action runs,
    // so even a message whose action throws is recorded.
    void HandleMessage(unsigned msg, std::intptr_t w, std::intptr_t l) override {
        log->push_back(name + ":" + std::to_string(msg) + "/" + std::to_string(w) + "/" + std::to_string(l));
        if (action) action(msg, w);
    }
};

// Delivers everything posted so far, so the log can be checked right after.
void Drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(Messages, PostedAreHandledLaterInOrderWithQueuedCalls) {
    std::vector<std::string> log;
    Recorder a("a", &log), b("b", &log);
    EXPECT_TRUE(platform::PostMessage(a.handle, 1032, 1, 7));
    platform::QueueAsyncCall([&] { log.push_back("call"); });
    EXPECT_TRUE(platform::PostMessage(b.handle, 1031, 2, 0));
    EXPECT_TRUE(platform::PostMessage(a.handle, 1032, 3, -1));
    EXPECT_TRUE(log.empty()) << "posting must not run the handler";
    Drain();
    // The queued call lands between the posts in the order of the calls, so posts and queued calls
    // share one queue.
    EXPECT_EQ(log, (std::vector<std::string>{"a:1032/1/7", "call", "b:1031/2/0", "a:1032/3/-1"}));
}

TEST(Messages, SentIsHandledAtOnceBeforeEarlierPosts) {
    std::vector<std::string> log;
    Recorder a("a", &log);
    platform::PostMessage(a.handle, 1032, 1, 0);
    // The earlier post is still waiting, yet the sent message is handled before SendMessage
    // returns.
    EXPECT_TRUE(platform::SendMessage(a.handle, 1032, 2, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"a:1032/2/0"}));
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1032/2/0", "a:1032/1/0"}));
}

TEST(Messages, PostsToNoWindowOrAGoneWindowAreDropped) {
    std::vector<std::string> log;
    platform::Handle gone;
    {
        Recorder r("r", &log);
        gone = r.handle;
        platform::PostMessage(gone, 1032, 1, 0);  // queued while alive, delivered after it went
    }
    // Handle 0 is refused outright, and a released handle is refused both for post and send.
    EXPECT_FALSE(platform::PostMessage(0, 1032, 1, 0));
    EXPECT_FALSE(platform::PostMessage(gone, 1032, 2, 0));
    EXPECT_FALSE(platform::SendMessage(gone, 1032, 3, 0));
    EXPECT_FALSE(platform::SendMessage(0, 1032, 3, 0));
    EXPECT_FALSE(platform::IsHandleAlive(gone));
    Drain();
    // The message posted while r was alive is dropped at delivery, not handled.
    EXPECT_TRUE(log.empty());
    // A new receiver never inherits the old handle.
    Recorder fresh("f", &log);
    EXPECT_NE(fresh.handle, gone);
}

TEST(Messages, PostFromAnotherThreadArrivesOnTheGuiThreadInOrder) {
    std::vector<std::string> log;
    Recorder a("a", &log);
    QThread* gui = QThread::currentThread();
    bool onGui = true;
    // onGui stays true only if every one of the 20 handler runs happened on the GUI thread.
    a.action = [&](unsigned, std::intptr_t) { onGui = onGui && QThread::currentThread() == gui; };
    std::unique_ptr<QThread> t(QThread::create([h = a.handle] {
        for (int i = 0; i < 20; ++i) platform::PostMessage(h, 1033, i, 0);
    }));
    t->start();
    // Waiting for the thread ensures all 20 posts are queued before Drain delivers them.
    t->wait();
    Drain();
    ASSERT_EQ(log.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(log[i], "a:1033/" + std::to_string(i) + "/0");
    EXPECT_TRUE(onGui);
}

TEST(WaitWithMessages, RunsAtLeastOneRoundAndLastsMoreThanTheTime) {
    struct Case {
        int ms;
        std::uint32_t minElapsed;
    };
    // A wait of 0 or below still runs one round of messages and takes at least one tick.
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{20, 20}}) {
        std::vector<std::string> log;
        Recorder a("a", &log);
        platform::PostMessage(a.handle, 1032, 1, 0);
        const std::uint32_t t0 = platform::GetTickCount();
        platform::WaitWithMessages(c.ms);
        // The difference of unsigned ticks stays right even if the counter wraps between the two
        // readings.
        const std::uint32_t elapsed = platform::GetTickCount() - t0;
        // The message posted before the wait must be handled inside it.
        EXPECT_EQ(log.size(), 1u) << "ms " << c.ms;
        // Written as greater than minElapsed - 1 to mean at least minElapsed; since minElapsed is
        // never 0, the subtraction cannot wrap.
        EXPECT_GT(elapsed, c.minElapsed - 1) << "ms " << c.ms;
    }
}

TEST(WaitWithMessages, IsReentrantThroughTheMessagesItProcesses) {
    // The first message waits; the second, posted before, runs inside that
    // wait and itself waits, posting a third that runs inside the inner wait.
    std::vector<std::string> log;
    Recorder a("a", &log);
    a.action = [&](unsigned, std::intptr_t w) {
        if (w == 1) {
            platform::WaitWithMessages(5);
            log.push_back("outer done");
        } else if (w == 2) {
            platform::PostMessage(a.handle, 1032, 3, 0);
            platform::WaitWithMessages(5);
            log.push_back("inner done");
        }
    };
    platform::PostMessage(a.handle, 1032, 1, 0);
    platform::PostMessage(a.handle, 1032, 2, 0);
    Drain();
    // Message 3 is handled inside the inner wait, so "inner done" comes before "outer done".
    EXPECT_EQ(log, (std::vector<std::string>{"a:1032/1/0", "a:1032/2/0", "a:1032/3/0", "inner done", "outer done"}));
}

TEST(Messages, AnErrorInAHandlerEndsThatHandlerOnlyAndIsShown) {
    std::vector<std::string> log;
    std::vector<QString> errors;
    platform::SetMessageHook([&](const platform::ShownMessage& m) {
        errors.push_back(m.caption + QStringLiteral("|") + m.text);
        EXPECT_EQ(m.icon, QMessageBox::Critical);
    });
    Recorder a("a", &log);
    a.action = [](unsigned, std::intptr_t w) {
        // Only the first message throws; the second must still be handled.
        if (w == 1) throw std::runtime_error("Error in file operation");
    };
    platform::PostMessage(a.handle, 1032, 1, 0);
    platform::PostMessage(a.handle, 1032, 2, 0);
    Drain();
    platform::SetMessageHook(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1032/1/0", "a:1032/2/0"}));
    // The error shows under the caption "ORVEX Error" with the exception's text, and only once.
    EXPECT_EQ(errors, (std::vector<QString>{QStringLiteral("ORVEX Error|Error in file operation")}));
}

}  // namespace
