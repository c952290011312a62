// Waking the user-interface thread through Qt's event queue: a posted event carries no payload,
// so nothing crosses threads but what the caller's own lock guards.
#include "ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

struct CUiThreadWake::Receiver : QObject {
    explicit Receiver(std::function<void()> run)
        : m_run(std::move(run))
    {
    }
    void customEvent(QEvent*) override { m_run(); }

    std::function<void()> m_run;
};

CUiThreadWake::CUiThreadWake(std::function<void()> run)
    : m_receiver(std::make_unique<Receiver>(std::move(run)))
{
}

// Deleting the receiver drops the events still posted to it.
CUiThreadWake::~CUiThreadWake() = default;

void CUiThreadWake::Wake() { QCoreApplication::postEvent(m_receiver.get(), new QEvent(QEvent::User)); }
