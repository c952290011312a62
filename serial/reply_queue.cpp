// The queue between the receive thread and the user-interface thread.
#include "reply_queue.h"

#include "platform/wnd.h"

#include <QCoreApplication>
#include <QEvent>

CReplyQueue::CReplyQueue(std::function<void(std::string&)> apply) : m_apply(std::move(apply)) {}

CReplyQueue::~CReplyQueue() { Close(); }

void CReplyQueue::Push(std::string frame)
{
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_pending.push_back(std::move(frame));
    if (m_scheduled) return;
    m_scheduled = true;
    QCoreApplication::postEvent(&m_target, new QEvent(QEvent::User));
}

void CReplyQueue::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_pending.clear();
}

void CReplyQueue::Drain()
{
    std::vector<std::string> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_pending);
        m_scheduled = false;
    }
    // Close runs on this thread too, so it cannot come in the middle of a batch.
    CDeferredEditText oneLayoutPerBatch;
    for (std::string& frame : batch) m_apply(frame);
}
