// The queue between the receive thread and the user-interface thread.
#include "reply_queue.h"

#include <iterator>

CReplyQueue::CReplyQueue(std::function<void(std::vector<std::string>&)> apply,
                         std::function<void(HANDLE, int)> lost)
    : m_apply(std::move(apply)),
      m_lost(std::move(lost))
{
}

CReplyQueue::~CReplyQueue() { Close(); }

void CReplyQueue::Push(std::vector<std::string>& frames)
{
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        frames.clear();
        return;
    }
    if (m_pending.empty())
        m_pending.swap(frames);
    else {
        m_pending.insert(m_pending.end(), std::make_move_iterator(frames.begin()),
                         std::make_move_iterator(frames.end()));
        frames.clear();
    }
    Schedule();
}

void CReplyQueue::PushLost(HANDLE device, int error)
{
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_lostDevice = device;
    m_lostError = error;
    Schedule();
}

// Called with m_mutex held.
void CReplyQueue::Schedule()
{
    if (m_scheduled) return;
    m_scheduled = true;
    m_wake.Wake();
}

void CReplyQueue::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_pending.clear();
    m_lostDevice = nullptr;
}

void CReplyQueue::Drain()
{
    HANDLE lost = nullptr;
    int lostError = 0;
    {
        std::lock_guard lock(m_mutex);
        m_batch.swap(m_pending);
        m_scheduled = false;
        std::swap(lost, m_lostDevice);
        lostError = m_lostError;
    }
    // Close runs on this thread too, so it cannot come in the middle of a batch. Applying a
    // batch never runs the event loop, so Drain cannot re-enter while m_batch is walked.
    m_apply(m_batch);
    m_batch.clear();
    if (lost && m_lost) m_lost(lost, lostError);
}
