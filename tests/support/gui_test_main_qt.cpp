// Test main for suites that need Qt: one QApplication on the offscreen platform, and the
// program's identity and resources installed.
#include "app/program_identity.h"
#include "res/resource.h"
#include "resources.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    InstallTunerHostIdentity();
    InstallResources(&ProgramResources());
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
