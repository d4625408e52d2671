#include "platform/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// One custom event type carries both window messages and queued calls; all go
// to a single dispatcher object so that Qt keeps them in posting order.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Qt takes ownership of a posted event and deletes it after delivery, so
// events must come from the heap. The frame handler posts one per frame; the
// events are recycled through a free list so that steady posting allocates
// nothing once the list holds as many events as are ever queued at once.
class MessageEvent : public QEvent {
  public:
    MessageEvent(Handle h, unsigned m, std::intptr_t w, std::intptr_t l)
        : QEvent(kMessageEvent), handle(h), msg(m), wParam(w), lParam(l) {}
    explicit MessageEvent(std::function<void()> f) : QEvent(kMessageEvent), call(std::move(f)) {}
    Handle handle = 0;
    unsigned msg = 0;
    std::intptr_t wParam = 0, lParam = 0;
    std::function<void()> call;

    static void* operator new(std::size_t size) {
        if (size == sizeof(MessageEvent)) {
            std::lock_guard<std::mutex> lock(poolMutex());
            if (FreeBlock* b = freeList()) {
                freeList() = b->next;
                return b;
            }
        }
        return ::operator new(size);
    }
    static void operator delete(void* p, std::size_t size) {
        if (!p) return;
        if (size == sizeof(MessageEvent)) {
            std::lock_guard<std::mutex> lock(poolMutex());
            auto* b = static_cast<FreeBlock*>(p);
            b->next = freeList();
            freeList() = b;
            return;
        }
        ::operator delete(p);
    }

  private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static std::mutex& poolMutex() {
        static std::mutex m;
        return m;
    }
    static FreeBlock*& freeList() {
        static FreeBlock* head = nullptr;
        return head;
    }
};

std::mutex registryMutex;
std::unordered_map<Handle, MessageReceiver*> registry;
Handle nextHandle = 1;

MessageReceiver* Lookup(Handle h) {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry.find(h);
    return it == registry.end() ? nullptr : it->second;
}

class Dispatcher : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() != kMessageEvent) return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        if (m->call) {
            m->call();
        } else if (MessageReceiver* r = Lookup(m->handle)) {
            r->HandleMessage(m->msg, m->wParam, m->lParam);
        }
        return true;
    }
};

// Created lazily on the GUI thread (the thread of the application object).
Dispatcher* TheDispatcher() {
    static Dispatcher* d = [] {
        auto* obj = new Dispatcher;
        if (QCoreApplication::instance()) obj->moveToThread(QCoreApplication::instance()->thread());
        return obj;
    }();
    return d;
}

}  // namespace

MessageReceiver::~MessageReceiver() = default;

Handle AllocateHandle(MessageReceiver* receiver) {
    TheDispatcher();
    std::lock_guard<std::mutex> lock(registryMutex);
    const Handle h = nextHandle++;
    registry[h] = receiver;
    return h;
}

void ReleaseHandle(Handle h) {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.erase(h);
}

bool IsHandleAlive(Handle h) { return h != 0 && Lookup(h) != nullptr; }

bool PostMessage(Handle h, unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    // A receiver that goes before delivery is looked up again then.
    if (!IsHandleAlive(h)) return false;
    QCoreApplication::postEvent(TheDispatcher(), new MessageEvent(h, msg, wParam, lParam));
    return true;
}

bool SendMessage(Handle h, unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    MessageReceiver* r = h ? Lookup(h) : nullptr;
    if (!r) return false;
    r->HandleMessage(msg, wParam, lParam);
    return true;
}

void WaitWithMessages(int ms) {
    if (ms < 1) ms = 1;
    const std::uint32_t deadline = GetTickCount() + static_cast<std::uint32_t>(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    } while (static_cast<std::int32_t>(GetTickCount() - deadline) <= 0);
}

void QueueAsyncCall(std::function<void()> fn) {
    if (!fn) return;
    QCoreApplication::postEvent(TheDispatcher(), new MessageEvent(std::move(fn)));
}

std::uint32_t GetTickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace platform
