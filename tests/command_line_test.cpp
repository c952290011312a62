// The program's entry into Qt: nothing on the command line reaches the toolkit, while the
// toolkit's environment still chooses its platform.
#include "winapp.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>

#include <cstdlib>

namespace {

// Looks at the toolkit from inside the running program, then ends it.
class ProbeApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        arguments = QCoreApplication::arguments();
        direction = QGuiApplication::layoutDirection();
        platform = QGuiApplication::platformName();
        return FALSE;
    }
    QStringList arguments;
    Qt::LayoutDirection direction = Qt::RightToLeft;
    QString platform;
};

TEST(CommandLine, ArgumentsChangeNothing)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ProbeApp app;
    char* argv[] = {const_cast<char*>("tunerhost"),    const_cast<char*>("-reverse"),
                    const_cast<char*>("-platform"),    const_cast<char*>("nosuchplatform"),
                    const_cast<char*>("-style"),       const_cast<char*>("nosuchstyle"),
                    const_cast<char*>("project.TQ5M"), nullptr};
    EXPECT_EQ(AfxWinMain(7, argv), 0);
    EXPECT_EQ(app.arguments, QStringList{QStringLiteral("tunerhost")});
    EXPECT_EQ(app.direction, Qt::LeftToRight) << "-reverse mirrored the panel";
    EXPECT_EQ(app.platform, QStringLiteral("offscreen")) << "the environment chooses the platform";
}

} // namespace
