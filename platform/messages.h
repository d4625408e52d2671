// Internal window messages addressed by handles, and the asynchronous call queue.
//
// Threading: PostMessage may be called from any thread; the message is always
// handled later on the GUI thread, in the order posted. SendMessage,
// WaitWithMessages and QueueAsyncCall belong to the GUI thread.
//
// A handle stays unique for the life of the process: a message posted to a
// handle whose receiver has gone (or to 0) is dropped silently.
#pragma once

#include <cstdint>
#include <functional>

#include "core/konstatyapremenne.h"

namespace platform {

using Handle = konstatyapremenne::WindowHandle;

class MessageReceiver {
  public:
    virtual ~MessageReceiver();
    // lParam is carried to the receiver but no message gives it a meaning.
    virtual void HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) = 0;
};

// Gives a receiver a new handle. ReleaseHandle must be called before the
// receiver is destroyed (the windows do it in their destructors).
Handle AllocateHandle(MessageReceiver* receiver);
void ReleaseHandle(Handle h);
bool IsHandleAlive(Handle h);

// Queues the message for the GUI thread; false (nothing queued) when the
// handle is 0 or its receiver has gone.
bool PostMessage(Handle h, unsigned msg, std::intptr_t wParam, std::intptr_t lParam);
// Handles the message at once (GUI thread only); returns false for a dead handle.
bool SendMessage(Handle h, unsigned msg, std::intptr_t wParam, std::intptr_t lParam);

// Processes pending messages and events until more than ms milliseconds have
// passed (ms below 1 counts as 1); always runs at least one round. Re-entrant.
void WaitWithMessages(int ms);

// Runs fn later from the event loop, on the GUI thread, in the order queued.
void QueueAsyncCall(std::function<void()> fn);

// Millisecond tick of a monotonic clock, wrapping at 2^32.
std::uint32_t GetTickCount();

}  // namespace platform
